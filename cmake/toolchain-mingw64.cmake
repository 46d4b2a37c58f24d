# Cross-compiles the tree as a 64-bit Windows program with Debian's mingw-w64 (the "posix" thread
# model, so std::thread, std::jthread and std::stop_token work).
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# Libraries come from the prefix scripts/build-windows-deps.sh fills (build/windows/deps by
# default, or PELKO_WINDOWS_DEPS). Nothing from the host's /usr/include or /usr/lib is used.
# Programs are linked fully static (libgcc, libstdc++, winpthread) so an .exe needs no DLL beside
# it, and CTest runs the test programs through Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELKO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELKO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELKO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELKO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PELKO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELKO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependency prefix: an explicit setting, the environment, or the default build folder.
if(NOT PELKO_WINDOWS_DEPS)
  if(DEFINED ENV{PELKO_WINDOWS_DEPS})
    set(PELKO_WINDOWS_DEPS "$ENV{PELKO_WINDOWS_DEPS}")
  else()
    get_filename_component(PELKO_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows/deps" ABSOLUTE)
  endif()
endif()
set(PELKO_WINDOWS_DEPS "${PELKO_WINDOWS_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELKO_WINDOWS_DEPS)

# Search only the Windows sysroot and the dependency prefix for headers, libraries and packages;
# programs (ccache, pkg-config, wine) are the host's.
set(CMAKE_FIND_ROOT_PATH "${PELKO_WINDOWS_DEPS}" /usr/${PELKO_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH "${PELKO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${PELKO_WINDOWS_DEPS}/lib/pkgconfig:${PELKO_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Static runtime: the programs run on a bare Windows (and under Wine) without libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# CTest (and add_test commands) start the Windows programs through Wine. scripts/test-windows.sh
# sets WINEPREFIX and WINEDEBUG around the run.
find_program(PELKO_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(PELKO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PELKO_WINE}")
endif()
