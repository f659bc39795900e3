"""Procedures of a morv plug-in, each declared once.

    from morvplugin import Drawable, Image, Slider, main, procedure

    @procedure("py-vignette", "Darken the corners", menu="Filters/Light",
               params=[Image("image"), Drawable("drawable"), Slider("strength", 0.0, 1.0, 0.6)])
    def vignette(image, drawable, strength):
        ...

    if __name__ == "__main__":
        main()

A plug-in's procedures take the prefix py- (py-vignette above), which never collides with the
host's own names: morv- for its procedures, file- for its loaders and savers and plug-in- for
its built-in filters. Without a label, the menu entry is the name without its prefix py- (or
plug-in-, which older plug-ins took): "Vignette..." here.

From the declaration the helper installs the procedure when the host queries the plug-in (the
run mode comes first, as the host expects), and on each run it:

- takes the last-used values of the procedure when the run mode is "with last values"
  (RUN_WITH_LAST_VALS) and some were kept; objects (images, drawables) always come from the run;
- fills missing trailing arguments with their defaults (on the host's command line too, where
  a Choice also takes an option's name and a Color a name morvcolor reads) and checks every
  argument (a FileName or Folder that must exist when the procedure runs), raising
  TypeError or ValueError that names the procedure, the parameter and what it expects;
- calls the function inside an undo group of the first image argument;
- checks what the function returns against the declared results;
- keeps the values of the run as the procedure's last values (morv.set_data, as JSON);
- turns an exception into the execution-error status after showing it through morv.message:
  the message alone for a refused argument, the traceback for anything else; the exception's
  text becomes the host's error of the run (morv-pdb-set-error).

A declared procedure is also a plain Python function of the plug-in process: vignette(image,
layer) runs it with the same checks, defaults and undo group, and returns its results.

It runs under Python 2.7 and Python 3: strings are each interpreter's str (Python 2.7 also
takes unicode as its UTF-8 bytes), and the last values are kept as JSON text in bytes.
"""
import functools
import inspect
import json
import math
import os
import re
import sys
import traceback

import morv
import morvcolor
from morvconst import (PARAM_CHANNEL, PARAM_COLOR, PARAM_DRAWABLE, PARAM_FLOAT, PARAM_IMAGE,
                       PARAM_INT32, PARAM_LAYER, PARAM_STRING, PROC_PLUG_IN, RUN_WITH_LAST_VALS)

__all__ = ['Channel', 'Choice', 'Color', 'Drawable', 'FileName', 'Float', 'Folder', 'Image', 'Int',
           'Layer', 'Plugin', 'Procedure', 'ProcedureFailed', 'Slider', 'String', 'Toggle',
           'main', 'procedure']

_REQUIRED = object()  # the default of a parameter that has none

if sys.version_info[0] < 3:
    _INTEGERS = (int, long)
    _TEXTS = (str, unicode)
else:
    _INTEGERS = (int,)
    _TEXTS = (str,)


class ParameterTypeError(TypeError):
    """An argument or result of the wrong type; the message names the parameter."""


class ParameterValueError(ValueError):
    """An argument or result of the right type but out of what the parameter allows."""


def set_host_error(reason):
    """Makes the reason the host's error of the failing run (what morv-run and a caller's
    morv_get_pdb_error show); a host without morv-pdb-set-error keeps its own."""
    try:
        morv.pdb['morv-pdb-set-error'](reason)
    except morv.error:
        pass


class ProcedureFailed(Exception):
    """A run ended by an exception that has already been shown; the host gets the
    execution-error status."""

    host_error_set = True  # the module leaves the host's error of the run as set_host_error left it


