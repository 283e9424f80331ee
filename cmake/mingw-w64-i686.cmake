# Cross build for 32-bit Windows (x86) with Debian's MinGW-w64 i686 compilers:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The programs run under 32-bit Wine (Debian's wine32, from the i386
# architecture).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(IMGWATERMARK_MINGW_TRIPLE i686-w64-mingw32)

# Floats and doubles in SSE2 registers, as on x86-64: the x87 unit's extended
# precision would round differently and change pixels. 32-bit Windows
# promises a function only a 4-byte aligned stack (MSVC-built hosts and .NET
# call the exports so), where GCC's vector code wants 16 bytes:
# -mstackrealign makes every function that keeps vector values on the stack
# align its own frame. (It is named here rather than left to the compiler's
# defaults.) stb_image's SSE2 kernels rely on it too (STBI_MINGW_ENABLE_SSE2,
# set in CMakeLists.txt).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
