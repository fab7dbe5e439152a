# Big-endian 32-bit MIPS with Debian's cross compiler (g++-mips-linux-gnu);
# the programs run under qemu-mips-static with the cross C library as root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)

set(DHCP_SNP_MIPS_SYSROOT /usr/mips-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${DHCP_SNP_MIPS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No host library may be taken for a MIPS one: pkg-config sees only the
# cross root, where neither libfuse3 nor libmnl is packaged.
set(ENV{PKG_CONFIG_LIBDIR} ${DHCP_SNP_MIPS_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${DHCP_SNP_MIPS_SYSROOT})

# Test discovery at build time and ctest run the programs through it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips-static -L ${DHCP_SNP_MIPS_SYSROOT})
