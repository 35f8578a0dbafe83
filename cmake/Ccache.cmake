# Compiles through ccache where it is installed, unless a launcher was chosen
# (-DCMAKE_CXX_COMPILER_LAUNCHER=..., or the environment variable of that
# name; an empty one means none). Every tree gets it: the ordinary build, the
# sanitizer trees and the fuzzing tree.
#
# Paths below the source folder are hashed relative to it, and the build
# folder is left out of the hash, so a clone in another folder (CI's) finds
# what a build of the same sources compiled elsewhere. The price: the debug
# information of such an object names the folder it was first compiled in.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${CCACHE_PROGRAM})
endif()
