# Cross toolchain for the 32-bit Windows target (mingw-w64, posix thread model).
# The cross-built dependencies (minizip, libcurl) live in the bootstrap's cache prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triple}-windres)

if(NOT DEFINED QUILLON_MINGW_PREFIX)
  if(DEFINED ENV{MINGW_PREFIX})
    set(QUILLON_MINGW_PREFIX "$ENV{MINGW_PREFIX}")
  elseif(DEFINED ENV{QUILLON_CACHE})
    set(QUILLON_MINGW_PREFIX "$ENV{QUILLON_CACHE}/mingw32")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QUILLON_MINGW_PREFIX "$ENV{XDG_CACHE_HOME}/quillon/mingw32")
  else()
    set(QUILLON_MINGW_PREFIX "$ENV{HOME}/.cache/quillon/mingw32")
  endif()
endif()
set(QUILLON_MINGW_PREFIX "${QUILLON_MINGW_PREFIX}" CACHE PATH "Prefix holding the cross-built dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${QUILLON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static zlib, like everything else linked into the executable.
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained executable: no libstdc++/libgcc/winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine (tests through ctest).
get_filename_component(_scripts "${CMAKE_CURRENT_LIST_DIR}/../scripts" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_scripts}/wine-run")
