"""The type stubs beside the Python 3 build's modules (morv.pyi, morvplugin.pyi, morvconst.pyi,
morvcolor.pyi, from src/python/stubs/ and the table of host codes) against the modules
themselves: the same names in both directions (module attributes, the members of each type,
the attributes of instances of morvplugin's classes), the constants with their values, the
parameters where the module tells them (its docstrings' call lines, Python signatures), and a
docstring on every stub item. Python 3 only: the stubs are Python 3's."""
from __future__ import print_function

import inspect
import os
import re
import sys
import unittest

from hostcase import PY3, HostTestCase

STUB_DIR = os.environ.get('MORV_TEST_PYTHON_DIR', '')
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if PY3:
    sys.path.insert(0, os.path.join(ROOT, 'scripts'))
    import reference  # noqa: E402

    import morv  # noqa: E402
    import morvcolor  # noqa: E402
    import morvconst  # noqa: E402
    import morvplugin  # noqa: E402

# The dunders that say what a type does (its construction, subscripts, calls, conversions).
BEHAVIOUR = ('__init__', '__getitem__', '__setitem__', '__delitem__', '__len__', '__call__',
             '__bytes__', '__lt__')


def runtime_names(module):
    """The module's own public names; morv, morvcolor and morvconst also their private ones
    (the API capsules and the ID converters), morvplugin not its private helpers nor what it
    imports (modules, the codes of morvconst)."""
    names = set()
    for name, value in vars(module).items():
        if name.startswith('__') or inspect.ismodule(value):
            continue
        if module.__name__ == 'morvplugin':
            if name.startswith('_') or (name in vars(morvconst) and value == getattr(morvconst, name)):
                continue
        names.add(name)
    return names


def own_members(kind, described):
    """The public names a type defines itself or takes from bases no stub describes (RGB's
    from gobject's boxed type), with the dunders of BEHAVIOUR it has from any class but
    object."""
    names = set()
    for base in kind.__mro__[:-1]:
        if base is not kind and (base in described or base.__module__ == 'builtins'):
            break
        names.update(name for name in vars(base) if not name.startswith('_'))
    return names | set(name for name in BEHAVIOUR
                       if any(name in vars(base) for base in kind.__mro__
                           if base.__module__ != 'builtins'))


def stub_chain(stub, item):
    """The stub class and its bases within the same stub."""
    chain = []
    while item is not None:
        chain.append(item)
        item = stub.member(item.bases[0]) if item.bases else None
    return chain


def stub_members(stub, item):
    """The public names the stub class declares, with the dunders of BEHAVIOUR it or its
    bases define."""
    names = set(m.name for m in item.members if not m.name.startswith('_'))
    return names | set(name for c in stub_chain(stub, item) for name in c.names()
                       if name in BEHAVIOUR)


def call_line(doc):
    """The parameter names of the "name(a, b=1, [c]) -> ..." line heading a docstring of the
    module, or None when it has none."""
    head = ' '.join((doc or '').split('\n\n')[0].split())
    match = re.match(r'^[\w.]+\((.*?)\)(?: -> .*|:.*)?$', head)
    if not match:
        return None
    text, depth, items, current = match.group(1), 0, [], ''
    for char in text:
        depth += char in '([' and char == '('
        depth -= char == ')'
        if char == ',' and depth == 0:
            items.append(current)
            current = ''
        else:
            current += char
    items.append(current)
    names = [item.replace('[', '').replace(']', '').split('=')[0].strip() for item in items]
    return [name for name in names if name]


def stub_parameters(item):
    return [name for name in item.parameters if name != '/']


# How the argument parser refuses a keyword no parameter has: CPython up to 3.12, and from 3.13.
UNKNOWN_KEYWORD = re.compile(r"'\w+' is an invalid keyword argument|"
                             r"got an unexpected keyword argument '\w+'")


