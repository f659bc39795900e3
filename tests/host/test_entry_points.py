"""Every function the host libraries export is guarded: no C++ exception (memory running out,
the pixel budget refusing) leaves it. Each is a function-try-block ended by HOSTSIM_CATCH (or a
handler of its own for std::exception), so that a new entry point cannot forget it."""
import glob
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
HEADERS = [os.path.join(ROOT, 'src', 'host', name)
           for name in ('libmorv.h', 'libmorvbase.h', 'libmorvcolor.h')]
# These call enter_always() and then only GLib, which ends the process rather than throw: the
# type lookups must answer whatever happens, and quit ends the process.
UNGUARDED = set(['morv_quit', 'morv_run_mode_get_type', 'morv_user_directory_get_type',
                 'morv_rgb_get_type'])


def exported_functions():
    names = set()
    for path in HEADERS:
        with open(path) as header:
            names.update(re.findall(r'\b(morv_\w+)\s*\(', header.read()))
    return names


def definitions():
    """{name: (signature, body, handler)} of every top-level definition of a morv_* function:
    the lines up to its opening brace, its body and the line after its closing brace."""
    found = {}
    sources = glob.glob(os.path.join(ROOT, 'hostsim', 'base', '*.cpp'))
    sources += glob.glob(os.path.join(ROOT, 'hostsim', 'color', '*.cpp'))
    for directory, _, files in os.walk(os.path.join(ROOT, 'hostsim', 'core')):
        sources += [os.path.join(directory, f) for f in files if f.endswith('.cpp')]
    start = re.compile(r'^(?:extern "C" )?[A-Za-z_][\w *]*?[ *](morv_\w+)\(')
    for path in sources:
        with open(path) as source:
            lines = source.read().split('\n')
        i = 0
        while i < len(lines):
            match = start.match(lines[i])
            if not match:
                i += 1
                continue
            j = i
            while not lines[j].rstrip().endswith(('{', ';')):
                j += 1
            if lines[j].rstrip().endswith(';'):  # a declaration
                i = j + 1
                continue
            k = j + 1
            while not lines[k].startswith('}'):
                k += 1
            handler = lines[k] + '\n' + (lines[k + 1] if k + 1 < len(lines) else '')
            found[match.group(1)] = ('\n'.join(lines[i:j + 1]), '\n'.join(lines[j + 1:k]),
                                     handler)
            i = k + 1
    return found


class EntryPoints(unittest.TestCase):

    def test_every_exported_function_is_defined(self):
        names = exported_functions()
        self.assertGreater(len(names), 300)
        self.assertEqual(sorted(names - set(definitions())), [])

    def test_every_exported_function_lets_no_exception_out(self):
        unguarded = []
        for name, (signature, body, handler) in sorted(definitions().items()):
            if name not in exported_functions():
                continue
            if name in UNGUARDED:
                self.assertIn('enter_always(__func__', body, name)
                continue
            guarded = signature.endswith(' try {') and (
                handler.startswith('}\nHOSTSIM_CATCH(') or
                handler.startswith('} catch (const std::exception &error) {\n'
                                   '  hostsim::entry_failed(__func__, error);') or
                handler.startswith('} catch (const std::exception &error) {\n'
                                   '  entry_failed(__func__, error);'))
            if not guarded:
                unguarded.append(name)
        self.assertEqual(unguarded, [])

    def test_functions_without_a_failure_value_go_on_whatever_happens(self):
        # Their result would be ignored anyway: a logging failure must not skip the release.
        ignoring = []
        for name, (_, body, _) in sorted(definitions().items()):
            if re.search(r'^\s+(hostsim::)?enter\(__func__[^;{]*\);', body, re.M):
                ignoring.append(name)
        self.assertEqual(ignoring, [])


if __name__ == '__main__':
    unittest.main()
