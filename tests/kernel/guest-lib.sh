# shellcheck shell=bash
# Shared by the in-guest tests and the kernel lab: the lab of lab-lib.sh
# with its router in the guest's own network namespace, where the module
# works (the name of the router namespace is attached to init's namespace),
# and the module loaded with insmod. Sourced inside the guest only.

# Read by lab-lib.sh and the test files that source this one.
# shellcheck disable=SC2034
LAB_ROOT=/ LAB_BIN=/usr/bin
# shellcheck source=/dev/null
source /tests/lab-lib.sh
# shellcheck source=/dev/null
[ -e /tests/expected.env ] && source /tests/expected.env

KL_MODULE=/lib/modules/dhcp_snp.ko
# shellcheck disable=SC2034
KL_TWIN=/lib/modules/dhcp_snp_twin.ko
KL_PROC=/proc/dhcp_snp
KL_WIRELESS=ra0,ra1
# shellcheck disable=SC2034 # a third client's, read by the test files
KL_MAC_C2=02:c2:00:00:00:12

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

# The bridges and the router's ends of the veth pairs stay in the guest's
# namespace when the others go: each is deleted here, the pairs too (a
# namespace that goes frees its end later, from a work queue, so the next
# case could still find the old port under its name).
lab_cleanup() {
	local rc=$? port
	ip link del br-lan_1 2>/dev/null
	ip link del br-wan 2>/dev/null
	for port in $(ip -o link show type veth 2>/dev/null | awk -F': ' '{sub(/@.*/, "", $2); print $2}'); do
		ip link del "$port" 2>/dev/null
	done
	ip netns del "$LAB_NS_ROUTER" 2>/dev/null
	(exit "$rc")
	kl_cleanup_base
}

kl_init() {
	lab_init
	# shellcheck disable=SC2034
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
kl_files() {
	local f
	for f in "$KL_PROC"/*; do
		[ -e "$f" ] && printf '%s\n' "${f##*/}"
	done | sort | tr '\n' ' '
}
# shellcheck disable=SC2034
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

# Standard input indented under a case's line.
kl_indent() { sed 's/^/  /'; }

# A listener of the module's events (dhcp-snp-events listen ARGS, over
# generic netlink) into $LAB_TMP/NAME.out, started once its socket has joined.
kl_start_listener() {
	local name=$1
	shift
	LAB_SPLIT=1 lab_spawn "$name" dhcp-snp-events listen "$@"
	lab_wait kl_listening "$LAB_LAST_PID" || lab_fail "dhcp-snp-events listen did not start"
}

