"""Help texts: the docstrings of everything morv offers, and the help of procedures."""
import pydoc
import types
import unittest

import hostcodes
import hostsim
import morv
from hostcase import PY3, HostTestCase
from hostcodes import *  # noqa: F401,F403 (the host's codes)


def help_text(value):
    """What help(value) prints, without the pager's bold."""
    return pydoc.plain(pydoc.render_doc(value))


def morv_types():
    """Every type the module hands out, the ones it does not name as attributes included."""
    named = [value for value in vars(morv).values()
             if isinstance(value, type) and not issubclass(value, BaseException)]
    hidden = [type(morv.pdb), type(morv.pdb['morv-layer-copy']),
              morv.VectorsBezierStroke.__base__]
    return named + hidden


# Drawables, layers and channels carry no docstrings at all: not on the type, its methods or
# its attributes.
UNDOCUMENTED = (morv.Drawable, morv.Layer, morv.Channel)
ROUTINES = (types.BuiltinFunctionType, type(str.join), type(dict.__dict__['fromkeys']))
ATTRIBUTES = (types.GetSetDescriptorType, types.MemberDescriptorType)


class Docstrings(HostTestCase):

    def assertCallDoc(self, where, name, doc):
        """A routine's help starts with its call, then a blank line, then what it does."""
        self.assertIsInstance(doc, str, '%s%s has no docstring' % (where, name))
        lines = doc.split('\n')
        self.assertTrue(lines[0].startswith(name + '('), '%s%s: %r' % (where, name, lines[0]))
        self.assertIn('', lines[1:], '%s%s: no blank line after the call' % (where, name))
        text = lines[lines.index('', 1) + 1:]
        self.assertTrue(text and text[0].strip(), '%s%s: nothing after the call' % (where, name))

    def test_the_module_and_every_function(self):
        self.assertTrue(morv.__doc__.strip())
        functions = [name for name, value in vars(morv).items()
                     if isinstance(value, types.BuiltinFunctionType)]
        self.assertIn('main', functions)
        self.assertIn('_id2image', functions)
        for name in functions:
            self.assertCallDoc('morv.', name, getattr(morv, name).__doc__)

    def test_every_type_method_and_attribute(self):
        seen = set()
        for cls in morv_types():
            if cls in UNDOCUMENTED:
                continue
            self.assertTrue(cls.__doc__ and cls.__doc__.strip(), '%s has no docstring' % cls)
            for name, value in vars(cls).items():
                if name.startswith('__'):
                    continue
                where = '%s.' % cls.__name__
                if isinstance(value, ROUTINES):
                    self.assertCallDoc(where, name, value.__doc__)
                else:
                    self.assertIsInstance(value, ATTRIBUTES, where + name)
                    self.assertTrue(value.__doc__ and value.__doc__.strip(),
                                    where + name + ' has no docstring')
                seen.add(where + name)
        # The walk reaches methods, class methods, attributes and members of hidden types.
        for name in ('Image.new_layer', 'VectorsBezierStroke.new_moveto',
                     'PixelRgn.bpp', 'PDB.query', 'PDBFunction.proc_blurb',
                     'VectorsStroke.points', 'Vectors.strokes'):
            self.assertIn(name, seen)

    def test_drawables_layers_and_channels_have_no_docstrings(self):
        for cls in UNDOCUMENTED:
            self.assertIsNone(cls.__doc__, cls)
            for name, value in vars(cls).items():
                if not name.startswith('__'):
                    self.assertIsNone(value.__doc__, '%s.%s' % (cls.__name__, name))
        self.assertIn('transform_rotate', vars(morv.Drawable))
        self.assertIn('lock_alpha', vars(morv.Layer))

    def test_a_method_documents_its_own_arguments(self):
        doc = morv.Image.new_layer.__doc__
        self.assertTrue(doc.startswith('new_layer(name="New Layer"'), doc)
        self.assertIn('\n\n', doc)

    def test_types_document_their_construction(self):
        for cls, call in ((morv.Image, 'Image(width, height, type=0)'),
                          (morv.Parasite, 'Parasite(name, flags, data)')):
            self.assertTrue(cls.__doc__.startswith(call), cls.__doc__)


