"""Procedures with chosen definitions for tests of the procedural database bridge.

echo() adds a test procedure of the control module that returns what it was given, so that a
call through morv.pdb converts its arguments out (tuple_to_params) and the same values back
(params_to_tuple). raw() installs a temporary procedure whose run callback, written here with
ctypes, answers with any records at all, including ones the host's definitions never produce.
"""
import ctypes

import hostsim
import morv
from hostcodes import *  # noqa: F401,F403 (the host's codes)
from hostlib import RGBColor, _lib, c_text


def defs(*types):
    """Definitions named p1, p2, ... for the given type codes."""
    return [(code, 'p%d' % (i + 1), 'parameter %d' % (i + 1)) for i, code in enumerate(types)]


def echo(name, params, returns=None, status=STATUS_SUCCESS):
    """Adds `name`, returning its arguments as its values; gives the list of argument tuples
    the procedure received."""
    received = []

    def run(args):
        received.append(args)
        return (status, list(args))
    hostsim.add_test_procedure(name, params, params if returns is None else returns, run)
    return received


def answering(name, params, returns, result):
    """Adds `name`, answering every call with `result` (a status, (status, values[,
    message]) or hostsim.NO_ARRAY)."""
    hostsim.add_test_procedure(name, params, returns, lambda args: result)


# --- raw records through a temporary procedure --------------------------------------------

_glib = ctypes.CDLL('libglib-2.0.so.0')
_glib.g_malloc0.restype = ctypes.c_void_p
_glib.g_malloc0.argtypes = [ctypes.c_size_t]
_glib.g_strdup.restype = ctypes.c_void_p
_glib.g_strdup.argtypes = [ctypes.c_char_p]


class Parasite(ctypes.Structure):
    _fields_ = [('name', ctypes.c_void_p), ('flags', ctypes.c_uint32),
                ('size', ctypes.c_uint32), ('data', ctypes.c_void_p)]


class ParamData(ctypes.Union):
    _fields_ = [('d_int32', ctypes.c_int32), ('d_int16', ctypes.c_int16),
                ('d_int8', ctypes.c_uint8), ('d_float', ctypes.c_double),
                ('d_pointer', ctypes.c_void_p), ('d_color', RGBColor),
                ('d_int32x4', ctypes.c_int32 * 4), ('d_parasite', Parasite)]


class ProcParam(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int32), ('data', ParamData)]


class ProcParamDef(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int32), ('name', ctypes.c_void_p),
                ('description', ctypes.c_void_p)]


assert ctypes.sizeof(ProcParam) == 40

_RunProc = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ProcParam),
                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.POINTER(ProcParam)))
_lib.morv_install_temp_proc.argtypes = (
    [ctypes.c_char_p] * 8 + [ctypes.c_int] * 3 + [ctypes.c_void_p, ctypes.c_void_p, _RunProc])
_keep = []  # the callbacks must outlive every call


def g_array(ctype, values):
    """A g_malloc'ed array of `values` (the host releases it with the records)."""
    address = _glib.g_malloc0(max(len(values), 1) * ctypes.sizeof(ctype))
    array = (ctype * max(len(values), 1)).from_address(address)
    for i, value in enumerate(values):
        array[i] = value
    return address


def g_strdup(text):
    return _glib.g_strdup(c_text(text)) if text is not None else None


def _fill(record, code, value):
    record.type = code
    if value is None:
        return
    if code in (PARAM_INT32, PARAM_STATUS, PARAM_DISPLAY, PARAM_IMAGE, PARAM_LAYER, PARAM_CHANNEL,
                PARAM_DRAWABLE, PARAM_LAYER_STRICT, PARAM_VECTORS, PARAM_END):
        record.data.d_int32 = value
    elif code == PARAM_INT16:
        record.data.d_int16 = value
    elif code == PARAM_INT8:
        record.data.d_int8 = value
    elif code == PARAM_FLOAT:
        record.data.d_float = value
    elif code == PARAM_STRING:
        record.data.d_pointer = g_strdup(value)
    elif code == PARAM_INT32ARRAY:
        record.data.d_pointer = g_array(ctypes.c_int32, value)
    elif code == PARAM_INT16ARRAY:
        record.data.d_pointer = g_array(ctypes.c_int16, value)
    elif code == PARAM_INT8ARRAY:
        record.data.d_pointer = g_array(ctypes.c_uint8, value)
    elif code == PARAM_FLOATARRAY:
        record.data.d_pointer = g_array(ctypes.c_double, value)
    elif code == PARAM_STRINGARRAY:
        record.data.d_pointer = g_array(ctypes.c_void_p, [g_strdup(s) for s in value])
    elif code == PARAM_COLORARRAY:
        record.data.d_pointer = g_array(RGBColor, [RGBColor(*c) for c in value])
    elif code == PARAM_COLOR:
        record.data.d_color = RGBColor(*value)
    elif code == PARAM_INT32X4:
        record.data.d_int32x4[:] = list(value)
    elif code == PARAM_PARASITE:
        name, flags, data = value
        record.data.d_parasite = Parasite(g_strdup(name), flags, len(data),
                                          g_array(ctypes.c_ubyte, list(bytearray(data))))
    else:
        record.data.d_int32 = value


def raw(name, records):
    """Installs the temporary procedure `name` (no parameters) answering every call with a
    success status followed by `records`, a list of (type code, value); a value of None leaves
    the record's value zero (a null pointer for the pointer codes)."""
    def run(proc_name, nparams, params, nreturn_vals, return_vals):
        address = _glib.g_malloc0(ctypes.sizeof(ProcParam) * (len(records) + 1))
        array = (ProcParam * (len(records) + 1)).from_address(address)
        array[0].type = PARAM_STATUS
        array[0].data.d_int32 = STATUS_SUCCESS
        for i, (code, value) in enumerate(records):
            _fill(array[i + 1], code, value)
        nreturn_vals[0] = len(records) + 1
        return_vals[0] = ctypes.cast(address, ctypes.POINTER(ProcParam))
    callback = _RunProc(run)
    _keep.append(callback)
    texts = [c_text(t) for t in (name, 'raw records', '', 'tests', 'tests', '2024')]
    _lib.morv_install_temp_proc(*(texts + [None, None, PROC_TEMPORARY, 0, 0, None, None, callback]))
    return getattr(morv.pdb, name.replace('-', '_'))
