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

# The Windows SDK (scripts/windows-sdk: Qt 6 DLLs, static libcurl and libsodium), when given as
# -DKELTA_WINDOWS_SDK_PREFIX=<folder>: searched like the MinGW tree. Qt's build tools (moc, uic, rcc)
# are the host's Qt of the same version (Debian package qt6-base-dev-tools).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELTA_WINDOWS_SDK_PREFIX)
if(NOT KELTA_WINDOWS_SDK_PREFIX AND DEFINED ENV{KELTA_WINDOWS_SDK_PREFIX})
    set(KELTA_WINDOWS_SDK_PREFIX $ENV{KELTA_WINDOWS_SDK_PREFIX})
endif()

# Libraries and headers only from the MinGW tree (and the SDK); programs (cmake, python) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELTA_MINGW_TRIPLET})
if(KELTA_WINDOWS_SDK_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${KELTA_WINDOWS_SDK_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${KELTA_WINDOWS_SDK_PREFIX})
    set(QT_HOST_PATH /usr CACHE PATH "Host Qt (moc, uic, rcc)")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake files")
    set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the compiler's runtime (libgcc, libstdc++, winpthread) so that they run from
# any folder without the MinGW DLLs beside them. Programs that link the Qt DLLs are the exception:
# Qt's DLLs need the runtime DLLs anyway, and one copy of libstdc++ in a process is safer than two.
# They set the target property KELTA_SHARED_RUNTIME (see the top CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
set(KELTA_MINGW_STATIC_RUNTIME ON)

# Test programs run under Wine when CTest runs them on the build machine.
find_program(KELTA_WINE NAMES wine wine64)
if(KELTA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELTA_WINE})
endif()
