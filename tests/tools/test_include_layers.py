"""The module's folders include one another one way: support below objects, pdb and pixels,
those below module. A folder-level include cycle in src/ fails here unless MUTUAL names the
pair with its reason.

Run as a test, or as a command on another tree: test_include_layers.py --check SRC.
"""
from __future__ import print_function

import os
import re
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCES = os.path.join(ROOT, 'src')

# Pairs of folders that need each other by their nature, with the reason.
MUTUAL = {
    frozenset(['objects', 'pixels']):
        'a drawable makes its tiles, pixel regions and pixel fetchers, and each of them keeps '
        'the drawable it came from',
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = ('.h', '.cpp', '.c', '.inc')


def folder_includes(root):
    """{folder: {folder it includes from: [(file, included path), ...]}} for the folders
    directly under root; an include of the folder's own files is not an edge."""
    edges = {}
    for folder in sorted(os.listdir(root)):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        edges.setdefault(folder, {})
        for directory, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path) as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    target = included.split('/')[0] if '/' in included else folder
                    if target != folder and os.path.isdir(os.path.join(root, target)):
                        edges[folder].setdefault(target, []).append(
                            (os.path.relpath(path, root), included))
    return edges


def cycles(edges):
    """The strongly connected components of more than one folder, each a sorted list
    (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, {})):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def problems(root, mutual=MUTUAL):
    """A line per cycle the mutual pairs do not name, then every include between the folders
    of the cycle."""
    edges = folder_includes(root)
    lines = []
    for component in cycles(edges):
        if frozenset(component) in mutual:
            continue
        lines.append('include cycle between %s:' % ', '.join(component))
        for folder in component:
            for target in sorted(edges[folder]):
                if target in component:
                    for path, included in edges[folder][target]:
                        lines.append('  %s includes "%s"' % (path, included))
    return lines


class Tree(object):
    """A throwaway source tree: {path: [included paths]}."""

    def __init__(self, files):
        self.root = tempfile.mkdtemp(prefix='morv-includes-')
        for path, includes in files.items():
            full = os.path.join(self.root, path)
            if not os.path.isdir(os.path.dirname(full)):
                os.makedirs(os.path.dirname(full))
            with open(full, 'w') as f:
                f.write(''.join('#include "%s"\n' % name for name in includes))
                f.write('#include <vector>\n')

    def close(self):
        shutil.rmtree(self.root)


class IncludeLayers(unittest.TestCase):
    maxDiff = None

    def test_the_module_has_no_cycle_but_the_named_pairs(self):
        self.assertEqual(problems(SOURCES), [])

    def test_the_layers_run_one_way(self):
        edges = folder_includes(SOURCES)
        self.assertEqual(sorted(edges.get('support', {})), ['host'])
        for layer in ('objects', 'pdb', 'pixels'):
            self.assertNotIn('module', edges[layer], layer)
        self.assertNotIn('pdb', edges['objects'])
        self.assertIn('support', edges['module'])

    def test_planted_cycles_are_found(self):
        base = {'support/common.h': ['host/api.h'], 'host/api.h': [],
                'objects/image.cpp': ['support/common.h', 'pixels/tile.h'],
                'pixels/tile.h': ['objects/image.h'], 'objects/image.h': [],
                'module/init.cpp': ['objects/image.h', 'support/common.h']}
        cases = [
            ('nothing planted', {}, []),
            ('a base helper reaching up', {'support/common.cpp': ['module/functions.h']},
             ['include cycle between module, objects, pixels, support:',
              '  module/init.cpp includes "objects/image.h"',
              '  module/init.cpp includes "support/common.h"',
              '  objects/image.cpp includes "pixels/tile.h"',
              '  objects/image.cpp includes "support/common.h"',
              '  pixels/tile.h includes "objects/image.h"',
              '  support/common.cpp includes "module/functions.h"']),
            ('a pair that is not named', {'pdb/marshal.h': ['module/functions.h'],
                                          'module/functions.h': ['pdb/marshal.h']},
             ['include cycle between module, pdb:',
              '  module/functions.h includes "pdb/marshal.h"',
              '  pdb/marshal.h includes "module/functions.h"']),
            ('a named pair closed through a third folder', {'pixels/rgn.h': ['module/functions.h'],
                                                           'module/functions.h': []},
             ['include cycle between module, objects, pixels:',
              '  module/init.cpp includes "objects/image.h"',
              '  objects/image.cpp includes "pixels/tile.h"',
              '  pixels/rgn.h includes "module/functions.h"',
              '  pixels/tile.h includes "objects/image.h"']),
            ('a folder including its own files by name', {'objects/layer.cpp': ['objects/image.h',
                                                                              'image.h']}, []),
        ]
        for label, planted, expected in cases:
            files = dict(base)
            files.update(planted)
            tree = Tree(files)
            try:
                self.assertEqual(problems(tree.root), expected, label)
            finally:
                tree.close()

    def test_an_unnamed_mutual_pair_fails(self):
        tree = Tree({'objects/a.h': ['pixels/b.h'], 'pixels/b.h': ['objects/a.h']})
        try:
            self.assertEqual(problems(tree.root, mutual={})[0],
                             'include cycle between objects, pixels:')
            self.assertEqual(problems(tree.root), [])
        finally:
            tree.close()


if __name__ == '__main__':
    if sys.argv[1:2] == ['--check']:
        found = problems(sys.argv[2] if len(sys.argv) > 2 else SOURCES)
        print('\n'.join(found) if found else 'no include cycle')
        sys.exit(1 if found else 0)
    unittest.main()