class Param(object):
    """One parameter or result: its PDB type, name, description and default.

    check(value) gives the value the function receives, or raises TypeError or ValueError with
    the text "expects ..., got ..." (the procedure adds whose parameter it is)."""

    pdb_type = PARAM_INT32
    remembered = True  # among the last values of a procedure
    expects = 'a value'

    def __init__(self, name, default=_REQUIRED, description=None):
        self.name = name
        self.default = default
        self.description = description or self.describe()
        if self.has_default():
            try:
                self.check_declared(default)  # a bad default fails at the declaration
            except (TypeError, ValueError) as error:
                named = type(error)('parameter %r: its default %s' % (name, error))
                named.__suppress_context__ = True  # one traceback, the one that names it
                raise named

    def has_default(self):
        return self.default is not _REQUIRED

    def describe(self):
        return self.name.replace('-', ' ').replace('_', ' ').capitalize()

    def definition(self):
        return (self.pdb_type, self.name, self.description)

    def refuse(self, error, value, expects=None):
        raise error('expects %s, got %r' % (expects or self.expects, value))

    def check(self, value):
        return value

    def check_declared(self, value):
        """The check of a default when it is declared; what depends on the machine (a file
        being there) waits for the run."""
        return self.check(value)

    # On the host's command line (PLUGIN.py -run PROCEDURE ARG ...) every argument is a text:
    # command_text() makes a value one, host_text() turns what a user typed into the text the
    # host reads, allowed() says what may be given (None: anything of the type).
    def command_text(self, value):
        return '%s' % (self.check_declared(value),)

    def host_text(self, text):
        return text

    def allowed(self):
        return None

    # Last values travel as JSON: stored() makes a value JSON's, restored() reads it back.
    def stored(self, value):
        return value

    def restored(self, stored):
        return stored


def _is_int(value):
    return isinstance(value, _INTEGERS) and not isinstance(value, bool)


class _Number(Param):
    """A number, optionally within low to high; `noun` and `shown` say it in messages."""

    noun, shown = None, None

    def __init__(self, name, default, description, low, high):
        self.low, self.high = low, high
        Param.__init__(self, name, default, description)

    @property
    def expects(self):
        low, high = self.low, self.high
        if low is None and high is None:
            return self.noun
        if high is None:
            return ('%s of ' + self.shown + ' or more') % (self.noun, low)
        if low is None:
            return ('%s of ' + self.shown + ' or less') % (self.noun, high)
        return ('%s from ' + self.shown + ' to ' + self.shown) % (self.noun, low, high)

    def within(self, value):
        return (self.low is None or value >= self.low) and (self.high is None or value <= self.high)

    def allowed(self):
        low, high = self.low, self.high
        if low is None and high is None:
            return None
        if high is None:
            return (self.shown + ' or more') % low
        if low is None:
            return (self.shown + ' or less') % high
        return (self.shown + ' to ' + self.shown) % (low, high)


class Int(_Number):
    """A 32-bit integer, optionally within low to high."""

    noun, shown = 'an integer', '%d'

    def __init__(self, name, default=0, description=None, low=None, high=None):
        _Number.__init__(self, name, default, description, low, high)

    def check(self, value):
        if not _is_int(value):
            self.refuse(ParameterTypeError, value)
        if not (-2 ** 31 <= value < 2 ** 31 and self.within(value)):
            self.refuse(ParameterValueError, value)
        return int(value)


class Float(_Number):
    """A floating-point number, optionally within low to high; ints are taken as floats."""

    pdb_type = PARAM_FLOAT
    noun, shown = 'a number', '%r'

    def __init__(self, name, default=0.0, description=None, low=None, high=None):
        _Number.__init__(self, name, default, description, low, high)

    def check(self, value):
        if not (_is_int(value) or isinstance(value, float)):
            self.refuse(ParameterTypeError, value)
        value = float(value)
        if math.isnan(value) or math.isinf(value) or not self.within(value):
            self.refuse(ParameterValueError, value)
        return value

    def command_text(self, value):
        return repr(self.check_declared(value))


class Slider(Float):
    """A number from low to high, shown as a slider; the bounds are part of the declaration."""

    def __init__(self, name, low, high, default, description=None):
        if not low < high:
            raise ValueError('slider %r: low (%r) must be below high (%r)' % (name, low, high))
        Float.__init__(self, name, default, description, low, high)

    def describe(self):
        return '%s, %r to %r' % (Float.describe(self), self.low, self.high)


class String(Param):
    """A str; on Python 2.7 unicode is taken as its UTF-8 bytes."""

    pdb_type = PARAM_STRING
    expects = 'a string'

    def __init__(self, name, default='', description=None):
        Param.__init__(self, name, default, description)

    def check(self, value):
        if not isinstance(value, str) and isinstance(value, _TEXTS):
            value = value.encode('utf-8')
        if not isinstance(value, str):
            self.refuse(ParameterTypeError, value)
        return value


