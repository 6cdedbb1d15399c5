# Cross build for the board: 32-bit ARM (armhf) with Debian's cross compilers
# (crossbuild-essential-armhf) and the armhf multiarch -dev packages. Programs
# built here run on this machine under qemu-arm-static, which CTest uses for
# every test command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# GCC notes on every std::vector of 8-byte elements that their passing changed
# in GCC 7.1; everything here is built with one compiler, so the note is noise.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Headers and libraries of the target only; programs (pkg-config, the shell) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# ARMHF_PKG_CONFIG_DIR holds what scripts/cross_armhf.sh provides itself
# (Connector/C). An environment variable, not the build folder: the file is
# read again for every compiler check, each in a folder of its own.
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{ARMHF_PKG_CONFIG_DIR}:/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The emulator runs the programs with the armhf libraries of the multiarch
# packages (/lib/arm-linux-gnueabihf), loader included: the cross toolchain's
# own libc copy (/usr/arm-linux-gnueabihf) may be another build than those,
# and its loader with their libc crashes in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
