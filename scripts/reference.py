"""Writes docs/reference.md, the reference of the Python modules, from their type stubs (the
.pyi files beside the Python 3 build's modules): every module, type, function, attribute and
constant with its signature and docstring. Run it after changing a stub:

    scripts/morv-python --python 3 scripts/reference.py

(or plain Python 3 on a built tree). tests/module/test_stubs.py reads the stubs through the
same model (read_stub), and tests/tools/test_reference.py fails while docs/reference.md is
stale. The host's procedures have their own reference, docs/procedures.md.
"""
import ast
import importlib.util
import inspect
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE = os.path.join(ROOT, 'docs', 'reference.md')
# The documented modules, in the order of the reference.
MODULES = ('morv', 'morvplugin', 'morvconst', 'morvcolor')


class Item(object):
    """One documented thing of a stub: a module, class, function, property, attribute or
    constant, with its signature (the text after its name), docstring and members."""

    def __init__(self, kind, name, signature='', doc=None, value=None):
        self.kind, self.name, self.signature, self.doc = kind, name, signature, doc
        self.value = value  # a constant's value, as ast.literal_eval reads it
        self.members = []
        self.bases = []
        self.writable = False  # a property with a setter
        self.parameters = []  # a function's parameter names, in order ('self' left out)
        self.positional_only = []  # those before a '/'
        self.required = []  # those without a default, in order
        self.annotations = {}  # parameter name: its annotation as written

    def member(self, name):
        return next((m for m in self.members if m.name == name), None)

    def names(self):
        return [m.name for m in self.members if m.kind != 'alias']


def _decorators(node):
    return [ast.unparse(d) for d in node.decorator_list]


def _parameters(arguments):
    names = [a.arg for a in arguments.posonlyargs + arguments.args]
    if names and names[0] in ('self', 'cls'):
        names = names[1:]
    if arguments.vararg:
        names.append('*' + arguments.vararg.arg)
    names += [a.arg for a in arguments.kwonlyargs]
    if arguments.kwarg:
        names.append('**' + arguments.kwarg.arg)
    return names


def _read_parameters(item, arguments):
    item.parameters = _parameters(arguments)
    positional = arguments.posonlyargs + arguments.args
    if positional and positional[0].arg in ('self', 'cls'):
        positional = positional[1:]
    without_default = len(positional) - len(arguments.defaults)
    item.required = [a.arg for a in positional[:without_default]]
    item.positional_only = [a.arg for a in arguments.posonlyargs if a.arg not in ('self', 'cls')]
    item.annotations = dict((a.arg, ast.unparse(a.annotation)) for a in positional if a.annotation)


def _signature(node):
    arguments = ast.unparse(node.args)
    for prefix in ('self, ', 'cls, ', 'self', 'cls'):
        if arguments.startswith(prefix) and (prefix.endswith(' ') or arguments == prefix):
            arguments = arguments[len(prefix):]
            break
    return '(%s) -> %s' % (arguments, ast.unparse(node.returns) if node.returns else 'None')


def _read_body(body, owner):
    for index, node in enumerate(body):
        following = body[index + 1] if index + 1 < len(body) else None
        string = (inspect.cleandoc(following.value.value) if isinstance(following, ast.Expr)
                  and isinstance(following.value, ast.Constant)
                  and isinstance(following.value.value, str) else None)
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            decorators = _decorators(node)
            known = owner.member(node.name)
            doc = ast.get_docstring(node)
            if any(d.endswith('.setter') for d in decorators):
                known.writable = True
                continue
            if known is not None:  # another form of an overloaded function
                known.signature += '\n' + _signature(node)
                known.doc = known.doc or doc
                continue
            if 'property' in decorators:
                item = Item('property', node.name, ': ' + ast.unparse(node.returns), doc)
            else:
                kind = 'method' if owner.kind == 'class' else 'function'
                if 'classmethod' in decorators:
                    kind = 'classmethod'
                item = Item(kind, node.name, _signature(node), doc)
                _read_parameters(item, node.args)
            owner.members.append(item)
        elif isinstance(node, ast.ClassDef):
            item = Item('class', node.name, '', ast.get_docstring(node))
            item.bases = [ast.unparse(base) for base in node.bases]
            if item.bases:
                item.signature = '(%s)' % ', '.join(item.bases)
            _read_body(node.body, item)
            owner.members.append(item)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            annotation = ast.unparse(node.annotation)
            if annotation == 'TypeAlias':
                owner.members.append(Item('alias', node.target.id, ' = ' + ast.unparse(node.value)))
                continue
            value = ast.literal_eval(node.value) if node.value is not None else None
            kind = 'constant' if node.value is not None else 'attribute'
            shown = annotation if node.value is None else '%s = %r' % (annotation, value)
            owner.members.append(Item(kind, node.target.id, ': ' + shown, string, value))
        elif isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            if node.targets[0].id.startswith('_'):  # a private helper of the stub (a TypeVar)
                continue
            value = ast.literal_eval(node.value)
            owner.members.append(Item('constant', node.targets[0].id, ' = %r' % (value,), string, value))


