# SPDX-License-Identifier: MIT
# Precompiled headers: the standard library, Qt's most used classes and GoogleTest, read once per
# build instead of once per batch.
#
# A precompiled header can only serve a compile with the same code-generation flags and macros, and
# each one is large (about 200 MB with Qt), so there is one per kind of target, which the targets of
# that kind reuse: library or test code (-O0), Qt or plain C++ (Qt brings -fPIC and its macros),
# and for tests GoogleTest. A file that sets flags or macros of its
# own, or that includes GLib, compiles without it. Called once, after
# every target is defined and batched (see Unity.cmake).
option(PELMORA_PCH "Precompile the common headers of each kind of target" ON)

set(PELMORA_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional>
  <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(PELMORA_PCH_QT
  <QObject> <QString> <QColor> <QImage> <QPainter> <QPainterPath> <QWidget> <QApplication>
  <QMouseEvent> <QLabel> <QTimer> <QUrl> <QHBoxLayout> <QVBoxLayout>)
# Named through the include path: the compiler cache's key holds the generated header's text, and
# an absolute path there would differ in every clone.
set(PELMORA_PCH_TEST <gtest/gtest.h> <gmock/gmock.h> <TestPaths.h>)

# Whether a target reaches Qt through what it links, remembered per target.
function(pelmora_pch_links_qt target out)
  get_property(known GLOBAL PROPERTY PELMORA_PCH_QT_${target} SET)
  if(known)
    get_property(result GLOBAL PROPERTY PELMORA_PCH_QT_${target})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY PELMORA_PCH_QT_${target} OFF)
  set(result OFF)
  get_target_property(type ${target} TYPE)
  set(libs "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libs ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND libs ${interface})
  endif()
  foreach(lib IN LISTS libs)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib MATCHES "^Qt6::")
      set(result ON)
      break()
    endif()
    if(NOT lib MATCHES "^\\$<" AND TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        pelmora_pch_links_qt(${lib} sub)
        if(sub)
          set(result ON)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY PELMORA_PCH_QT_${target} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The target that makes the header of one kind, made when the first target of that kind asks.
function(pelmora_pch_host kind qt qt_headers out)
  set(host pelmora_pch_${kind})
  if(qt_headers)
    string(APPEND host _qt)
  elseif(qt)
    string(APPEND host _qtdefs)
  endif()
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
    pelmora_write_if_changed(${source} "// Makes the precompiled header its kind of target reuses.\n")
    add_library(${host} OBJECT ${source})
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${host} PRIVATE ${PELMORA_WARNINGS})
    set(headers ${PELMORA_PCH_STD})
    if(kind STREQUAL "lib")
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
      target_compile_options(${host} PRIVATE -O0)
    endif()
    # The header's macros must all be the user's too: Qt's core ones (and -fPIC) are those of every
    # Qt target, and the other classes come with their include folders only.
    if(qt)
      target_link_libraries(${host} PRIVATE Qt6::Core)
    endif()
    if(qt_headers)
      target_include_directories(${host} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
      list(APPEND headers ${PELMORA_PCH_QT})
    endif()
    target_compile_definitions(${host} PRIVATE _REENTRANT)
    if(kind STREQUAL "test")
      target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers ${PELMORA_PCH_TEST})
    elseif(kind STREQUAL "testlib")
      list(APPEND headers <TestPaths.h>)
    endif()
    if(NOT kind STREQUAL "lib")
      target_include_directories(${host} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# Whether a file includes a Qt header itself.
function(pelmora_pch_includes_qt path out)
  set(hits "")
  if(EXISTS ${path})
    file(STRINGS ${path} hits REGEX "^#include <Q")
  endif()
  if(hits)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()


function(pelmora_precompiled_headers)
  # The fuzz build instruments its few targets with flags of their own.
  if(NOT PELMORA_PCH OR PELMORA_FUZZ)
    return()
  endif()
  # clang writes the build folder's absolute paths into a precompiled header, so every object
  # that used one would miss the compiler cache in a clone in another folder (the sanitizer build
  # of a fresh clone then compiled everything again).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(paths_header ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
  pelmora_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} PELMORA_PCH_KIND)
    if(NOT kind)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(paths "")
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\$<")
        get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
        list(APPEND paths ${path})
      endif()
    endforeach()
    # Qt's classes go into the header only for a target with files that include them: Qt's keywords
    # (signals, slots, emit) are macros, which some plain C++ libraries use as names.
    pelmora_pch_links_qt(${target} qt)
    set(qt_headers OFF)
    if(qt)
      foreach(path IN LISTS paths)
        if(path MATCHES "\\.(cpp|cxx|cc)$")
          pelmora_pch_includes_qt(${path} qt_headers)
          if(qt_headers)
            break()
          endif()
        endif()
      endforeach()
    endif()
    pelmora_pch_host(${kind} ${qt} ${qt_headers} host)
    target_precompile_headers(${target} REUSE_FROM ${host})
    # The header's own macros must be the user's too; some libraries' flags add -pthread's.
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    # GCC 12 loses track of the standard library being a system header when it comes from a
    # precompiled one, and then reports its known false buffer warnings in std::string's inlined
    # copies (the same files compile clean without the header). clang's sanitizer build still
    # checks those reads and writes where it runs them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE
        -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    endif()
    # The header is included first or not at all: the test places it holds leave the command line.
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(FIND options ${paths_header} at)
    if(at GREATER 0)
      math(EXPR before "${at} - 1")
      list(REMOVE_AT options ${before} ${at})
      set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
      set(paths_option -include ${paths_header})
    else()
      set(paths_option "")
    endif()
    # Most of moc's files are empty, and reading the header costs about a second.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    foreach(path IN LISTS paths)
      get_source_file_property(header ${path} TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
      if(header OR NOT path MATCHES "\\.(cpp|cxx|cc|c)$")
        continue()
      endif()
      get_source_file_property(own_options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(own_macros ${path} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
      set(skip OFF)
      if(own_options OR own_macros OR path MATCHES "\\.c$")
        set(skip ON)
      endif()
      # GLib's headers name struct members after Qt's keywords.
      if(NOT skip AND EXISTS ${path})
        file(STRINGS ${path} glib REGEX "^#include <(glib|gio/|libsecret/|vips/)")
        if(glib)
          set(skip ON)
        endif()
      endif()
      if(skip)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        if(paths_option)
          set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${paths_option})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
