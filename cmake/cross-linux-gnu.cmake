# Programs for another processor with Debian's cross compilers: the guest
# side of the kernel lab on arm64 and mipsel (scripts/build arm64|mipsel).
#   DHCP_SNP_CROSS_TRIPLE  the compilers' prefix: aarch64-linux-gnu, mipsel-linux-gnu
#   DHCP_SNP_CROSS_ROOT    that port's packages unpacked (libmnl-dev among
#                          them; scripts/kernel-lib.sh kernel_cross_userland)
# The C library is the cross compiler's own (/usr/TRIPLE).
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${DHCP_SNP_CROSS_TRIPLE}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DHCP_SNP_CROSS_TRIPLE DHCP_SNP_CROSS_ROOT)

set(CMAKE_C_COMPILER ${DHCP_SNP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DHCP_SNP_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${DHCP_SNP_CROSS_TRIPLE} ${DHCP_SNP_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the port's packages, never a host library.
set(ENV{PKG_CONFIG_LIBDIR} ${DHCP_SNP_CROSS_ROOT}/usr/lib/${DHCP_SNP_CROSS_TRIPLE}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${DHCP_SNP_CROSS_ROOT})