def read_stub(path):
    """The stub at path as an Item of kind 'module' named after the file."""
    with open(path) as stub:
        tree = ast.parse(stub.read(), path)
    module = Item('module', os.path.splitext(os.path.basename(path))[0], '', ast.get_docstring(tree))
    _read_body(tree.body, module)
    return module


def stub_dir():
    """The folder of the Python 3 build's modules and their stubs."""
    found = importlib.util.find_spec('morvplugin')
    if found is not None and found.origin and os.path.isfile(
            os.path.join(os.path.dirname(found.origin), 'morv.pyi')):
        return os.path.dirname(found.origin)
    return os.path.join(os.environ.get('MORV_BUILD', os.path.join(ROOT, 'build')), 'out', 'python3')


def _text(doc):
    return (doc or '').strip() + '\n'


def _constants_table(run):
    lines = ['| name | value |', '|---|---|']
    lines += ['| `%s` | `%s` |' % (item.name, item.signature.split('= ', 1)[-1]) for item in run]
    return '\n'.join(lines) + '\n'


def _members(owner, qualified, level):
    out = []
    items = [m for m in owner.members if m.kind != 'alias']
    index = 0
    while index < len(items):
        item = items[index]
        if item.kind == 'constant' and owner.kind == 'module':
            run = [item]  # constants that share a docstring make one table
            while (index + len(run) < len(items) and items[index + len(run)].kind == 'constant'
                   and items[index + len(run)].doc == item.doc and item.doc is not None):
                run.append(items[index + len(run)])
            if len(run) > 2:
                out.append(_text(item.doc) + '\n' + _constants_table(run))
                index += len(run)
                continue
        name = '%s.%s' % (qualified, item.name)
        if item.kind == 'class':
            out.append('%s class `%s%s`\n\n%s' % ('#' * level, name, item.signature, _text(item.doc)))
            out.extend(_members(item, name, level + 1))
        else:
            note = {'property': ' (read-write)' if item.writable else ' (read-only)',
                    'classmethod': ' (class method)'}.get(item.kind, '')
            signatures = '\n'.join('    %s%s' % (item.name, s) for s in item.signature.split('\n'))
            out.append('`%s`%s\n\n%s\n\n%s' % (name, note, signatures, _text(item.doc)))
        index += 1
    return out


def markdown(folder):
    """docs/reference.md as the stubs in folder make it."""
    parts = ['# Python reference\n',
             'The modules a plug-in uses, as their type stubs (`src/python/stubs/`, with '
             '`morvconst.pyi` generated from `src/host/host_codes.txt`) describe them: '
             'signatures for Python 3, and what each does. Generated by `scripts/reference.py`; '
             'the host\'s procedures, called through `morv.pdb`, are in '
             '[procedures.md](procedures.md).\n',
             '\n'.join('- [`%s`](#%s)' % (name, name) for name in MODULES) + '\n']
    for name in MODULES:
        module = read_stub(os.path.join(folder, name + '.pyi'))
        parts.append('## %s\n\n%s' % (name, _text(module.doc)))
        parts.extend(_members(module, name, 3))
    return '\n'.join(parts)


def main(argv):
    folder = argv[1] if len(argv) > 1 else stub_dir()
    text = markdown(folder)
    with open(REFERENCE, 'w') as out:
        out.write(text)
    print('wrote %s from the stubs in %s' % (os.path.relpath(REFERENCE), folder))


if __name__ == '__main__':
    main(sys.argv)