class _Path(String):
    """A path, a non-empty str; must_exist also wants it to be there when the procedure runs
    (not when it is declared: the default names a place of the machine it runs on)."""

    exists, existing = None, None  # the test of must_exist and what it expects

    def __init__(self, name, default=_REQUIRED, description=None, must_exist=False):
        self.must_exist = must_exist
        String.__init__(self, name, default, description)

    def check_declared(self, value):
        value = String.check(self, value)
        if not value:
            self.refuse(ParameterValueError, value)
        return value

    def check(self, value):
        value = self.check_declared(value)
        if self.must_exist and not self.exists(value):
            self.refuse(ParameterValueError, value, self.existing)
        return value

    def allowed(self):
        return self.existing if self.must_exist else None


class FileName(_Path):
    """The name of a file; must_exist also wants the file to be there."""

    expects, existing = 'a file name', 'an existing file'
    exists = staticmethod(os.path.isfile)


class Folder(_Path):
    """The name of a folder; must_exist also wants the folder to be there."""

    expects, existing = 'a folder name', 'an existing folder'
    exists = staticmethod(os.path.isdir)


class Toggle(Param):
    """On or off: the PDB carries 1 or 0, the function gets a bool."""

    expects = 'a bool (or 0 or 1)'

    def __init__(self, name, default=False, description=None):
        Param.__init__(self, name, default, description)

    def check(self, value):
        if not isinstance(value, bool) and not _is_int(value):
            self.refuse(ParameterTypeError, value)
        if value not in (0, 1):
            self.refuse(ParameterValueError, value)
        return bool(value)

    def command_text(self, value):
        return '1' if self.check_declared(value) else '0'

    def allowed(self):
        return '0 or 1'


class Choice(Param):
    """One of named options: the PDB carries its index, which the function gets; an argument
    may be the index or the option's name."""

    def __init__(self, name, options, default=0, description=None):
        self.options = tuple(options)
        if not self.options or not all(isinstance(option, str) for option in self.options):
            raise ValueError('choice %r needs one or more option names (str)' % name)
        Param.__init__(self, name, default, description)

    @property
    def expects(self):
        return 'one of %s' % ', '.join('%d %r' % item for item in enumerate(self.options))

    def describe(self):
        return '%s: %s' % (Param.describe(self), self.expects[len('one of '):])

    def check(self, value):
        if isinstance(value, _TEXTS):
            if value not in self.options:
                self.refuse(ParameterValueError, value)
            return self.options.index(value)
        if not _is_int(value):
            self.refuse(ParameterTypeError, value)
        if not 0 <= value < len(self.options):
            self.refuse(ParameterValueError, value)
        return int(value)

    def command_text(self, value):
        return self.options[self.check_declared(value)]

    def host_text(self, text):
        if text in self.options:
            return str(self.options.index(text))
        try:
            index = int(text)
        except ValueError:
            index = None
        if index is None:  # an index out of range is refused by the run, as from Python
            self.refuse(ParameterValueError, text)
        return text

    def allowed(self):
        return self.expects[len('one of '):]


class Color(Param):
    """A colour: anything morvcolor reads (a morvcolor.RGB, (r, g, b[, a]) as ints 0 to 255 or
    floats 0.0 to 1.0, "#rrggbb", a colour name); the function gets a morvcolor.RGB."""

    pdb_type = PARAM_COLOR
    expects = 'a colour'

    def __init__(self, name, default=(0, 0, 0), description=None):
        Param.__init__(self, name, default, description)

    def check(self, value):
        try:
            return morvcolor.rgb_from(value)
        except TypeError as error:  # morvcolor's message shows the value
            raise ParameterTypeError('expects a colour: %s' % error)
        except ValueError as error:
            raise ParameterValueError('expects a colour: %s' % error)

    def command_text(self, value):
        return _hex_color(self.check_declared(value))

    def host_text(self, text):
        if _HOST_COLOR.match(text):
            return text
        return _hex_color(self.check(text))

    def allowed(self):
        return 'a colour name or #rrggbb'

    def stored(self, value):
        return [value.r, value.g, value.b, value.a]

    def restored(self, stored):
        return tuple(float(part) for part in stored)


