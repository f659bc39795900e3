# Checks the boundary between the morv module and the simulated host: of the names the host
# libraries export, the module uses the morv_* entry points only. The control API (hostsim_* and
# hostsim:: names) is there for tests, the stand-in modules and the control module.
#
#   cmake -DNM=<nm> [-DALLOWED=<regex>] -P module_boundary.cmake <module> <host library>...
#
# ALLOWED is the pattern of the host names the module may use (default ^morv_).
cmake_minimum_required(VERSION 3.16)
if(NOT DEFINED ALLOWED)
  set(ALLOWED "^morv_")
endif()

# The files come after the script on the command line.
set(files "")
set(position "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  set(argument "${CMAKE_ARGV${i}}")
  if(position STREQUAL "files")
    list(APPEND files "${argument}")
  elseif(position STREQUAL "script")
    set(position "files")
  elseif(argument STREQUAL "-P")
    set(position "script")
  endif()
endforeach()
list(LENGTH files count)
if(count LESS 2)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -P module_boundary.cmake <module> <host library>...")
endif()
list(POP_FRONT files module)

# The dynamic symbol names of `file` that nm lists with `filter`, without version suffixes.
function(dynamic_symbols out file filter)
  execute_process(COMMAND ${NM} -D --format=posix ${filter} ${file}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ @]+" name "${line}")
    if(name)
      list(APPEND names "${name}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

dynamic_symbols(used "${module}" --undefined-only)
set(exported "")
foreach(library IN LISTS files)
  dynamic_symbols(names "${library}" --defined-only)
  list(APPEND exported ${names})
endforeach()

set(allowed_uses 0)
set(crossings "")
foreach(name IN LISTS used)
  if(name IN_LIST exported)
    if(name MATCHES "${ALLOWED}")
      math(EXPR allowed_uses "${allowed_uses} + 1")
    else()
      list(APPEND crossings "${name}")
    endif()
  elseif(name MATCHES "hostsim")
    # Not exported by the libraries given, but a control name all the same.
    list(APPEND crossings "${name}")
  endif()
endforeach()

if(crossings)
  list(JOIN crossings "\n  " shown)
  message(FATAL_ERROR "${module} uses host names outside ${ALLOWED}:\n  ${shown}")
endif()

# A module that seems to use nothing of the host means the listing was not read right.
if(allowed_uses EQUAL 0)
  message(FATAL_ERROR "${module} uses no host names matching ${ALLOWED}: nothing was checked")
endif()
message(STATUS "${module}: ${allowed_uses} host names used, all matching ${ALLOWED}")
