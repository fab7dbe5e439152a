# shellcheck shell=bash
# The kernel the module is built for and the guest boots, shared by
# scripts/build kernel and scripts/vm.

# The version of Debian's current amd64 kernel, from the installed
# linux-headers-amd64 (never the host's running kernel).
kernel_version()
{
	local dep
	dep=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 2>/dev/null) || return 1
	dep=${dep%% *}
	dep=${dep#linux-headers-}
	[ -n "$dep" ] && echo "$dep"
}

# KDIR if given, else the installed headers of kernel_version.
kernel_tree()
{
	if [ -n "${KDIR:-}" ]; then
		echo "$KDIR"
		return
	fi
	local kver
	kver=$(kernel_version) || return 1
	echo "/lib/modules/$kver/build"
}
