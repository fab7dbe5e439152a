# shellcheck shell=bash
# Frames whose headers lie in the socket buffer's pages, not its linear
# part: with a 9000-byte MTU, AF_PACKET puts only the Ethernet header of a
# frame above a page in the linear part, and the stack builds large pings
# from pages as well. The module reads them through skb_header_pointer: a
# large spoofed ping and a large rogue offer are dropped, while a large
# honest ping and the trusted server's large offer pass.

# Hex of a DHCP offer of LEN bytes from MAC to c0: Ethernet, IPv4, UDP from
# 67 to 68, the BOOTREPLY, the options (53 = 2, 54 = 192.168.1.254), padding.
kl_big_offer() {
	local mac=$1 len=$2 ip_len udp_len
	ip_len=$((len - 14))
	udp_len=$((ip_len - 20))
	printf '%s%s0800' "${LAB_MAC_C0//:/}" "${mac//:/}"
	printf '4500%04x00010000401100' "$ip_len" && printf '00c0a801feffffffff'
	printf '00430044%04x0000' "$udp_len"
	printf '02010600000016ef0000000000000000c0a801420000000000000000'
	printf '%s' "${LAB_MAC_C0//:/}" && printf '%0*d' $((2 * (236 - 34))) 0
	printf '638253633501023604c0a801feff'
	printf '%0*d\n' $((2 * (udp_len - 8 - 236 - 14))) 0
}

test_nonlinear() {
	local dev c1_ip
	kl_lab_with_leases
	for dev in eth1 ra0 ra1; do
		ip link set "$dev" mtu 9000
	done
	for ns in "$LAB_NS_SERVER" "$LAB_NS_C0" "$LAB_NS_C1"; do
		ip -n "$ns" link set eth0 mtu 9000
	done
	ip link set br-lan_1 mtu 9000
	kl_checks_on
	lab_configure "$LAB_NS_C1" "$LAB_MAC_C1"
	c1_ip=$(lab_lease_ip "$LAB_MAC_C1")
	lab_in "$LAB_NS_C1" ip addr add "$LAB_LAN_NET.201/24" dev eth0
	lab_in "$LAB_NS_C1" ip neigh replace "$LAB_LAN_NET.1" lladdr "$(kl_router_mac)" dev eth0 nud permanent
	lab_check "c1's 6000-byte pings from its own address are answered" \
		[ "$(kl_pings "$LAB_NS_C1" -s 6000 -I "$c1_ip")" = 3 ]
	lab_check "c1's 6000-byte pings from $LAB_LAN_NET.201 are dropped" \
		[ "$(kl_pings "$LAB_NS_C1" -s 6000 -I "$LAB_LAN_NET.201")" = 0 ]
	kl_capture "$LAB_NS_C0" c0-rogue ether src "$LAB_MAC_ROGUE" and greater 4000
	kl_capture "$LAB_NS_C0" c0-trusted ether src "$LAB_MAC_LAN_SERVER" and greater 4000
	# The rogue's first: once the trusted server's have arrived, any of the
	# rogue's that passed would have too.
	lab_in "$LAB_NS_C1" dhcp-snp-inject --count 2 frame eth0 "$(kl_big_offer "$LAB_MAC_ROGUE" 4400)"
	# The trusted server's from its own port: from c1's secure port a server
	# reply from an unbound source is dropped by the IP check.
	lab_in "$LAB_NS_SERVER" dhcp-snp-inject --count 2 frame eth0 "$(kl_big_offer "$LAB_MAC_LAN_SERVER" 4400)"
	lab_wait sh -c "[ \$(grep -c -v -e 'listening on' -e '^tcpdump:' $LAB_TMP/c0-trusted.log) -ge 2 ]"
	lab_check "the trusted server's 4400-byte offers reach c0" [ "$(kl_captured c0-trusted)" -eq 2 ]
	lab_check "the rogue's do not" [ "$(kl_captured c0-rogue)" -eq 0 ]
	kl_unload
	return "$LAB_FAILED"
}