class ProcedureHelp(HostTestCase):

    def test_help_shows_the_call_blurb_help_and_typed_definitions(self):
        function = morv.pdb.morv_layer_copy
        text = help_text(function)
        self.assertIn('morv_layer_copy(layer, add_alpha) -> layer_copy', text)
        self.assertIn(function.proc_blurb, text)
        self.assertIn(function.proc_help.split('.')[0], text)
        for name in ('layer (LAYER): ', 'add-alpha (INT32): ', 'layer-copy (LAYER): '):
            self.assertIn(name, text)
        for type_code, name, description in function.params + function.return_vals:
            self.assertIn(description, text)
        self.assertEqual(function.__doc__, morv.pdb['morv-layer-copy'].__doc__)

    def test_a_run_mode_goes_by_keyword_in_the_call(self):
        doc = morv.pdb.plug_in_invert.__doc__
        self.assertTrue(doc.startswith('plug_in_invert(image, drawable, run_mode=1) -> None\n'),
                        doc)
        self.assertIn('run-mode (INT32): ', doc)
        self.assertNotIn('Return values', doc)

    def test_every_type_name_and_several_return_values(self):
        names = dict((getattr(hostcodes, code), code[len('PARAM_'):]) for code in dir(hostcodes)
                     if code.startswith('PARAM_') and code != 'PARAM_END')
        params = [(code, 'p%d' % code, 'parameter %d' % code) for code in sorted(names)
                  if code != PARAM_STATUS]
        returns = [(PARAM_IMAGE, 'made', 'The image'), (PARAM_STATUS, 'state', 'How it went')]
        hostsim.add_test_procedure('test-typed', params, returns, lambda args: STATUS_SUCCESS,
                                   blurb='Typed test blurb', help='Typed test help.')
        doc = morv.pdb.test_typed.__doc__
        self.assertEqual(doc.split('\n')[0], 'test_typed(%s) -> (made, state)'
                         % ', '.join(name for code, name, description in params))
        self.assertIn('\n\nTyped test blurb\n\nTyped test help.\n', doc)
        for code, name, description in params + returns:
            self.assertIn('\n    %s (%s): %s\n' % (name, names[code], description), doc)

    def test_a_procedure_without_texts_or_definitions(self):
        hostsim.add_test_procedure('test-bare', [], [], lambda args: STATUS_SUCCESS, blurb='')
        self.assertEqual(morv.pdb.test_bare.__doc__, 'test_bare() -> None\n')

    def test_each_procedure_has_its_own_text_and_the_type_keeps_its_own(self):
        first, second = morv.pdb.morv_layer_copy, morv.pdb['plug-in-invert']
        self.assertNotEqual(first.__doc__, second.__doc__)
        general = type(first).__doc__
        self.assertTrue(general.startswith('A procedure of the procedural database'), general)
        self.assertNotIn(first.proc_blurb, general)
        self.assertEqual(first.__name__, 'morv_layer_copy')
        self.assertEqual(second.__name__, 'plug-in-invert')

    def test_every_host_procedure_has_help(self):
        for name in morv.pdb.query():
            function = morv.pdb[name]
            doc = function.__doc__
            self.assertTrue(doc.startswith(name.replace('-', '_') + '('), doc)
            self.assertIn(function.proc_blurb, doc)
            for type_code, param, description in function.params:
                self.assertIn('    %s (' % param, doc)

    def test_an_object_standing_for_no_procedure(self):
        bare = type(morv.pdb.morv_layer_copy)()
        self.assertEqual(bare.__doc__, type(bare).__doc__)
        self.assertEqual(bare.__name__, '')
        # Python 3's pydoc leaves out a docstring an object shares with its type: it is the type's.
        shown = help_text(type(bare) if PY3 else bare)
        self.assertIn('A procedure of the procedural database', shown)

    def test_a_procedure_read_through_a_class_stays_itself(self):
        function = morv.pdb.morv_layer_copy

        class Holder(object):
            pass
        Holder.procedure = function
        self.assertIs(Holder.procedure, function)
        self.assertIs(Holder().procedure, function)


if __name__ == '__main__':
    unittest.main()
