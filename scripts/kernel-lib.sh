# shellcheck shell=bash
# The kernel the module is built for and the guest boots, shared by
# scripts/build kernel and scripts/vm.
#
# Targets: Debian's x86-64 kernels, each named by its headers' meta package.
#   6.1      linux-headers-amd64           (the default, into build-kernel/)
#   6.1-rt   linux-headers-rt-amd64        (PREEMPT_RT)
#   6.12     linux-headers-6.12-amd64
#   6.12-rt  linux-headers-6.12-rt-amd64   (PREEMPT_RT)
kernel_targets=(6.1 6.1-rt 6.12 6.12-rt)

# The headers' meta package of target $1 (default 6.1).
kernel_headers_package()
{
	case ${1:-6.1} in
	6.1) echo linux-headers-amd64 ;;
	6.1-rt) echo linux-headers-rt-amd64 ;;
	6.12) echo linux-headers-6.12-amd64 ;;
	6.12-rt) echo linux-headers-6.12-rt-amd64 ;;
	*)
		echo "unknown kernel target: $1 (one of ${kernel_targets[*]})" >&2
		return 2
		;;
	esac
}

# The module's build folder of target $1: build-kernel/ for the default.
kernel_build_dir()
{
	case ${1:-6.1} in
	6.1) echo build-kernel ;;
	*) echo "build-kernel-$1" ;;
	esac
}

# The version of target $1's kernel, from its installed headers' meta
# package (never the host's running kernel).
kernel_version()
{
	local pkg dep
	pkg=$(kernel_headers_package "${1:-}") || return 2
	dep=$(dpkg-query -W -f='${Depends}' "$pkg" 2>/dev/null) || return 1
	dep=${dep%% *}
	dep=${dep#linux-headers-}
	[ -n "$dep" ] && echo "$dep"
}

# The project's version: CMake's project version in CMakeLists.txt (of the
# project folder, the current one).
project_version()
{
	sed -n 's/^project([^)]* VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt
}

# The Kbuild file of a module build folder: the sources of the project at
# $1 (a path or a make expression) and the project's version $2.
kbuild_file()
{
	# shellcheck disable=SC2016 # make expands $(DHCP_SNP_ROOT)
	printf 'DHCP_SNP_ROOT := %s\nDHCP_SNP_VERSION := %s\ninclude $(DHCP_SNP_ROOT)/platform/kernel/Kbuild\n' "$1" "$2"
}

# KDIR if given, else the installed headers of target $1.
kernel_tree()
{
	if [ -n "${KDIR:-}" ]; then
		echo "$KDIR"
		return
	fi
	local kver
	kver=$(kernel_version "${1:-}") || return 1
	echo "/lib/modules/$kver/build"
}
