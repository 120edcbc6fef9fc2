# Cross-building for arm64 with Debian's cross toolchain (crossbuild-essential-arm64)
# and the arm64 libraries installed beside the build root's own (multiarch):
# tools/portable-build.sh --arch arm64 passes it with -DINSTALLER_ARCH=arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Qt's CMake files ask pkg-config for the X and font libraries: arm64's alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
