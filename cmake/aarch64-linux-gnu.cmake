# Cross build for ARM64 Linux (glibc) with Debian's aarch64 cross compiler:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The programs run under qemu-user with the cross C library
# (qemu-aarch64 -L /usr/aarch64-linux-gnu), so CTest runs the suite as it is.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(IMGWATERMARK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${IMGWATERMARK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IMGWATERMARK_CROSS_TRIPLE}-g++)

# Only the cross sysroot is searched for libraries and headers.
set(CMAKE_FIND_ROOT_PATH /usr/${IMGWATERMARK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(IMGWATERMARK_STB_INCLUDE /usr/include/stb CACHE PATH "Directory with the stb headers")

find_program(IMGWATERMARK_QEMU NAMES qemu-aarch64 qemu-aarch64-static PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(IMGWATERMARK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${IMGWATERMARK_QEMU} -L /usr/${IMGWATERMARK_CROSS_TRIPLE})
endif()