_HOST_COLOR = re.compile(r'#([0-9a-fA-F]{2}){3,4}$')  # what the host's command line reads itself


def _hex_color(color):
    parts = [int(round(part * 255)) for part in (color.r, color.g, color.b, color.a)]
    return '#' + ''.join('%02x' % part for part in (parts if parts[3] != 255 else parts[:3]))


class _Object(Param):
    """An object of the host, passed by the run: never a default, never remembered."""

    remembered = False
    kind = None

    def __init__(self, name, description=None):
        Param.__init__(self, name, _REQUIRED, description)

    def check(self, value):
        if not isinstance(value, self.kind):
            self.refuse(ParameterTypeError, value)
        return value


class Image(_Object):
    pdb_type, kind, expects = PARAM_IMAGE, morv.Image, 'an image'


class Drawable(_Object):
    pdb_type, kind, expects = PARAM_DRAWABLE, morv.Drawable, 'a drawable (a layer or channel)'


class Layer(_Object):
    pdb_type, kind, expects = PARAM_LAYER, morv.Layer, 'a layer'


class Channel(_Object):
    pdb_type, kind, expects = PARAM_CHANNEL, morv.Channel, 'a channel'


RUN_MODE = (PARAM_INT32, 'run-mode', 'The run mode')
_TYPE_LABELS = {PARAM_INT32: 'INT32', PARAM_FLOAT: 'FLOAT', PARAM_STRING: 'STRING',
                PARAM_COLOR: 'COLOR', PARAM_IMAGE: 'IMAGE', PARAM_DRAWABLE: 'DRAWABLE',
                PARAM_LAYER: 'LAYER', PARAM_CHANNEL: 'CHANNEL'}  # as the host names them
_INSTALLED = {}  # name: the Procedure this process has installed (see command_line_details)
_PREFIXES = ('py-', 'plug-in-')  # stripped from a name to make its menu label