# A generic netlink socket of process PID that has joined a group.
kl_listening() {
	local inodes
	kill -0 "$1" 2>/dev/null || return 2
	inodes=$(for fd in "/proc/$1/fd"/*; do readlink "$fd"; done 2>/dev/null |
		sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
	awk -v inodes=" $inodes" '$2 == 16 && $4 != "00000000" && index(inodes, " " $NF " ") {found = 1}
		END {exit !found}' /proc/net/netlink
}

# The lab's topology with the module loaded, a listener from the start, and
# the leases of kl_leases.
kl_lab_with_leases() {
	lab_topology
	kl_load "$@"
	kl_start_listener events --raw
	# shellcheck disable=SC2034
	KL_LISTENER=$LAB_LAST_PID
	kl_leases
}

# kl_lab_with_leases (the module loaded with ARGS) with every check on and
# both clients configured with their leases' addresses, which it sets in
# KL_C0_IP and KL_C1_IP: the start of the tests in which the clients go on
# talking.
kl_lab_configured() {
	kl_lab_with_leases "$@"
	kl_checks_on
	lab_configure "$LAB_NS_C0" "$LAB_MAC_C0"
	lab_configure "$LAB_NS_C1" "$LAB_MAC_C1"
	KL_C0_IP=$(lab_lease_ip "$LAB_MAC_C0")
	KL_C1_IP=$(lab_lease_ip "$LAB_MAC_C1")
}

# The lab's topology and servers with traffic through the bridge, its
# senders' pids in KL_TRAFFIC: c0 (with a lease) pings the router, c1 sends
# DHCP discovers and ARP requests, for as long as they are let run.
kl_lab_with_traffic() {
	lab_topology
	lab_start_servers
	lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc
	lab_configure "$LAB_NS_C0" "$LAB_MAC_C0"
	KL_TRAFFIC=()
	lab_spawn ping lab_in "$LAB_NS_C0" busybox ping -i 0.05 "$LAB_LAN_NET.1"
	KL_TRAFFIC+=("$LAB_LAST_PID")
	lab_spawn inject sh -c "while :; do nsenter --net=/run/netns/$LAB_NS_C1 dhcp-snp-inject --count 50 dhcp eth0 \
		src=$LAB_MAC_C1 chaddr=$LAB_MAC_C1 type=1 hostname=cycler; \
		nsenter --net=/run/netns/$LAB_NS_C1 dhcp-snp-inject --count 50 arp eth0 \
		sha=$LAB_MAC_C1 spa=$LAB_LAN_NET.9 tpa=$LAB_LAN_NET.1; done"
	KL_TRAFFIC+=("$LAB_LAST_PID")
}

# Both servers (the LAN one's pid in KL_LAN_SERVER), the router's uplink
# client, both clients with their leases, and every lease a binding.
kl_leases() {
	lab_dnsmasq dnsmasq-lan "$LAB_NS_SERVER" "$LAB_LAN_NET.100,$LAB_LAN_NET.150" "$LAB_LAN_LEASE"
	# shellcheck disable=SC2034
	KL_LAN_SERVER=$LAB_LAST_PID
	lab_dnsmasq dnsmasq-wan "$LAB_NS_WAN" "$LAB_WAN_NET.100,$LAB_WAN_NET.150" "$LAB_WAN_LEASE"
	lab_wan_client
	lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc
	lab_dhclient "$LAB_NS_C1" phone c1-id lab-dhclient
	lab_wait lab_all_bound || lab_fail "the leases did not all become bindings: $(lab_read dhcp_snp_table)"
}

# The checks on: the LAN server trusted on br-lan_1, br-lan_1 secure, the ARP
# and IP checks on, no escape time.
kl_checks_on() {
	lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
	lab_write dhcp_snp_sercure_intf br-lan_1
	lab_write dhcp_snp_arp_check 1
	lab_write dhcp_snp_ip_check 1
	lab_write dhcp_snp_escap_time 0
}

# The rogue's namespace behind a new wired port eth2 of br-lan_1, with the
# rogue's MAC and address .254.
kl_rogue_port() {
	lab_netns_add "$LAB_TAG-rogue"
	lab_port eth2 "$LAB_TAG-rogue" "$LAB_MAC_ROGUE"
	ip link set eth2 master br-lan_1
	ip link set eth2 up
	ip -n "$LAB_TAG-rogue" addr add "$LAB_LAN_NET.254/24" dev eth0
}

# A client namespace NS behind a new wireless port PORT of br-lan_1 (named in
# KL_WIRELESS before the load), with hardware address MAC.
kl_client_port() {
	local ns=$1 port=$2 mac=$3
	lab_netns_add "$ns"
	lab_port "$port" "$ns" "$mac"
	ip link set "$port" master br-lan_1
	ip link set "$port" up
}

kl_router_mac() { ip -br link show br-lan_1 | awk '{print $3}'; }

# Frames of MAC that reach namespace NS, counted by tcpdump from the start.
kl_capture() {
	local ns=$1 name=$2
	shift 2
	lab_spawn "$name" lab_in "$ns" tcpdump -Z root -i eth0 -nn -l -p "$@"
	lab_wait kl_listening_on "$LAB_TMP/$name.log" || lab_fail "tcpdump did not start in $ns"
}
# tcpdump's "listening on" in LOG; the log may not be there yet, as the
# background shell that writes it may not have opened it.
kl_listening_on() { grep -q 'listening on' "$1" 2>/dev/null || return 1; }
kl_captured() { grep -c -v -e 'listening on' -e '^tcpdump:' -e 'packets' -e '^$' "$LAB_TMP/$1.log"; }

# Every readable file read whole (dhcp_snp_del_ipmac is write only).
kl_read_all() {
	local f
	for f in "$KL_PROC"/*; do
		[ "${f##*/}" = dhcp_snp_del_ipmac ] && continue
		cat "$f" >/dev/null || return 1
	done
}

# Replies to 3 pings from NS to the router (from ADDRESS when given).
kl_pings() {
	local ns=$1
	shift
	lab_in "$ns" busybox ping -c 3 -i 0.2 -W 1 "$@" "$LAB_LAN_NET.1" 2>/dev/null |
		sed -n 's/.* \([0-9]*\) packets received.*/\1/p'
}

# The kernel patches its bridge receive code (a static branch) whenever the
# number of bridge pre-routing hooks goes from 0 to 1 or back, so while the
# module's hook is the only one every write of dhcp_snp_enable and every
# load and unload rewrites kernel text. Under QEMU's TCG on two processors
# that rewriting, done hundreds of times a second by the stress and race
# tests, ends runs with an int3 trap in br_handle_frame (two of four
# 50-cycle race runs, and once in the stress test pinned to two host
# processors; never on the debug kernel, never without the togglers): a fault
# of the emulated text patching or of the kernel's, not of the module, whose
# registrations are what those tests are about. So by default the suite
# keeps an idle nftables bridge chain (accept, nothing matched) that holds
# the branch on (KL_HOOK_KEY=hold); VM_HOOK_KEY=flip scripts/vm test runs
# with the module's hook alone, as on a router without other bridge hooks.
KL_HOOK_KEY=${KL_HOOK_KEY:-hold}
kl_hold_hook_key() {
	local m name
	[ "$KL_HOOK_KEY" = flip ] && return 0
	for m in /lib/modules/bench/*.ko; do
		[ -e "$m" ] || continue
		name=$(basename "$m" .ko)
		name=${name#*-}
		grep -q "^${name//-/_} " /proc/modules || insmod "$m" || lab_fail "cannot load $m"
	done
	if ! nft add table bridge dsnp_hook_hold ||
		! nft add chain bridge dsnp_hook_hold pre '{ type filter hook prerouting priority -300; policy accept; }'; then
		lab_fail "cannot add the idle bridge chain"
	fi
}
