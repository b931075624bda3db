# Compiler output is cached with ccache when it is installed: a rebuild after a fresh clone or a
# switch of branches then compiles only what changed.
option(VELTRANE_CCACHE "Compile through ccache when it is installed" ON)
if(VELTRANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELTRANE_CCACHE_PROGRAM ccache)
  if(VELTRANE_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${VELTRANE_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VELTRANE_CCACHE_PROGRAM})
  endif()
endif()