class Procedure(object):
    """A declared procedure: what the host is told at the query, and the run."""

    def __init__(self, function, name, blurb, help=None, menu=None, label=None,
                 image_types=None, params=(), results=(), author='', copyright='', date=''):
        self.function, self.name, self.blurb = function, name, blurb
        self.help = help or inspect.getdoc(function) or blurb
        self.params, self.results = list(params), list(results)
        self.author, self.copyright, self.date = author, copyright, date
        for role, declared, params in (('parameters', [RUN_MODE[1]], self.params),
                                       ('results', [], self.results)):
            for param in params:
                if not isinstance(param, Param):
                    raise TypeError('%s: %r is not a parameter (Int, Float, Image, ...)'
                                    % (name, param))
                if param.name in declared:
                    raise ValueError('%s: two %s named %r' % (name, role, param.name))
                declared.append(param.name)
        with_default = [param.name for param in self.params if param.has_default()]
        for param in self.params[len(self.params) - len(with_default):]:
            if not param.has_default():
                raise ValueError('%s: parameter %r without a default follows one with a default'
                                 % (name, param.name))
        takes_objects = any(isinstance(param, _Object) for param in self.params)
        self.image_types = image_types if image_types is not None else (
            'RGB*, GRAY*' if takes_objects else None)
        self.menu_path = self._menu_path(menu, label)
        functools.update_wrapper(self, function)

    def _menu_path(self, menu, label):
        if menu is None:
            return None
        if label is None:
            label = self.name
            for prefix in _PREFIXES:
                if label.startswith(prefix):
                    label = label[len(prefix):]
            label = label.replace('-', ' ').capitalize()
            if any(not isinstance(param, _Object) for param in self.params):
                label += '...'
        menu = menu.strip('/')
        return '%s/%s' % (menu if menu.startswith('<') else '<Image>/' + menu, label)

    def install(self):
        _INSTALLED[self.name] = self
        morv.install_procedure(
            self.name, self.blurb, self.help, self.author, self.copyright, self.date,
            self.menu_path, self.image_types, PROC_PLUG_IN,
            [RUN_MODE] + [param.definition() for param in self.params],
            [result.definition() for result in self.results])

    def _refuse(self, error, role, param, detail):
        raise error("%s: %s '%s' %s" % (self.name, role, param.name, detail))

    def _checked(self, role, param, value):
        try:
            return param.check(value)
        except (TypeError, ValueError) as error:
            kind = ParameterTypeError if isinstance(error, TypeError) else ParameterValueError
            self._refuse(kind, role, param, error)

    def arguments(self, args, kwargs=None):
        """The checked arguments of a run from positional and keyword values, missing trailing
        ones filled with their defaults."""
        kwargs = dict(kwargs or {})
        if len(args) > len(self.params):
            raise ParameterTypeError('%s takes at most %d arguments (%s), got %d' % (
                self.name, len(self.params), ', '.join(p.name for p in self.params), len(args)))
        values = []
        for index, param in enumerate(self.params):
            key = param.name.replace('-', '_')
            if index < len(args):
                if key in kwargs:
                    raise ParameterTypeError("%s: parameter '%s' given twice" % (self.name, param.name))
                value = args[index]
            elif key in kwargs:
                value = kwargs.pop(key)
            elif param.has_default():
                value = param.default
            else:
                self._refuse(ParameterTypeError, 'parameter', param, 'is missing (expects %s)' % param.expects)
            values.append(self._checked('parameter', param, value))
        if kwargs:
            raise ParameterTypeError('%s has no parameter %s' % (self.name, ', '.join(sorted(kwargs))))
        return values

    def host_arguments(self, texts):
        """The texts of a run on the host's command line as the host reads them: options by
        name as their index, colours by name as #rrggbb, the trailing parameters left out
        given their defaults. Raises ParameterValueError, which names the parameter, for a text
        this procedure cannot take; a count the defaults do not make up is left to the host,
        which says what it takes."""
        texts = list(texts)
        missing = self.params[len(texts):]
        if all(param.has_default() for param in missing):
            texts += [param.command_text(param.default) for param in missing]
        converted = []
        for param, text in zip(self.params, texts):
            try:
                converted.append(param.host_text(text))
            except (TypeError, ValueError) as error:
                raise ParameterValueError("parameter '%s' (%s) %s" % (
                    param.name, _TYPE_LABELS.get(param.pdb_type, '?'), error))
        return converted + texts[len(self.params):]

    def command_line_details(self):
        """For each parameter after the run mode: its default as a command-line text (None
        without one) and what it allows (None: anything of its type)."""
        return [{'default': param.command_text(param.default) if param.has_default() else None,
                 'allowed': param.allowed()} for param in self.params]

    def returned(self, result):
        """The checked results of the function, as the module hands them to the host."""
        if not self.results:
            return None
        values = (result,) if len(self.results) == 1 else result
        if not isinstance(values, tuple) or len(values) != len(self.results):
            raise ParameterTypeError('%s returns %d results (%s), got %r' % (
                self.name, len(self.results), ', '.join(r.name for r in self.results), result))
        checked = tuple(self._checked('result', param, value)
                        for param, value in zip(self.results, values))
        return checked[0] if len(checked) == 1 else checked

    def last_values(self):
        """{parameter name: value} kept by the last run, or {} when there is none."""
        try:
            stored = json.loads(morv.get_data(self.name))
        except (morv.error, ValueError):
            return {}
        if not isinstance(stored, dict):
            return {}
        values = {}
        for param in self.params:
            if param.remembered and param.name in stored:
                try:
                    value = param.restored(stored[param.name])
                    param.check(value)
                except (TypeError, ValueError):
                    continue  # kept by an older declaration: the run's own value stands
                values[param.name] = value
        return values

    def remember(self, values):
        kept = dict((param.name, param.stored(value))
                    for param, value in zip(self.params, values) if param.remembered)
        morv.set_data(self.name, json.dumps(kept, sort_keys=True).encode('utf-8'))

    def invoke(self, values):
        """Calls the function on checked arguments inside an undo group of the first image;
        keeps them as the last values once it has succeeded."""
        image = next((value for param, value in zip(self.params, values)
                      if isinstance(param, Image)), None)
        if image is not None:
            image.undo_group_start()
        try:
            result = self.returned(self.function(*values))
        finally:
            if image is not None:
                image.undo_group_end()
        self.remember(values)
        return result

    def __call__(self, *args, **kwargs):
        return self.invoke(self.arguments(args, kwargs))

    def run(self, args):
        """A run by the host: args are (run mode, argument, ...)."""
        run_mode, given = args[0], list(args[1:])
        later = {}  # kept values of parameters past the arguments given
        if run_mode == RUN_WITH_LAST_VALS:
            last = self.last_values()
            for index, param in enumerate(self.params):
                if param.name not in last:
                    continue
                if index < len(given):
                    given[index] = last[param.name]
                else:
                    later[param.name.replace('-', '_')] = last[param.name]
        return self.invoke(self.arguments(given, later))


