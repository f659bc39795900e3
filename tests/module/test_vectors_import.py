"""morv.vectors_import_from_file and morv.vectors_import_from_string: SVG paths as new vectors
objects of an image, from a file name, a file-like object or a string."""
import io
import os
import shutil
import sys
import tempfile
import unittest

import hostsim
import morv
from hostcase import HostTestCase

PY3 = sys.version_info[0] >= 3
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">'
       b'<rect id="box" x="1" y="2" width="4" height="3"/>'
       b'<path id="tri" d="M 10 1 L 14 1 L 12 5 Z"/>'
       b'<circle id="dot" cx="17" cy="5" r="2"/>'
       b'</svg>')
# The message names the data type of the interpreter.
READ_MESSAGE = 'read() must return a %s' % ('bytes object' if PY3 else 'str')
NOT_A_FILE_MESSAGE = 'svg_file must be an object that has a "read" method, or a filename (str)'


def padded(size):
    """SVG of exactly `size` bytes: one rectangle and a comment filling the rest."""
    head = b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><!--'
    tail = b'--><rect id="r" x="1" y="1" width="4" height="4"/></svg>'
    return head + b'x' * (size - len(head) - len(tail)) + tail


class ChunkedFile(object):
    """A file-like object that records the sizes it was asked for."""

    def __init__(self, data):
        self.file = io.BytesIO(data)
        self.sizes = []

    def read(self, size):
        self.sizes.append(size)
        return self.file.read(size)


class Fixture(HostTestCase):

    def setUp(self):
        HostTestCase.setUp(self)
        self.image = morv.Image(20, 10)
        self.dir = tempfile.mkdtemp(prefix='morv-svg-')
        hostsim.clear_calls()

    def tearDown(self):
        shutil.rmtree(self.dir)
        HostTestCase.tearDown(self)

    def write(self, data, name='paths.svg'):
        path = os.path.join(self.dir, name)
        with open(path, 'wb') as out:
            out.write(data)
        return path

    def assertHostStrings(self, expected):
        """The (bytes, length, merge, scale) of each morv_vectors_import_from_string call."""
        self.assertEqual([args[1:5] for args in
                          hostsim.calls_named('morv_vectors_import_from_string')], expected)

    def assertImported(self, vectors, names):
        self.assertEqual([type(v) for v in vectors], [morv.Vectors] * len(names))
        self.assertEqual([v.name for v in vectors], names)
        self.assertEqual(sorted(v.ID for v in self.image.vectors), sorted(v.ID for v in vectors))


class FromFileName(Fixture):

    def test_every_shape_becomes_vectors_in_document_order(self):
        path = self.write(SVG)
        vectors = morv.vectors_import_from_file(self.image, path)
        self.assertIs(type(vectors), list)
        self.assertImported(vectors, ['box', 'tri', 'dot'])
        self.assertEqual([args[:4] for args in
                          hostsim.calls_named('morv_vectors_import_from_file')],
                         [(self.image.ID, path, 0, 0)])
        self.assertEqual(hostsim.calls_named('morv_vectors_import_from_string'), [])
        box = vectors[0].strokes[0]
        self.assertEqual(box.get_length(0.1), 14.0)

    def test_merge_and_scale(self):
        path = self.write(SVG)
        merged = morv.vectors_import_from_file(self.image, path, 1)
        self.assertImported(merged, ['Imported Path'])
        self.assertEqual(len(merged[0].strokes), 3)
        morv.vectors_import_from_file(svg_file=path, image=self.image, scale=1, merge=1)
        self.assertEqual([args[2:4] for args in
                          hostsim.calls_named('morv_vectors_import_from_file')], [(1, 0), (1, 1)])

    def test_missing_file(self):
        path = os.path.join(self.dir, 'missing.svg')
        with self.assertRaises(morv.error) as raised:
            morv.vectors_import_from_file(self.image, path)
        self.assertEqual(str(raised.exception), 'Vectors import failed: ' + hostsim.pdb_error())
        self.assertIn('missing.svg', str(raised.exception))
        self.assertEqual(self.image.vectors, [])

    def test_a_name_with_nul_bytes_is_refused(self):
        path = self.write(SVG)
        self.assertRaises(TypeError, morv.vectors_import_from_file, self.image, path + '\0.txt')
        self.assertEqual(hostsim.calls_named('morv_vectors_import_from_file'), [])


