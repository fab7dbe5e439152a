#!/usr/bin/env bash
# With a trusted server, secure ports, the ARP and IP checks and an escape
# time of 0, the spoofed ARP and IPv4 frames and a rogue server's offers and
# acknowledgements are counted as dropped on their port, the honest clients'
# frames and the trusted server's replies as accepted.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_lab_with_leases

lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
lab_write dhcp_snp_sercure_intf br-lan_1
lab_write dhcp_snp_arp_check 1
lab_write dhcp_snp_ip_check 1
lab_write dhcp_snp_escap_time 0
lab_configure "$LAB_NS_C0" "$LAB_MAC_C0"
lab_configure "$LAB_NS_C1" "$LAB_MAC_C1"
c0_ip=$(lab_lease_ip "$LAB_MAC_C0")
c1_ip=$(lab_lease_ip "$LAB_MAC_C1")
router_mac=$(ip -n "$LAB_NS_ROUTER" -br link show br-lan_1 | awk '{print $3}')
inject() { lab_in "$LAB_NS_C1" "$LAB_BIN/dhcp-snp-inject" "$@"; }

count() { lab_verdicts | lab_count "$1" "$2"; }
reached() { [ "$(count "$1" "$2")" -ge "$3" ]; }

# Runs a step and checks the counts of DEV: dropped grows by exactly DROP,
# accepted by at least ACC (real clients may add a frame or two, such as an
# ARP reply).
step() {
	local what=$1 dev=$2 acc=$3 drop=$4 a0 d0 a1 d1
	shift 4
	a0=$(count "$dev" accepted)
	d0=$(count "$dev" dropped)
	"$@" || lab_fail "$what: the step failed"
	lab_wait reached "$dev" dropped $((d0 + drop)) || lab_fail "$what: fewer than $drop dropped on $dev"
	lab_wait reached "$dev" accepted $((a0 + acc)) || lab_fail "$what: fewer than $acc accepted on $dev"
	a1=$(count "$dev" accepted)
	d1=$(count "$dev" dropped)
	lab_expect_eq "$what: dropped on $dev" $((d1 - d0)) "$drop"
	echo "$what: $dev accepted +$((a1 - a0)) dropped +$((d1 - d0))"
}

ping_router() { lab_in "$1" busybox ping -c 3 -i 0.2 -W 2 "$LAB_LAN_NET.1" >/dev/null; }
# An ARP request and ICMP echo requests: 1 + 3 frames at least.
step "c0 pings the router" ra0 4 0 ping_router "$LAB_NS_C0"
step "c1 pings the router" ra1 4 0 ping_router "$LAB_NS_C1"
own_address() {
	inject --count 5 arp eth0 sha="$LAB_MAC_C1" spa="$c1_ip" tpa="$LAB_LAN_NET.1" &&
		inject --count 5 ipv4 eth0 src="$LAB_MAC_C1" dst="$router_mac" sip="$c1_ip" dip="$LAB_LAN_NET.1"
}
step "c1 sends frames with its own address" ra1 10 0 own_address
step "spoofed ARP requests" ra1 0 5 \
	inject --count 5 arp eth0 sha="$LAB_MAC_C1" spa="$LAB_LAN_NET.200" tpa="$LAB_LAN_NET.1"
step "ARP requests with c0's address from c1" ra1 0 5 \
	inject --count 5 arp eth0 sha="$LAB_MAC_C1" spa="$c0_ip" tpa="$LAB_LAN_NET.1"
step "spoofed IPv4" ra1 0 5 \
	inject --count 5 ipv4 eth0 src="$LAB_MAC_C1" dst="$router_mac" sip="$LAB_LAN_NET.201" dip="$LAB_LAN_NET.1"
step "rogue offers" ra1 0 5 \
	inject --count 5 dhcp eth0 src="$LAB_MAC_ROGUE" chaddr="$LAB_MAC_C0" yiaddr="$LAB_LAN_NET.66" \
	sip="$LAB_LAN_NET.254" type=2 server_id="$LAB_LAN_NET.254" mask=255.255.255.0 lease=600
step "rogue acknowledgements" ra1 0 5 \
	inject --count 5 dhcp eth0 src="$LAB_MAC_ROGUE" chaddr="$LAB_MAC_C0" yiaddr="$LAB_LAN_NET.66" \
	sip="$LAB_LAN_NET.254" type=5 server_id="$LAB_LAN_NET.254" mask=255.255.255.0 lease=600
# The trusted server's offer and acknowledgement to c0 enter on eth1.
step "c0 asks the trusted server again" eth1 2 0 lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc

# The rogue server was learned nowhere and c0 keeps its address.
lab_read dhcp_snp_server | grep -q "$LAB_MAC_ROGUE" && lab_fail "the rogue server was learned"
lab_expect_eq "c0's binding" "$(it_table_rows | awk -v m="$LAB_MAC_C0" '$1 == m {print $2}')" "$c0_ip"
echo "PASS"
