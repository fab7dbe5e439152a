# shellcheck shell=bash
# The kernels the module is built for and the guests that boot them, shared
# by scripts/build kernel, scripts/vm, scripts/mips-kernel and
# scripts/debug-kernel: the targets and their packages, unpacking packages
# and Debian's kernel source, a kernel's configuration set and checked, the
# initramfs, a guest booted with a time limit and its verdict read.
#
# Targets: Debian's x86-64 kernels, each named by its headers' meta package.
#   6.1      linux-headers-amd64           (the default, into build-kernel/)
#   6.1-rt   linux-headers-rt-amd64        (PREEMPT_RT)
#   6.12     linux-headers-6.12-amd64
#   6.12-rt  linux-headers-6.12-rt-amd64   (PREEMPT_RT)
# and Debian's kernels of two other processors (kernel_cross below):
#   arm64    linux-image-arm64 of the arm64 port
#   mipsel   linux-image-4kc-malta of the mipsel port (32-bit little-endian MIPS)
kernel_targets=(6.1 6.1-rt 6.12 6.12-rt arm64 mipsel)

# What a target on another processor is, all in one place: sets kx_arch
# (Debian's architecture), kx_flavour (its kernel flavour), kx_karch
# (Kbuild's ARCH), kx_triple (the cross compilers' prefix, without the
# dash), kx_qemu (the machine), kx_console, kx_memory (MiB) and kx_smp
# (processors at most). Returns 1 for an x86-64 target.
# The module is built against the port's own headers package, the guest's
# programs come from the port's packages (nothing of them is installed on
# the host: an x86-64 host cannot co-install another port's C library of
# a different version, and mipsel lags behind the security updates).
# shellcheck disable=SC2034  # the kx_ variables are for the callers
kernel_cross()
{
	case $1 in
	arm64)
		kx_arch=arm64 kx_flavour=arm64 kx_karch=arm64 kx_triple=aarch64-linux-gnu
		kx_qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57)
		kx_console=ttyAMA0 kx_memory=1024 kx_smp=2
		;;
	mipsel)
		# One processor: the kernel runs SMP on a 34Kf's two threads (MIPS
		# MT), but under TCG the second one's timer starves (RCU stalls).
		# The board's low memory ends at 256 MiB.
		kx_arch=mipsel kx_flavour=4kc-malta kx_karch=mips kx_triple=mipsel-linux-gnu
		kx_qemu=(qemu-system-mipsel -M malta -cpu 24Kf)
		kx_console=ttyS0 kx_memory=256 kx_smp=1
		;;
	*) return 1 ;;
	esac
}

# The headers' meta package of target $1 (default 6.1).
kernel_headers_package()
{
	case ${1:-6.1} in
	6.1) echo linux-headers-amd64 ;;
	6.1-rt) echo linux-headers-rt-amd64 ;;
	6.12) echo linux-headers-6.12-amd64 ;;
	6.12-rt) echo linux-headers-6.12-rt-amd64 ;;
	*)
		if kernel_cross "$1"; then
			echo "linux-headers-$kx_flavour:$kx_arch"
			return
		fi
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
# package (never the host's running kernel); for another processor, from
# the candidate of its port's image meta package.
kernel_version()
{
	local pkg dep
	if kernel_cross "${1:-}"; then
		dep=$(apt-cache depends "linux-image-$kx_flavour:$kx_arch" 2>/dev/null |
			sed -n "s/^ *Depends: linux-image-\(.*\):$kx_arch\$/\1/p" | head -n 1)
		[ -n "$dep" ] && echo "$dep"
		return
	fi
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
	if kernel_cross "${1:-}"; then
		kernel_cross_tree "$1" "$kver"
		return
	fi
	echo "/lib/modules/$kver/build"
}

# A step's line, on standard error: standard output may carry a result
# (scripts/debug-kernel's kernel version).
kernel_say() { printf '== %s\n' "$*" >&2; }

# COMMAND... with its output in file $1; on failure the end of that file on
# standard error.
kernel_logged()
{
	local log=$1
	shift
	"$@" >"$log" 2>&1 || {
		tail -n 30 "$log" >&2
		return 1
	}
}

# kernel_logged with its time said: WHAT LOG COMMAND...
kernel_timed()
{
	local what=$1 log=$2 start=$SECONDS
	shift 2
	kernel_logged "$log" "$@" || {
		echo "$what failed ($log)" >&2
		return 1
	}
	kernel_say "$what: $((SECONDS - start)) s"
}