class FromFileObject(Fixture):

    def test_read_in_chunks_until_empty_bytes(self):
        data = padded(40000)
        source = ChunkedFile(data)
        vectors = morv.vectors_import_from_file(self.image, source)
        self.assertImported(vectors, ['r'])
        self.assertEqual(source.sizes, [16384] * 4)  # 16384 + 16384 + 7232, then b''
        self.assertEqual(hostsim.calls_named('morv_vectors_import_from_file'), [])
        self.assertHostStrings([(data, 40000, 0, 0)])

    def test_a_real_file_from_its_position_left_open(self):
        path = self.write(b'<!-- skipped -->' + SVG)
        with open(path, 'rb') as source:
            source.seek(len(b'<!-- skipped -->'))
            vectors = morv.vectors_import_from_file(self.image, source, merge=1)
            self.assertFalse(source.closed)
            self.assertEqual(source.read(), b'')
        self.assertImported(vectors, ['Imported Path'])
        self.assertHostStrings([(SVG, len(SVG), 1, 0)])

    def test_short_reads_are_joined(self):
        class Trickle(object):
            def __init__(self):
                self.parts = [SVG[:5], SVG[5:6], SVG[6:]]

            def read(self, size):
                return self.parts.pop(0) if self.parts else b''
        vectors = morv.vectors_import_from_file(self.image, Trickle())
        self.assertImported(vectors, ['box', 'tri', 'dot'])
        self.assertHostStrings([(SVG, len(SVG), 0, 0)])

    def test_objects_that_cannot_be_read(self):
        class NotCallable(object):
            read = 'data'
        # A name is text: Python 3 refuses bytes for it as Python 2.7 refuses unicode.
        for value in (5, b'paths.svg' if PY3 else u'paths.svg', object(), NotCallable(), None):
            self.assertRaisesMessage(TypeError, NOT_A_FILE_MESSAGE, morv.vectors_import_from_file,
                                     self.image, value)
        self.assertEqual(hostsim.calls(), [])

    def test_read_that_returns_no_bytes(self):
        refused = [u'<svg/>', 5, None]
        if not PY3:  # Python 2.7 takes its str only
            refused.append(bytearray(b'<svg/>'))
        for chunk in refused:
            class Source(object):
                def read(self, size, chunk=chunk):
                    return chunk
            self.assertRaisesMessage(TypeError, READ_MESSAGE,
                                     morv.vectors_import_from_file, self.image, Source())
        self.assertEqual(hostsim.calls(), [])

    @unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
    def test_read_may_return_any_buffer_of_bytes(self):
        class Source(object):
            def __init__(self):
                self.parts = [bytearray(SVG[:50]), memoryview(SVG)[50:], memoryview(b'')]

            def read(self, size):
                return self.parts.pop(0)
        vectors = morv.vectors_import_from_file(self.image, Source())
        self.assertImported(vectors, ['box', 'tri', 'dot'])

    def test_exception_of_read_passes_through(self):
        class Broken(object):
            def __init__(self):
                self.calls = 0

            def read(self, size):
                self.calls += 1
                if self.calls == 2:
                    raise IOError('disk on fire')
                return SVG
        self.assertRaisesMessage(IOError, 'disk on fire', morv.vectors_import_from_file,
                                 self.image, Broken())
        self.assertEqual(hostsim.calls(), [])
        self.assertEqual(self.image.vectors, [])

    def test_empty_content_is_the_host_refusal(self):
        with self.assertRaises(morv.error) as raised:
            morv.vectors_import_from_file(self.image, io.BytesIO(b''))
        self.assertEqual(str(raised.exception), 'Vectors import failed: ' + hostsim.pdb_error())
        self.assertHostStrings([(b'', 0, 0, 0)])


