# The Python 3 of the build: morv_find_python3(INTERPRETER) sets MORV_PYTHON3 (ON when
# INTERPRETER is a Python 3 with its headers), Python3_EXECUTABLE, Python3_VERSION and the
# target Python3::Module that the extension modules link.
#
# The interpreter's own sysconfig says where its headers are and which ABI it has; FindPython is
# asked first and the interpreter's answer is used where FindPython does not know that version
# yet (a CMake older than the interpreter).

# What the interpreter says of itself, one value a line: version, include folder, platform
# include folder, whether the GIL is off (a free-threaded ABI).
set(MORV_PYTHON3_PROBE [=[
import sys, sysconfig
paths = sysconfig.get_paths()
print('%d.%d.%d' % sys.version_info[:3])
print(paths['include'])
print(paths['platinclude'])
print(sysconfig.get_config_var('Py_GIL_DISABLED') or 0)
]=])

function(morv_find_python3 interpreter)
  # Another interpreter than the one the tree was configured with: what FindPython cached of the
  # old one (its headers, its properties) would stand in for the new one's, so it goes.
  if(NOT "${interpreter}" STREQUAL "${MORV_PYTHON3_CONFIGURED}")
    get_cmake_property(cached CACHE_VARIABLES)
    foreach(variable ${cached})
      if(variable MATCHES "^_?Python3_" OR variable STREQUAL "FIND_PACKAGE_MESSAGE_DETAILS_Python3")
        unset(${variable} CACHE)
      endif()
    endforeach()
    set(MORV_PYTHON3_CONFIGURED "${interpreter}" CACHE INTERNAL "The Python 3 the cache is for")
  endif()
  set(MORV_PYTHON3 OFF PARENT_SCOPE)
  execute_process(COMMAND ${interpreter} -c "${MORV_PYTHON3_PROBE}" OUTPUT_VARIABLE probe
    RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    return()
  endif()
  string(REPLACE "\n" ";" probe "${probe}")
  list(LENGTH probe count)
  if(NOT count EQUAL 4)
    return()
  endif()
  list(GET probe 0 version)
  list(GET probe 1 include)
  list(GET probe 2 platinclude)
  list(GET probe 3 no_gil)
  # 3.8 is the oldest the sources build for (MORV_OLDEST_PYTHON3 of scripts/common.sh).
  if(version VERSION_LESS 3.8 OR NOT EXISTS "${include}/Python.h")
    return()
  endif()
  # The modules keep state in globals under the interpreter's lock.
  if(no_gil)
    message(WARNING "${interpreter} is a Python ${version} without the GIL, which morv does not support")
    return()
  endif()
  set(Python3_EXECUTABLE ${interpreter})
  set(Python3_INCLUDE_DIR ${include} CACHE PATH "The headers of the Python 3 of the build")
  find_package(Python3 ${version} EXACT QUIET COMPONENTS Interpreter Development.Module)
  if(NOT Python3_FOUND OR NOT Python3_VERSION VERSION_EQUAL version)
    # FindPython does not know this version: the interpreter's own answer. The modules resolve
    # the interpreter's symbols when they are loaded, so they link no libpython.
    if(NOT TARGET Python3::Module)
      add_library(Python3::Module INTERFACE IMPORTED GLOBAL)
    endif()
    set_target_properties(Python3::Module PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${include};${platinclude}")
    message(STATUS "Python 3: ${interpreter} (${version}, from its sysconfig)")
  endif()
  set(MORV_PYTHON3 ON PARENT_SCOPE)
  set(Python3_EXECUTABLE ${interpreter} PARENT_SCOPE)
  set(Python3_VERSION ${version} PARENT_SCOPE)
endfunction()
