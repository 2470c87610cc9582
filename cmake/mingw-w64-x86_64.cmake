# 64-bit Windows with Debian's mingw-w64 cross compiler, posix thread model
# (the model the prebuilt Qt for Windows was built with: its DLLs and the
# program must share one C++ runtime).
#
# QT_MINGW_PREFIX, as a cache or environment variable, names the folder of the
# Qt built for Windows (bin/, lib/, plugins/). moc, rcc and uic run on the build
# machine: pass -DQT_HOST_PATH=/usr (Debian's Qt of the same version).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TF_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TF_MINGW_TRIPLET}-windres)

if(NOT QT_MINGW_PREFIX AND DEFINED ENV{QT_MINGW_PREFIX})
  set(QT_MINGW_PREFIX "$ENV{QT_MINGW_PREFIX}")
endif()

# Headers, libraries and CMake packages come from the Windows side only; the
# build machine's own are never mixed in. Programs (moc and friends) are the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TF_MINGW_TRIPLET})
if(QT_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QT_MINGW_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${QT_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_compile runs in a project of its own: hand it the Qt folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT_MINGW_PREFIX)
