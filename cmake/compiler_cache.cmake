# Compiler output is cached with ccache when it is installed: a rebuild after a fresh clone or a
# switch of branches then compiles only what changed. Paths under the source folder are hashed
# relative to it, so clones in other folders share the cache.
option(VELTRANE_CCACHE "Compile through ccache when it is installed" ON)
if(VELTRANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELTRANE_CCACHE_PROGRAM ccache)
  if(VELTRANE_CCACHE_PROGRAM)
    set(launcher ${VELTRANE_CCACHE_PROGRAM})
    if(NOT DEFINED ENV{CCACHE_BASEDIR})
      set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${launcher})
    endif()
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
