"""Importing morv: what the module holds afterwards, and how a missing dependency fails it."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import types
import unittest

import hostsim
import morv
from hostcase import PY3, HostTestCase


class ModuleContents(unittest.TestCase):

    def test_error_is_a_runtime_error_named_error(self):
        self.assertTrue(issubclass(morv.error, RuntimeError))
        self.assertEqual(morv.error.__name__, 'error')
        self.assertEqual(morv.error.__module__, 'morv')
        try:
            raise morv.error('x')
        except RuntimeError as caught:
            self.assertEqual(str(caught), 'x')

    def test_doc(self):
        self.assertEqual(morv.__doc__,
                         'This module provides interfaces to allow you to write morv plugins')

    def test_type_attributes_and_names(self):
        expected = [('Image', 'morv.Image'), ('Drawable', 'morv.Drawable'),
                    ('Layer', 'morv.Layer'), ('Channel', 'morv.Channel'),
                    ('Display', 'morv.Display'), ('Tile', 'morv.Tile'),
                    ('PixelRgn', 'morv.PixelRgn'), ('Parasite', 'morv.Parasite'),
                    ('VectorsBezierStroke', 'morv.VectorsBezierStroke'),
                    ('Vectors', 'morv.Vectors'), ('PixelFetcher', 'morv.PixelFetcher')]
        for attribute, type_name in expected:
            value = getattr(morv, attribute)
            self.assertIsInstance(value, type, attribute)
            self.assertIs(type(value), type, attribute)
            self.assertEqual('%s.%s' % (value.__module__, value.__name__), type_name)

    def test_hidden_types_are_not_attributes(self):
        for name in ('PDB', 'PDBFunction', 'VectorsStroke'):
            self.assertFalse(hasattr(morv, name), name)
        self.assertEqual(morv.VectorsBezierStroke.__base__.__name__, 'VectorsStroke')

    def test_layer_and_channel_are_drawables(self):
        self.assertIs(morv.Layer.__base__, morv.Drawable)
        self.assertIs(morv.Channel.__base__, morv.Drawable)

    def test_types_without_constructor_refuse_calls(self):
        for cls in (morv.Drawable, morv.Tile, morv.PixelRgn):
            self.assertRaises(TypeError, cls)

    def test_types_cannot_be_subclassed(self):
        for cls in (morv.Image, morv.Drawable, morv.Layer, morv.Channel, morv.Display,
                    morv.Vectors):
            self.assertRaises(TypeError, type, 'Sub', (cls,), {})

    def test_version_matches_host(self):
        self.assertIsInstance(morv.version, tuple)
        self.assertEqual(len(morv.version), 3)
        self.assertEqual(morv.version, (hostsim.setting('major_version'),
                                        hostsim.setting('minor_version'),
                                        hostsim.setting('micro_version')))

    def test_directories_match_host(self):
        for name in ('directory', 'data_directory', 'locale_directory', 'sysconf_directory',
                     'plug_in_directory'):
            self.assertEqual(getattr(morv, name), hostsim.setting(name), name)

    def test_default_encoding_is_utf8(self):
        self.assertEqual(sys.getdefaultencoding(), 'utf-8')

    def test_api_record_is_a_cobject_or_a_capsule(self):
        self.assertEqual(type(morv._PyMorv_API).__name__, 'PyCapsule' if PY3 else 'PyCObject')


class SiblingModule(HostTestCase):
    """A sibling extension module built against the public header."""

    def setUp(self):
        HostTestCase.setUp(self)
        import morv_sibling
        self.sibling = morv_sibling

    def test_error_entry_is_morv_error(self):
        self.assertIs(self.sibling.api_error(), morv.error)

    def test_type_entries(self):
        self.assertEqual(self.sibling.api_types(),
                         (morv.Image, morv.Display, morv.Drawable, morv.Layer, morv.Channel,
                          morv.Vectors))

    def test_constructors_make_the_same_wrappers(self):
        import hostlib
        image = hostlib.image()
        layer = hostlib.layer(image)
        channel = hostlib.channel(image)
        cases = [('image', image, morv.Image, morv._id2image),
                 ('drawable', layer, morv.Layer, morv._id2drawable),
                 ('drawable', channel, morv.Channel, morv._id2drawable),
                 ('layer', layer, morv.Layer, morv._id2drawable),
                 ('channel', channel, morv.Channel, morv._id2drawable),
                 ('display', hostlib.display(image), morv.Display, None),
                 ('vectors', hostlib.vectors(image), morv.Vectors, morv._id2vectors)]
        for kind, ID, cls, by_id in cases:
            made = self.sibling.make(kind, ID)
            self.assertIs(type(made), cls, kind)
            self.assertEqual(made.ID, ID)
            if by_id is not None:
                self.assertEqual(made, by_id(ID))
        self.assertIsNone(self.sibling.make('layer', channel))
        self.assertIsNone(self.sibling.make('image', 999999))


class ImportFailures(unittest.TestCase):
    """import morv in a fresh interpreter with broken stand-ins ahead on the path."""

    def setUp(self):
        self.shadow = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.shadow)

    def run_import(self, modules):
        for name, source in modules.items():
            with open(os.path.join(self.shadow, name + '.py'), 'w') as f:
                f.write(textwrap.dedent(source))
        env = dict(os.environ)
        env['PYTHONPATH'] = self.shadow + os.pathsep + env.get('PYTHONPATH', '')
        script = textwrap.dedent('''
            import sys
            try:
                import morv
            except BaseException as e:
                sys.stdout.write('%s: %s' % (type(e).__name__, e))
                sys.exit(3)
            sys.stdout.write('imported')
            ''')
        process = subprocess.Popen([sys.executable, '-c', script], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = process.communicate()
        return process.returncode, out.decode('utf-8')

    cases = [
        ('pygtk missing', {'pygtk': 'raise ImportError("gone")\n'},
         'ImportError: could not import pygtk'),
        ('pygtk refuses 2.0', {'pygtk': '''
            def require(version):
                raise ValueError("no %s here" % version)
            '''}, 'ValueError: no 2.0 here'),
        ('pygtk without require', {'pygtk': 'x = 1\n'}, 'ImportError: '),
        ('gobject raises', {'gobject': 'raise KeyError("boom")\n'},
         "ImportError: could not import gobject (error was: KeyError(%s))"
         % ("'boom'" if PY3 else "'boom',")),  # the interpreter's own repr of the error
        ('gobject without api', {'gobject': 'x = 1\n'},
         'ImportError: could not import gobject (could not find _PyGObject_API object)'),
        ('gobject api not a cobject', {'gobject': '_PyGObject_API = 5\n'},
         'ImportError: could not import gobject (could not find _PyGObject_API object)'),
        ('morvcolor missing', {'morvcolor': 'raise ImportError("gone")\n'},
         'ImportError: could not import morvcolor'),
        ('morvcolor without api', {'morvcolor': 'x = 1\n'},
         'RuntimeError: could not find _PyMorvColor_API object'),
        ('morvcolor api not a cobject', {'morvcolor': '_PyMorvColor_API = "x"\n'},
         'RuntimeError: could not find _PyMorvColor_API object'),
    ]

    def test_each_failure_has_its_message(self):
        for label, modules, message in self.cases:
            for name in os.listdir(self.shadow):
                os.remove(os.path.join(self.shadow, name))
            status, out = self.run_import(modules)
            self.assertEqual(status, 3, '%s: %s' % (label, out))
            self.assertTrue(out.startswith(message), '%s: %r' % (label, out))

    def test_plain_import_succeeds(self):
        self.assertEqual(self.run_import({}), (0, 'imported'))


if __name__ == '__main__':
    unittest.main()
