# SPDX-License-Identifier: MIT
# A compiler cache shared by every build of this project on the machine, whatever folder the
# checkout is in: paths below the checkout are hashed relative to it and the build folder is not
# hashed, so a fresh clone reuses what the working tree compiled. The cache lives where ccache
# keeps it by default ($XDG_CACHE_HOME/ccache, or ~/.cache/ccache), never in the checkout.
option(PELMORA_CCACHE "Compile through ccache when it is installed and its folder can be written" ON)

if(PELMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(PELMORA_CCACHE_PROGRAM ccache)
  if(PELMORA_CCACHE_PROGRAM)
    set(launcher /usr/bin/env
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=true
        # Precompiled headers are cached too; the time macros are not used by this project.
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${PELMORA_CCACHE_PROGRAM})
    # ccache fails the compile when its folder cannot be written: try once, and build uncached
    # rather than not at all.
    set(probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/ccache-probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp "int pelmoraCcacheProbe() { return 0; }\n")
    execute_process(COMMAND ${launcher} ${CMAKE_CXX_COMPILER} -c probe.cpp -o probe.o
                    WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_result
                    OUTPUT_QUIET ERROR_VARIABLE probe_error)
    if(probe_result EQUAL 0)
      set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
      message(STATUS "Compiling through ccache")
    else()
      string(STRIP "${probe_error}" probe_error)
      message(STATUS "Compiling without a cache: ccache cannot be used here (${probe_error})")
    endif()
  else()
    message(STATUS "Compiling without a cache: ccache is not installed")
  endif()
endif()