def _hide_reported_failures(hook):
    """An except hook that leaves out runs already reported through morv.message."""
    def excepthook(kind, value, tb):
        if not issubclass(kind, ProcedureFailed):
            hook(kind, value, tb)
    excepthook.reports_failures = True
    return excepthook


class Plugin(object):
    """The procedures of one plug-in; procedure() declares one, main() hands them to the host."""

    def __init__(self):
        self.procedures = []

    def procedure(self, name, blurb, **options):
        """Decorator: declares the function as the procedure `name` (options as Procedure
        takes them) and gives back the Procedure, which can still be called from Python."""
        def declare(function):
            if any(known.name == name for known in self.procedures):
                raise ValueError('procedure %s declared twice' % name)
            declared = Procedure(function, name, blurb, **options)
            self.procedures.append(declared)
            return declared
        return declare

    def query(self):
        for declared in self.procedures:
            declared.install()

    def run(self, name, args):
        declared = next((known for known in self.procedures if known.name == name), None)
        if declared is None:
            raise ValueError('this plug-in has no procedure %s' % name)
        try:
            return declared.run(args)
        except (ParameterTypeError, ParameterValueError) as error:
            morv.message(str(error))
            reason = str(error)
        except Exception as error:
            morv.message(traceback.format_exc().rstrip('\n'))
            reason = '%s: %s' % (type(error).__name__, error)
        set_host_error(reason)
        raise ProcedureFailed('%s failed' % name)

    def host_command_line(self, argv):
        """argv of `PLUGIN.py -run PROCEDURE ARG ... [-o FILE] [-quiet]` with the ARGs of a
        procedure of this plug-in as the host reads them (Procedure.host_arguments); any other
        command line as it is."""
        if len(argv) < 3 or argv[1] != '-run':
            return argv
        declared = next((known for known in self.procedures if known.name == argv[2]), None)
        if declared is None:
            return argv
        texts, options, i = [], [], 3
        while i < len(argv):
            if argv[i] == '-o' and i + 1 < len(argv):
                options += argv[i:i + 2]
                i += 2
                continue
            (options if argv[i] == '-quiet' else texts).append(argv[i])
            i += 1
        return argv[:3] + declared.host_arguments(texts) + options

    def main(self, host_args=None):
        """morv.main with this plug-in's query and run; host_args (say ["-query"]) stand in for
        the host's command line, sys.argv[1:], for this call. A text of the command line that
        no parameter takes ends the process with status 1, as the host ends a refused run."""
        if not getattr(sys.excepthook, 'reports_failures', False):
            sys.excepthook = _hide_reported_failures(sys.excepthook)
        saved = sys.argv
        if host_args is not None:
            sys.argv = [saved[0] if saved else 'plugin'] + list(host_args)
        try:
            sys.argv = self.host_command_line(sys.argv)
        except ParameterValueError as error:
            sys.stderr.write('%s: %s\n' % (os.path.basename(sys.argv[0]), error))
            sys.stderr.flush()
            sys.argv = saved
            sys.exit(1)
        try:
            morv.main(None, None, self.query, self.run)
        finally:
            sys.argv = saved


def command_line_details(name):
    """Procedure.command_line_details of the procedure NAME this process installed, else
    None (what the runner shows in -query and uses to plan a batch)."""
    declared = _INSTALLED.get(name)
    return declared.command_line_details() if declared else None


_plugin = Plugin()
procedure = _plugin.procedure
main = _plugin.main
