# shellcheck shell=bash
# Enforcement on a real bridge, where a refused frame is dropped: a rogue
# server's offers never reach the client, a spoofing client's ARP and IPv4
# from a foreign address never reach the router, while honest traffic does;
# the escape time suspends it all; a static binding admits a host without a
# lease; fragmented and other-port rogue replies are dropped too.

KL_MAC_ROGUE2=02:66:00:00:00:67

# A rogue DHCP server behind the wired port eth2 of br-lan_1.
kl_rogue_server() {
	kl_rogue_port
	lab_dnsmasq dnsmasq-rogue "$LAB_TAG-rogue" "$LAB_LAN_NET.200,$LAB_LAN_NET.210" 600
}

test_rogue_server() {
	local ip
	kl_lab_with_leases
	kl_rogue_server
	# The trust written once eth2 is a port: a write covers the ports it finds.
	kl_checks_on
	kl_capture "$LAB_NS_C0" c0-rogue ether src "$LAB_MAC_ROGUE" and udp dst port 68
	# The trusted server away: only the rogue answers, and nothing reaches c0.
	kill "$KL_LAN_SERVER"
	wait "$KL_LAN_SERVER" 2>/dev/null
	if lab_in "$LAB_NS_C0" busybox udhcpc -i eth0 -n -q -t 3 -T 1 -s /bin/true >/dev/null 2>&1; then
		lab_check "no lease while only the rogue answers" false
	else
		lab_check "no lease while only the rogue answers" true
	fi
	lab_check "the rogue sent offers" grep -q 'DHCPOFFER' "$LAB_TMP/dnsmasq-rogue.log"
	lab_check "none of them reached c0" [ "$(kl_captured c0-rogue)" -eq 0 ]
	# The trusted server back: c0 gets its lease from it.
	lab_dnsmasq dnsmasq-lan "$LAB_NS_SERVER" "$LAB_LAN_NET.100,$LAB_LAN_NET.150" "$LAB_LAN_LEASE"
	lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc
	ip=$(sed -n 's/.*lease of \([0-9.]*\) obtained.*/\1/p' "$LAB_TMP/udhcpc-$LAB_NS_C0.log" | tail -n 1)
	echo "  c0 got $ip"
	lab_check "c0's lease is the trusted server's" [ "$ip" = "$(lab_lease_ip "$LAB_MAC_C0")" ]
	lab_check "still nothing of the rogue reached c0" [ "$(kl_captured c0-rogue)" -eq 0 ]
	lab_check "the rogue leased nothing" [ ! -s "$LAB_TMP/dnsmasq-rogue.leases" ]
	kl_unload
	return "$LAB_FAILED"
}

# ARP from a foreign address (arping) and IPv4 from one (ping with the
# router's address resolved by hand) on the secure port ra1.
kl_spoof_arp() {
	lab_in "$LAB_NS_C1" ip neigh flush dev eth0
	lab_in "$LAB_NS_C1" busybox arping -c 2 -w 2 -I eth0 -s "$1" "$LAB_LAN_NET.1" 2>/dev/null |
		sed -n 's/^Received \([0-9]*\) respon.*/\1/p'
}
kl_spoof_ip() {
	lab_in "$LAB_NS_C1" ip neigh replace "$LAB_LAN_NET.1" lladdr "$(kl_router_mac)" dev eth0 nud permanent
	kl_pings "$LAB_NS_C1" -I "$1"
}

test_spoofing_client() {
	local c1_ip
	kl_lab_configured
	c1_ip=$KL_C1_IP
	lab_in "$LAB_NS_C1" ip addr add "$LAB_LAN_NET.201/24" dev eth0
	lab_check "c0's pings are answered" [ "$(kl_pings "$LAB_NS_C0")" = 3 ]
	lab_check "c1's ARP with its own address is answered" [ "$(kl_spoof_arp "$c1_ip")" = 2 ]
	lab_check "c1's ARP from $LAB_LAN_NET.201 is dropped" [ "$(kl_spoof_arp "$LAB_LAN_NET.201")" = 0 ]
	lab_check "c1's pings from its own address are answered" [ "$(kl_spoof_ip "$c1_ip")" = 3 ]
	lab_check "c1's pings from $LAB_LAN_NET.201 are dropped" [ "$(kl_spoof_ip "$LAB_LAN_NET.201")" = 0 ]
	# The escape time: while it runs nothing is enforced; 0 ends it again.
	lab_write dhcp_snp_escap_time 1
	lab_check "within an escape time the spoofed pings pass" [ "$(kl_spoof_ip "$LAB_LAN_NET.201")" = 3 ]
	lab_check "within an escape time the spoofed ARP passes" [ "$(kl_spoof_arp "$LAB_LAN_NET.201")" = 2 ]
	lab_write dhcp_snp_escap_time 0
	lab_check "escape time 0: dropped again" [ "$(kl_spoof_ip "$LAB_LAN_NET.201")" = 0 ]
	# The checks' own switches.
	lab_write dhcp_snp_ip_check 0
	lab_check "IP check off: the spoofed pings pass" [ "$(kl_spoof_ip "$LAB_LAN_NET.201")" = 3 ]
	lab_write dhcp_snp_ip_check 1
	kl_unload
	lab_check "module unloaded: the spoofed pings pass" [ "$(kl_spoof_ip "$LAB_LAN_NET.201")" = 3 ]
	return "$LAB_FAILED"
}