@unittest.skipUnless(PY3, 'the stubs are Python 3\'s: see py3.test_stubs')
@unittest.skipIf(sys.version_info[:2] < (3, 9),
                 'the stubs are read with ast.unparse, which Python 3.9 brought')
class StubsAgreeWithTheModules(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.stubs = dict((name, reference.read_stub(os.path.join(STUB_DIR, name + '.pyi')))
                          for name in reference.MODULES)

    def types(self):
        """(stub class, runtime type) of every type the stubs describe, with the types reached
        only through objects: the pdb's, its procedures' and the strokes' base."""
        reached = {'morv': {'PDB': type(morv.pdb), 'PDBFunction': type(morv.pdb['morv-image-new']),
                            'VectorsStroke': morv.VectorsBezierStroke.__bases__[0]}}
        for module_name, stub in self.stubs.items():
            module = sys.modules[module_name]
            for item in stub.members:
                if item.kind == 'class':
                    kind = reached.get(module_name, {}).get(item.name) or getattr(module, item.name)
                    yield module_name, item, kind

    def test_module_attributes_are_the_same_both_ways(self):
        for name, stub in self.stubs.items():
            module = sys.modules[name]
            reached = set(['PDB', 'PDBFunction', 'VectorsStroke']) if name == 'morv' else set()
            described = set(n for n in stub.names()
                            if not (name == 'morvplugin' and n.startswith('_'))) - reached
            with self.subTest(module=name):
                self.assertEqual(sorted(described - runtime_names(module)), [],
                                 'in the stub, not in the module')
                self.assertEqual(sorted(runtime_names(module) - described), [],
                                 'in the module, not in the stub')

    def test_types_have_the_same_members_both_ways(self):
        described = set(kind for _, _, kind in self.types())
        for module_name, item, kind in self.types():
            stub, runtime = self.stubs[module_name], own_members(kind, described)
            with self.subTest(type='%s.%s' % (module_name, item.name)):
                self.assertTrue(inspect.isclass(kind), kind)
                # morvplugin's instance attributes: test_morvplugin_instances_...
                instance = set(m.name for m in item.members if m.kind == 'attribute'
                               and module_name == 'morvplugin')
                self.assertEqual(sorted(stub_members(stub, item) - runtime - instance), [],
                                 'in the stub, not in the type')
                self.assertEqual(sorted(runtime - stub_members(stub, item)), [],
                                 'in the type, not in the stub')
                bases = [base.__name__ for base in kind.__bases__ if base in described]
                self.assertEqual([base.split('.')[-1] for base in item.bases
                                  if base not in ('object', 'Exception', 'TypeError',
                                                  'ValueError', 'RuntimeError')], bases)

    def test_morvplugin_instances_have_the_described_attributes(self):
        p = morvplugin
        samples = [p.Int('n'), p.Float('f'), p.Slider('s', 0.0, 1.0, 0.5), p.String('t'),
                   p.FileName('file', 'x'), p.Folder('folder', 'x'), p.Toggle('on'),
                   p.Choice('c', ['a', 'b']), p.ProcedureFailed('failed'),
                   p.Color('colour'), p.Image('image'), p.Drawable('drawable'), p.Layer('layer'),
                   p.Channel('channel'), p.Plugin(),
                   p.Procedure(lambda: None, 'py-x', 'X')]
        stub = self.stubs['morvplugin']
        covered = set()
        for sample in samples:
            chain = stub_chain(stub, stub.member(type(sample).__name__))
            covered.update(c.name for c in chain)
            described = set(n for c in chain for n in c.names())
            attributes = set(n for n in vars(sample) if not n.startswith('_'))
            with self.subTest(instance=type(sample).__name__):
                self.assertEqual(sorted(attributes - described), [], 'not in the stub')
                for c in chain:
                    for member in c.members:
                        if member.kind == 'attribute':
                            self.assertTrue(hasattr(sample, member.name), member.name)
        with_attributes = set(item.name for item in stub.members if item.kind == 'class' and
                              any(m.kind == 'attribute' for m in item.members))
        self.assertEqual(sorted(with_attributes - covered), [], 'classes without a sample')

    def test_constants_have_their_values(self):
        stub = self.stubs['morvconst']
        for name in runtime_names(morvconst) - set(['BPP', 'FAMILIES']):
            with self.subTest(code=name):
                self.assertEqual(stub.member(name).value, getattr(morvconst, name))
        self.assertEqual(stub.member('BPP').kind, 'attribute')

    def test_parameters_are_those_the_module_gives(self):
        """Every function and method whose runtime docstring heads with its call line, and the
        type constructors documented so, take the parameters of the stub, in order; the
        Python functions of morvplugin those of their signatures."""
        checked = 0
        for module_name, stub in self.stubs.items():
            module = sys.modules[module_name]
            scopes = [(stub, module)] + [(item, kind) for name, item, kind in self.types()
                                         if name == module_name]
            for owner, runtime in scopes:
                for item in owner.members:
                    if item.kind not in ('function', 'method', 'classmethod'):
                        continue
                    value = vars(runtime).get(item.name)
                    if value is None:
                        continue
                    if isinstance(value, (staticmethod, classmethod)):
                        value = value.__func__  # not callable itself before Python 3.10
                    if module_name == 'morvplugin':
                        expected = [n for n in inspect.signature(value).parameters
                                    if n not in ('self', 'cls')]
                        expected = [('*' + n) if inspect.signature(value).parameters[n].kind == 2
                                    else ('**' + n) if inspect.signature(value).parameters[n].kind == 4
                                    else n for n in expected]
                    elif item.name == '__init__':
                        expected = call_line(runtime.__doc__)
                    else:
                        expected = call_line(getattr(value, '__doc__', None))
                    if expected is None:
                        continue
                    checked += 1
                    with self.subTest(function='%s.%s' % (owner.name, item.name)):
                        self.assertEqual(stub_parameters(item), expected)
        self.assertGreater(checked, 150)

    def test_drawable_methods_take_the_stub_parameters(self):
        """Drawable, Layer and Channel carry no docstrings, so their methods tell their
        parameters through the argument parser: the ones without keywords refuse them, the
        others name each required argument missing in turn, and refuse an unknown keyword only
        after every described one is taken (all without a host call)."""
        image = morv.Image(8, 8, morvconst.RGB)
        layer = morv.Layer(image, 'layer', 8, 8, morvconst.RGBA_IMAGE, 100.0, morvconst.NORMAL_MODE)
        image.add_layer(layer, 0)
        channel = morv.Channel(image, 'channel', 8, 8, 50.0, (0, 0, 0))
        samples = {'int': 0, 'float': 0.0, 'str': 'x', 'Channel': channel, 'Image': image,
                   '_Pixels': b''}
        stub = self.stubs['morv']
        checked = 0
        for type_name, instance in (('Drawable', layer), ('Layer', layer), ('Channel', channel)):
            for item in stub.member(type_name).members:
                if item.kind != 'method' or item.name.startswith('__'):
                    continue
                method = getattr(instance, item.name)
                checked += 1
                with self.subTest(method='%s.%s' % (type_name, item.name)):
                    self.assertKeywords(method, item, samples)
        for kind, item in ((morv.Layer, stub.member('Layer').member('__init__')),
                           (morv.Channel, stub.member('Channel').member('__init__'))):
            with self.subTest(method=kind.__name__ + '.__init__'):
                with self.assertRaises(TypeError) as refused:
                    kind()
                self.assertIn('takes at least %d arguments' % len(item.required)
                              if len(item.required) < len(item.parameters)
                              else 'takes exactly %d arguments' % len(item.required),
                              str(refused.exception))
        self.assertGreater(checked, 40)

    def assertKeywords(self, method, item, samples):
        def refusal(*args, **kwargs):
            with self.assertRaises(TypeError) as refused:
                method(*args, **kwargs)
            return str(refused.exception)
        first = refusal(morv_unknown_keyword=1)
        parameters = stub_parameters(item)
        if 'takes no keyword arguments' in first:
            self.assertEqual(item.positional_only, [p for p in parameters if not p.startswith('*')])
            return
        self.assertEqual(item.positional_only, [])
        given = {}
        for position, name in enumerate(item.required):
            self.assertIn("missing required argument '%s' (pos %d)" % (name, position + 1),
                          refusal(**given))
            given[name] = samples[item.annotations[name]]
        for name in parameters[len(item.required):]:  # a value the parser refuses, by its name
            self.assertFalse(UNKNOWN_KEYWORD.search(refusal(**dict(given, **{name: object()}))),
                             name)
        given['morv_unknown_keyword'] = 1
        if len(parameters) > len(item.required) or not parameters:
            self.assertTrue(UNKNOWN_KEYWORD.search(refusal(**given)), refusal(**given))
        else:
            self.assertIn('takes at most %d keyword argument' % len(parameters), refusal(**given))

    def test_every_stub_item_has_a_docstring(self):
        def undocumented(item, path):
            missing = [] if item.doc or item.kind == 'alias' else [path]
            for member in item.members:
                missing += undocumented(member, path + '.' + member.name)
            return missing
        for name, stub in self.stubs.items():
            with self.subTest(module=name):
                self.assertEqual(undocumented(stub, name), [])

    def test_the_source_stubs_are_the_ones_built(self):
        source = os.path.join(ROOT, 'src', 'python', 'stubs')
        for name in sorted(os.listdir(source)):
            with open(os.path.join(source, name), 'rb') as a, \
                    open(os.path.join(STUB_DIR, name), 'rb') as b:
                self.assertEqual(a.read(), b.read(), name)


@unittest.skipUnless(PY3, 'the stubs are Python 3\'s: see py3.test_stubs')
@unittest.skipIf(sys.version_info[:2] < (3, 9),
                 'the stubs are read with ast.unparse, which Python 3.9 brought')
class TheCheckFindsFaults(unittest.TestCase):
    """The helpers of the checks above on stubs that are wrong."""

    def test_a_call_line_gives_its_parameters(self):
        cases = [('resize(x, y, width, height) -> None\n\nMoves.', ['x', 'y', 'width', 'height']),
                 ('quit()\n\nEnds.', []),
                 ('query([name[, blurb]]) -> list', ['name', 'blurb']),
                 ('PixelFetcher(drawable, shadow=0, bg_color=(0, 0, 0, 1), edge_mode=0)\n\nR.',
                  ['drawable', 'shadow', 'bg_color', 'edge_mode']),
                 ('The image\'s width in pixels.', None)]
        for doc, expected in cases:
            with self.subTest(doc=doc):
                self.assertEqual(call_line(doc), expected)

    def test_a_stub_is_read_into_its_items(self):
        import tempfile
        text = ('"""M."""\nX: int\n"""An x."""\nY: int = 3\n\nclass C(B):\n    """C."""\n'
                '    @property\n    def p(self) -> int:\n        """P."""\n'
                '    @p.setter\n    def p(self, v: int) -> None: ...\n'
                '    def m(self, a: int, b: int = 0, /) -> None: ...\n')
        with tempfile.NamedTemporaryFile('w', suffix='.pyi', delete=False) as stub:
            stub.write(text)
        try:
            module = reference.read_stub(stub.name)
        finally:
            os.unlink(stub.name)
        self.assertEqual(module.names(), ['X', 'Y', 'C'])
        self.assertEqual((module.member('X').doc, module.member('Y').value), ('An x.', 3))
        self.assertIsNone(module.member('Y').doc)
        c = module.member('C')
        self.assertEqual((c.bases, c.names()), (['B'], ['p', 'm']))
        self.assertTrue(c.member('p').writable)
        self.assertEqual(c.member('m').parameters, ['a', 'b'])
        self.assertIsNone(c.member('m').doc)


if __name__ == '__main__':
    unittest.main()