# PACKAGE... downloaded (apt-get download: nothing is installed) and
# unpacked into folder $1 (as root apt warns that it cannot drop to _apt,
# hence the output kept back).
kernel_unpack()
{
	local dir=$1 deb
	shift
	rm -rf "$dir/dl"
	mkdir -p "$dir/dl"
	(cd "$dir/dl" && apt-get download "$@" >/dev/null 2>&1) || {
		echo "apt-get download $* failed (dpkg --add-architecture, scripts/setup all)" >&2
		return 1
	}
	for deb in "$dir"/dl/*.deb; do dpkg-deb -x "$deb" "$dir"; done
	rm -rf "$dir/dl"
}

# The headers of cross target $1, version $2: its port's headers package and
# the common headers it includes, unpacked once into the target's build
# folder; their scripts/ and tools/ are the host's own linux-kbuild (fixdep,
# modpost, genksyms for x86-64: Debian's headers name it, of the host's
# architecture, for exactly this).
kernel_cross_tree()
{
	local top dir common
	kernel_cross "$1"
	top=$(kernel_build_dir "$1")/headers-$2
	dir=$top/usr/src/linux-headers-$2
	if [ ! -e "$dir/.ready" ]; then
		rm -rf "$top"
		common=$(apt-cache show --no-all-versions "linux-headers-$2:$kx_arch" 2>/dev/null |
			sed -n 's/^Depends: //p' | head -n 1 | tr ',' '\n' |
			sed -n 's/^ *\(linux-headers-[^ ]*-common\) .*/\1/p')
		[ -n "$common" ] || {
			echo "linux-headers-$2:$kx_arch names no common headers (scripts/setup all)" >&2
			return 1
		}
		kernel_unpack "$top" "linux-headers-$2:$kx_arch" "$common" >&2 || return 1
		[ -d /usr/lib/linux-kbuild-6.1 ] || {
			echo "no /usr/lib/linux-kbuild-6.1 (scripts/setup all)" >&2
			return 1
		}
		mkdir -p "$top/usr/lib"
		ln -sfn /usr/lib/linux-kbuild-6.1 "$top/usr/lib/linux-kbuild-6.1"
		sed -i "s|^include /usr/src/|include $PWD/$top/usr/src/|" "$dir/Makefile"
		touch "$dir/.ready"
	fi
	echo "$PWD/$dir"
}

# The programs the guest runs, from the packages of cross target $1's port:
# each package below and what it depends on (of that architecture), unpacked
# into folder $2 once; libmnl-dev too, which the project's own programs
# are built against (cmake/cross-linux-gnu.cmake).
kernel_cross_guest_packages=(busybox-static bash iproute2 dnsmasq-base isc-dhcp-client nftables
	tcpdump util-linux kmod libstdc++6 libmnl-dev)
kernel_cross_userland()
{
	local dir=$2 pkgs
	kernel_cross "$1"
	[ -e "$dir/.ready" ] && return
	rm -rf "$dir"
	mapfile -t pkgs < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
		--no-breaks --no-replaces --no-enhances \
		"${kernel_cross_guest_packages[@]/%/:$kx_arch}" 2>/dev/null | grep "^[a-z0-9].*:$kx_arch\$" | sort -u)
	kernel_unpack "$dir" "${pkgs[@]}" || return 1
	touch "$dir/.ready"
}

# Debian's linux-source-6.1, unpacked once into folder $1, to be configured
# and built into $1/obj: sets kernel_src, kernel_obj and kernel_make (the
# tree's make, with the further make arguments given).
kernel_source_tree()
{
	local top=$1 tarball=/usr/src/linux-source-6.1.tar.xz
	shift
	kernel_src=$top/linux-source-6.1
	kernel_obj=$top/obj
	kernel_make=(make -C "$kernel_src" O="$kernel_obj" "$@" -j "$(nproc)")
	[ -e "$kernel_src/Makefile" ] && return
	[ -e "$tarball" ] || {
		echo "$tarball missing (apt-get install linux-source-6.1)" >&2
		return 2
	}
	kernel_say "unpacking $tarball"
	mkdir -p "$top"
	tar -C "$top" -xf "$tarball"
}

# The source tree's configuration: the make targets before "--" (defconfig
# and its fragments), then the kernel's scripts/config with the arguments
# after it up to the next "--", completed by olddefconfig; fails naming the
# first option after that last "--" which the result has neither built in
# nor as a module (an option the kernel dropped, or one whose dependencies
# are missing, is left out silently by olddefconfig).
kernel_configure()
{
	local targets=() edits=() opt
	while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=("$1") && shift; done
	shift
	while [ $# -gt 0 ] && [ "$1" != -- ]; do edits+=("$1") && shift; done
	shift
	mkdir -p "$kernel_obj"
	"${kernel_make[@]}" "${targets[@]}" >/dev/null
	"$kernel_src/scripts/config" --file "$kernel_obj/.config" "${edits[@]}"
	"${kernel_make[@]}" olddefconfig >/dev/null
	for opt; do
		grep -Eq "^CONFIG_$opt=(y|m)" "$kernel_obj/.config" || {
			echo "the kernel lacks CONFIG_$opt" >&2
			return 1
		}
	done
}

# Folder $1 packed as the gzip-compressed newc archive $2 that the kernel
# takes as its initramfs.
kernel_initramfs()
{
	(cd "$1" && find . | cpio -o -H newc --quiet | gzip -1) >"$2"
}

# A guest booted: QEMU... run for at most SECONDS with no input, its console
# into LOG and, as they come, the console's lines from the one that matches
# FIRST to the one that matches LAST (sed addresses) on standard output.
# Arguments SECONDS LOG FIRST LAST QEMU...; returns QEMU's status (124 when
# the time ran out). A guest without a device to report through says its
# verdict on the console: kernel_console_verdict reads it.
kernel_boot()
{
	local seconds=$1 log=$2 first=$3 last=$4
	shift 4
	timeout --foreground "$seconds" "$@" </dev/null | tee "$log" | sed -un "/$first/,/$last/p"
	return "${PIPESTATUS[0]}"
}

# The last verdict the guest said on its console LOG ($1) in a line
# "PREFIXpass" or "PREFIXfail" (PREFIX: $2): pass, fail, or nothing.
kernel_console_verdict()
{
	grep -a -o "^$2[a-z]*" "$1" | tail -n 1 | sed "s/^$2//"
}
