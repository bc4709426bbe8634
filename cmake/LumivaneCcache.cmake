# Compile through ccache when it is installed (LUMIVANE_CCACHE=OFF, or a launcher given on the
# command line, turns this off).
#
# The cache is keyed so that another clone of the repository on the same machine reuses what an
# earlier build compiled: paths under the source root are rewritten to relative ones before
# hashing (base_dir), and the working directory is left out of the hash even though debug
# information records it (hash_dir off: the objects then name the first clone's directory as
# their compilation directory, which only affects where a debugger looks for sources).
# The size cap keeps three build trees (plain, sanitizer, fuzz) of several versions cached.
option(LUMIVANE_CCACHE "Compile through ccache when it is installed" ON)
set(LUMIVANE_CCACHE_MAXSIZE "5G" CACHE STRING "Size cap of the compiler cache")

if(LUMIVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(LUMIVANE_CCACHE_PROGRAM ccache)
    if(LUMIVANE_CCACHE_PROGRAM)
        set(launcher
            ${CMAKE_COMMAND} -E env
            CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
            CCACHE_NOHASHDIR=1
            CCACHE_MAXSIZE=${LUMIVANE_CCACHE_MAXSIZE}
            ${LUMIVANE_CCACHE_PROGRAM})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
        set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        message(STATUS "Compiling through ${LUMIVANE_CCACHE_PROGRAM} (cap ${LUMIVANE_CCACHE_MAXSIZE})")
    endif()
endif()
