# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (package g++-mingw-w64-x86-64-posix:
# the "posix" flavour has std::thread and std::mutex, which the tone player needs).
#   cmake -S . -B /tmp/build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELTA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELTA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELTA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELTA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KELTA_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KELTA_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers only from the MinGW tree; programs (cmake, python) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the compiler's runtime (libgcc, libstdc++, winpthread) so that they run from
# any folder without the MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine when CTest runs them on the build machine.
find_program(KELTA_WINE NAMES wine wine64)
if(KELTA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELTA_WINE})
endif()
