# shellcheck shell=bash
# Shared by the in-guest tests and the kernel lab: the lab of lab-lib.sh
# with its router in the guest's own network namespace, where the module
# works (the name of the router namespace is attached to init's namespace),
# and the module loaded with insmod. Sourced inside the guest only.

LAB_ROOT=/
LAB_BIN=/usr/bin
# shellcheck source=../../scripts/lab-lib.sh
source /tests/lab-lib.sh
# shellcheck source=/dev/null
[ -e /tests/expected.env ] && source /tests/expected.env

KL_MODULE=/lib/modules/dhcp_snp.ko
KL_TWIN=/lib/modules/dhcp_snp_twin.ko
KL_PROC=/proc/dhcp_snp
KL_WIRELESS=ra0,ra1

# lab-lib's functions, renamed, so that the guest's versions can wrap them.
eval "$(declare -f lab_netns_add | sed '1s/^lab_netns_add/kl_netns_add_base/')"
eval "$(declare -f lab_cleanup | sed '1s/^lab_cleanup/kl_cleanup_base/')"

lab_netns_add() {
	if [ "$1" != "$LAB_NS_ROUTER" ]; then
		kl_netns_add_base "$1"
		return
	fi
	ip netns attach "$1" 1 || lab_fail "cannot name the guest's namespace $1"
	sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
}

# The bridges stay in the guest's namespace when the others go.
lab_cleanup() {
	local rc=$?
	ip link del br-lan_1 2>/dev/null
	ip link del br-wan 2>/dev/null
	ip netns del "$LAB_NS_ROUTER" 2>/dev/null
	(exit "$rc")
	kl_cleanup_base
}

kl_init() {
	lab_init
	LAB_MNT=$KL_PROC
}

kl_loaded() { grep -q "^$1 " /proc/modules; }

# insmod the module (wireless ports ra0 and ra1 unless told otherwise).
kl_load() {
	insmod "$KL_MODULE" wireless_ports="$KL_WIRELESS" "$@" || lab_fail "insmod $* failed"
}

# rmmod, and the shim's report: nothing left allocated.
kl_unload() {
	local name=${1:-dhcp_snp}
	rmmod "$name" || lab_fail "rmmod $name failed"
	dmesg | tail -n 20 | grep -q "$name: unloaded, 0 allocations left" ||
		lab_fail "$name left allocations: $(dmesg | grep "$name:" | tail -n 3)"
}

# The family's id and the events group's id, as the controller gives them.
kl_family() { genl ctrl get name DHCP_SNP 2>/dev/null; }
kl_family_id() { kl_family | sed -n 's/.*ID: \(0x[0-9a-f]*\).*/\1/p' | head -n 1; }
kl_group_id() { kl_family | sed -n 's/.*ID-\(0x[0-9a-f]*\) *name: events.*/\1/p'; }

# The file names under /proc/dhcp_snp, one line, sorted.
kl_files() { ls "$KL_PROC" 2>/dev/null | sort | tr '\n' ' '; }
KL_FILES="dhcp_snp_arp_check dhcp_snp_del_ipmac dhcp_snp_enable dhcp_snp_escap_time \
dhcp_snp_ip_check dhcp_snp_sercure_intf dhcp_snp_server dhcp_snp_static_ipmac dhcp_snp_table \
dhcp_snp_trust_intf "

# Nothing of the module is left: no files, no family, no hook (no module).
kl_nothing_left() {
	[ ! -e "$KL_PROC" ] || lab_fail "$KL_PROC is still there: $(kl_files)"
	[ -z "$(kl_family)" ] || lab_fail "the family is still registered"
	! kl_loaded dhcp_snp || lab_fail "dhcp_snp is still loaded"
}

# No warning, bug or oops in the kernel log (panic_on_warn stops the guest
# at the first WARN; this catches the rest).
kl_log_clean() {
	if dmesg | grep -E 'WARNING:|BUG:|Oops|general protection|refcount_t|list_(add|del) corruption'; then
		lab_fail "the kernel log has a warning"
	fi
}

# Selftests style: one line per case.
KL_FAILED=0
kl_check() {
	local what=$1
	shift
	if "$@"; then
		printf '  ok: %s\n' "$what"
	else
		printf '  FAILED: %s\n' "$what"
		KL_FAILED=1
	fi
}