class FromString(Fixture):

    def test_string_with_its_length(self):
        vectors = morv.vectors_import_from_string(self.image, SVG)
        self.assertImported(vectors, ['box', 'tri', 'dot'])
        tri = vectors[1].strokes[0]
        self.assertEqual(tri.points[1], True)
        self.assertEqual(tri.points[0][2:4], [10.0, 1.0])
        self.assertHostStrings([(SVG, len(SVG), 0, 0)])

    @unittest.skipUnless(PY3, 'the buffer protocol stands for str on Python 3 only')
    def test_any_buffer_of_bytes_and_no_text(self):
        for data in (bytearray(SVG), memoryview(b'<' + SVG + b'>')[1:-1]):
            vectors = morv.vectors_import_from_string(self.image, data)
            self.assertEqual([v.name for v in vectors], ['box', 'tri', 'dot'])
        hostsim.clear_calls()
        self.assertRaises(TypeError, morv.vectors_import_from_string, self.image, SVG.decode())
        self.assertEqual(hostsim.calls(), [])

    def test_keywords(self):
        vectors = morv.vectors_import_from_string(svg_string=SVG, image=self.image, merge=1,
                                                  scale=1)
        self.assertImported(vectors, ['Imported Path'])
        self.assertHostStrings([(SVG, len(SVG), 1, 1)])

    def test_malformed_and_empty_documents(self):
        cases = [(b'<svg xmlns="http://www.w3.org/2000/svg"><rect', 'not well-formed XML'),
                 (b'<html/>', 'root is not an svg element'),
                 (b'<svg xmlns="http://www.w3.org/2000/svg" width="5" height="5"/>', 'no paths'),
                 (b'<svg xmlns="http://www.w3.org/2000/svg" width="5" height="5">'
                  b'<path d="M 1 1 Q"/></svg>', 'bad path data')]
        for data, reason in cases:
            with self.assertRaises(morv.error) as raised:
                morv.vectors_import_from_string(self.image, data)
            message = str(raised.exception)
            self.assertTrue(message.startswith('Vectors import failed: '), message)
            self.assertEqual(message, 'Vectors import failed: ' + hostsim.pdb_error())
            self.assertIn(reason, message)
        self.assertEqual(self.image.vectors, [])

    def test_bytes_after_a_nul_are_passed_on(self):
        data = SVG + b'\0trailing'
        try:
            morv.vectors_import_from_string(self.image, data)
        except morv.error:
            pass  # whether the parser takes what follows is the host's affair
        self.assertHostStrings([(data, len(data), 0, 0)])

    def test_host_fault(self):
        hostsim.fail('morv_vectors_import_from_string')
        self.assertRaisesMessage(morv.error, 'Vectors import failed: ' +
                                 'morv_vectors_import_from_string failed',
                                 morv.vectors_import_from_string, self.image, SVG)

    def test_argument_errors(self):
        layer = morv.Layer(self.image, 'l', 2, 2)
        for function in (morv.vectors_import_from_string, morv.vectors_import_from_file):
            for args in [(), (self.image,), (layer, SVG), (self.image.ID, SVG),
                         (self.image, SVG, 'merge'), (self.image, SVG, 0, 0, 0)]:
                self.assertRaises(TypeError, function, *args)
        self.assertRaises(TypeError, morv.vectors_import_from_string, self.image, 5)
        self.assertRaises(TypeError, morv.vectors_import_from_string, self.image, SVG, shape=1)
        self.assertEqual(hostsim.calls_named('morv_vectors_import_from_string'), [])


if __name__ == '__main__':
    unittest.main()
