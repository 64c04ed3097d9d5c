# SPDX-License-Identifier: MIT
# The sanitizer build of a full test run links the libraries its suites only reach on their way to
# the program's hub and settings (the settings tab, the actions, conversion, calls, the browser
# bridge, ...) from the normal build, instead of compiling them a second time: the sanitized suites
# test the engine, the services and the views, and those libraries are tested in the normal build.
# Their code then runs without the checks, as Qt's does; the instrumented code that calls it keeps
# them. PELMORA_BORROW_FROM: the normal build's folder, built before.
set(PELMORA_BORROW_FROM "" CACHE PATH "A normal build whose libraries the sanitizer build links as they are")
set(PELMORA_BORROWED_LIBRARIES
  pelmora_actions pelmora_automations pelmora_automations_views pelmora_beam pelmora_browser
  pelmora_calls pelmora_convert pelmora_host_x11 pelmora_hub pelmora_media pelmora_panel
  pelmora_permissions pelmora_phonelink_local pelmora_phonelink_service pelmora_phonelink_ui
  pelmora_system pelmora_tools pelmora_wheel)

function(pelmora_borrow_libraries)
  # lld finds an archive's symbols wherever it stands on the line; the borrowed archives follow
  # the libraries they need there, which the default linker would not resolve.
  if(NOT PELMORA_SANITIZE OR NOT PELMORA_BORROW_FROM OR NOT PELMORA_HAVE_LLD)
    return()
  endif()
  set(empty ${PROJECT_BINARY_DIR}/borrowed.cpp)
  pelmora_write_if_changed(${empty} "// The library's code is linked from another build.\n")
  foreach(name IN LISTS PELMORA_BORROWED_LIBRARIES)
    if(NOT TARGET ${name})
      message(FATAL_ERROR "The library ${name} to link from ${PELMORA_BORROW_FROM} is not defined")
    endif()
    get_target_property(dir ${name} BINARY_DIR)
    file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${dir})
    set(archive ${PELMORA_BORROW_FROM}/${relative}/lib${name}.a)
    if(NOT EXISTS ${archive})
      message(FATAL_ERROR "${archive} is missing: build ${PELMORA_BORROW_FROM} first")
    endif()
    # The target keeps its usage requirements (include folders, the libraries it needs) and
    # compiles nothing but an empty file; the other build's archive comes with it.
    set_target_properties(${name} PROPERTIES SOURCES ${empty} AUTOMOC OFF UNITY_BUILD OFF)
    target_link_libraries(${name} INTERFACE ${archive})
  endforeach()
endfunction()
