# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, posix thread flavour (std::thread and
# std::mutex need it). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# The static libmpg123 and libout123 that scripts/build-windows-deps builds are found through pkg-config
# in build-windows/deps/ (MUQING_WINDOWS_DEPS names another folder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MUQING_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MUQING_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MUQING_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MUQING_MINGW_HOST}-windres)
set(CMAKE_AR ${MUQING_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MUQING_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT MUQING_WINDOWS_DEPS)
    get_filename_component(MUQING_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
endif()
# Seen again by every try_compile, which knows no cache variables of its own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MUQING_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${MUQING_MINGW_HOST} "${MUQING_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the cross-built .pc files, never the machine's own, and their paths taken as written.
set(ENV{PKG_CONFIG_LIBDIR} "${MUQING_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One .exe that needs no DLL beside it: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