# A host without a lease behind the wireless port ra2: refused until a static
# binding names it, refused again once the binding is deleted.
test_static_binding() {
	local ns=$LAB_TAG-c2
	# shellcheck disable=SC2034 # read by kl_load
	KL_WIRELESS=ra0,ra1,ra2
	kl_lab_with_leases
	kl_client_port "$ns" ra2 "$KL_MAC_C2"
	ip -n "$ns" addr add "$LAB_LAN_NET.50/24" dev eth0
	# The secure bridge written after ra2 joined, so that it covers ra2.
	kl_checks_on
	lab_check "c2 without a binding is refused" [ "$(kl_pings "$ns")" = 0 ]
	lab_write dhcp_snp_static_ipmac "$KL_MAC_C2 $LAB_LAN_NET.50"
	lab_check "the static binding is listed" grep -q "^$KL_MAC_C2 .*static" "$KL_PROC/dhcp_snp_table"
	lab_check "c2 with a static binding is answered" [ "$(kl_pings "$ns")" = 3 ]
	lab_write dhcp_snp_del_ipmac "-s $KL_MAC_C2"
	lab_check "the binding deleted: refused again" [ "$(kl_pings "$ns")" = 0 ]
	kl_unload
	return "$LAB_FAILED"
}

# Hex of a frame from MAC to c0: Ethernet, IPv4 (its flags and offset word
# FRAG) of 56 bytes, UDP from SPORT to 68 claiming a 288-byte datagram, then
# the first 28 bytes of a BOOTREPLY offering .66.
kl_reply_frame() {
	local mac=$1 frag=$2 sport=$3
	printf '%s%s0800' "${LAB_MAC_C0//:/}" "${mac//:/}"
	printf '45000038' && printf '0001%04x' "$frag" && printf '40110000c0a801feffffffff'
	printf '%04x00440120' "$sport" && printf '0000'
	printf '020106000000162e0000000000000000c0a801420000000000000000\n'
}

# Server replies that DHCP handling cannot judge whole, from the rogue and,
# for comparison, from the trusted server's MAC, sent to c0 from the wired
# port eth2 (no IP check there: only the trusted-server check judges them).
kl_replies_from() {
	local mac=$1
	lab_in "$LAB_TAG-rogue" dhcp-snp-inject --count 3 frame eth0 "$(kl_reply_frame "$mac" 0x2000 67)"
	lab_in "$LAB_TAG-rogue" dhcp-snp-inject --count 3 dhcp eth0 src="$mac" dst="$LAB_MAC_C0" \
		chaddr="$LAB_MAC_C0" yiaddr="$LAB_LAN_NET.66" sip="$LAB_LAN_NET.254" sport=6767 type=2 \
		server_id="$LAB_LAN_NET.254" mask=255.255.255.0 lease=600
}

test_rogue_replies() {
	kl_lab_with_leases
	kl_rogue_port
	kl_checks_on
	kl_capture "$LAB_NS_C0" c0-rogue ether src "$KL_MAC_ROGUE2"
	kl_capture "$LAB_NS_C0" c0-trusted ether src "$LAB_MAC_LAN_SERVER" and \
		'(' 'ip[6:2] != 0' or udp src port 6767 ')'
	# The first fragment of an offer (more fragments, offset 0) and an
	# offer from port 6767: judged as server replies by their source.
	kl_replies_from "$KL_MAC_ROGUE2"
	kl_replies_from "$LAB_MAC_LAN_SERVER"
	lab_wait sh -c "[ \$(grep -c -v -e 'listening on' -e '^tcpdump:' $LAB_TMP/c0-trusted.log) -ge 6 ]"
	lab_check "the trusted server's fragments and other-port replies reach c0" \
		[ "$(kl_captured c0-trusted)" -eq 6 ]
	lab_check "the rogue's do not" [ "$(kl_captured c0-rogue)" -eq 0 ]
	kl_unload
	return "$LAB_FAILED"
}
