# What the wheel holds (setup.py installs the component "wheel" of a build of the Python 3
# modules into the wheel's tree): everything at the top of site-packages, the host libraries in
# morv.libs/ beside the modules, which find them through their $ORIGIN rpath, not the build.
#
# The one list of the wheel's contents: a new module, stub or data file goes here.
#   MORV_WHEEL_MODULES      extension module targets (of the Python 3 build), at the top
#   MORV_WHEEL_FILES        files installed at the top (Python modules, .pyi stubs, ...)
#   MORV_WHEEL_DIRECTORIES  folders installed at the top as they are (packages)
# Entry points (the morv-run command, plug-ins of other tools) are in pyproject.toml.
if(NOT MORV_PYTHON3 OR MORV_HOST_BUILD)
  return()
endif()
set(MORV_WHEEL_MODULES morv_py3 gobject_py3 morvcolor_py_py3 hostsim_py3)
file(GLOB MORV_WHEEL_STUBS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/python/stubs/*)
set(MORV_WHEEL_FILES
  ${MORV_GENERATED_DIR}/morvconst.py
  ${MORV_GENERATED_DIR}/morvconst.pyi
  ${MORV_WHEEL_STUBS}
  ${CMAKE_SOURCE_DIR}/src/python/morvplugin.py
  ${CMAKE_SOURCE_DIR}/src/python/morvtest.py
  ${CMAKE_SOURCE_DIR}/hostsim/python/pygtk.py
  ${CMAKE_SOURCE_DIR}/scripts/morv_runner.py)
set(MORV_WHEEL_DIRECTORIES)

set(MORV_WHEEL_LIBS morv.libs)
set(MORV_WHEEL_HOST_LIBRARIES morvbase morvcolor morvhost)
set_target_properties(${MORV_WHEEL_HOST_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${MORV_WHEEL_MODULES} PROPERTIES INSTALL_RPATH "$ORIGIN/${MORV_WHEEL_LIBS}")
install(TARGETS ${MORV_WHEEL_HOST_LIBRARIES} LIBRARY DESTINATION ${MORV_WHEEL_LIBS} COMPONENT wheel)
install(TARGETS ${MORV_WHEEL_MODULES} LIBRARY DESTINATION . COMPONENT wheel)
install(FILES ${MORV_WHEEL_FILES} DESTINATION . COMPONENT wheel)
if(MORV_WHEEL_DIRECTORIES)
  install(DIRECTORY ${MORV_WHEEL_DIRECTORIES} DESTINATION . COMPONENT wheel)
endif()
