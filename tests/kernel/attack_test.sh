# shellcheck shell=bash
# Attacks on the policy through the real bridge, each beside the same frames
# doing their harm where nothing stops them: a rogue server whose replies
# carry a pad byte before the message type, forged ARP replies poisoning the
# router's and a neighbour's cache, a forged DHCPRELEASE from another port,
# and a burst of DISCOVERs from invented hardware addresses before a new
# client comes.

# shellcheck source=/dev/null
source /tests/dhcp-frame.sh

# The padding rogue server (pad-server.sh) behind the wired port eth2,
# offering ADDRESS; its answers in $LAB_TMP/pad-server.out.
kl_pad_server() {
	kl_rogue_port
	LAB_SPLIT=1 lab_spawn pad-server lab_in "$LAB_TAG-rogue" bash /tests/pad-server.sh eth0 \
		"$LAB_MAC_ROGUE" "$LAB_LAN_NET.254" "$1"
	lab_wait kl_listening_on "$LAB_TMP/pad-server.log" || lab_fail "pad-server.sh did not start"
}
kl_pad_answers() { grep -c "^$1 " "$LAB_TMP/pad-server.out"; }
# An OFFER to MAC after the first N answers.
kl_pad_offered() { tail -n +"$(($1 + 1))" "$LAB_TMP/pad-server.out" | grep -q "^OFFER .*chaddr=$2"; }

# The address of a lease that udhcpc in NS takes within 3 tries, or nothing.
kl_udhcpc_lease() {
	lab_in "$1" busybox udhcpc -i eth0 -n -q -t 3 -T 1 -s /bin/true 2>&1 |
		sed -n 's/.*lease of \([0-9.]*\) obtained.*/\1/p'
}

# The address of a lease that dhclient in NS takes within 4 s (lease file
# NAME, a new one each time), or nothing; dhclient is stopped again.
kl_dhclient_lease() {
	local ns=$1 name=$2
	printf 'timeout 4;\ninitial-interval 1;\n' >"$LAB_TMP/dhclient-$name.conf"
	# shellcheck disable=SC2046
	lab_in "$ns" dhclient -1 $(lab_dhclient_files "$name") eth0 >/dev/null 2>&1 || return 0
	kill "$(cat "$LAB_TMP/dhclient-$name.pid")" 2>/dev/null
	sed -n 's/^ *fixed-address \([0-9.]*\);/\1/p' "$LAB_TMP/dhclient-$name.leases" | tail -n 1
}

test_pad_offer() {
	local rogue_ip=$LAB_LAN_NET.200 c0_ip c1_ip answered
	lab_topology
	kl_load
	kl_pad_server "$rogue_ip"
	# No trusted server yet: both clients step over the pad and take the
	# rogue's lease, so its replies are ones a client accepts.
	lab_check "without a trusted server udhcpc takes the padded lease" \
		[ "$(kl_udhcpc_lease "$LAB_NS_C0")" = "$rogue_ip" ]
	lab_check "without a trusted server dhclient takes the padded lease" \
		[ "$(kl_dhclient_lease "$LAB_NS_C1" c1-free)" = "$rogue_ip" ]
	# The LAN server trusted (not running: the rogue is the only one to
	# answer), the start-up's escape time over.
	lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
	lab_write dhcp_snp_escap_time 0
	kl_capture "$LAB_NS_C0" c0-rogue ether src "$LAB_MAC_ROGUE" and udp dst port 68
	kl_capture "$LAB_NS_C1" c1-rogue ether src "$LAB_MAC_ROGUE" and udp dst port 68
	answered=$(wc -l <"$LAB_TMP/pad-server.out")
	kl_dhclient_lease "$LAB_NS_C1" c1-trusted >"$LAB_TMP/c1-trusted.lease" &
	c0_ip=$(kl_udhcpc_lease "$LAB_NS_C0")
	wait $!
	c1_ip=$(cat "$LAB_TMP/c1-trusted.lease")
	lab_check "with a trusted server udhcpc gets no lease" [ -z "$c0_ip" ]
	lab_check "with a trusted server dhclient gets no lease" [ -z "$c1_ip" ]
	echo "  the rogue answered: $(kl_pad_answers OFFER) offers, $(kl_pad_answers ACK) acks"
	lab_check "the rogue offered to c0 again" kl_pad_offered "$answered" "$LAB_MAC_C0"
	lab_check "the rogue offered to c1 again" kl_pad_offered "$answered" "$LAB_MAC_C1"
	lab_check "none of its replies reached c0 or c1" [ "$(($(kl_captured c0-rogue) + $(kl_captured c1-rogue)))" -eq 0 ]
	kl_unload
	return "$LAB_FAILED"
}

# The hardware address of a neighbour entry that "$@" (ip neigh show ...) lists.
kl_neigh_mac() { "$@" | sed -n 's/.* lladdr \([0-9a-f:]*\).*/\1/p'; }

# c1 claims, with its own MAC, c0's address ($1) to the router and the
# router's address to c0 (router's MAC $2), in ARP replies; c1's ping to c0
# takes the same ports after them, so once it is answered both replies have
# been handled.
kl_forge_arp_replies() {
	local c0_ip=$1 router_mac=$2
	lab_in "$LAB_NS_C1" dhcp-snp-inject --count 2 \
		arp eth0 op=2 sha="$LAB_MAC_C1" spa="$c0_ip" tha="$router_mac" tpa="$LAB_LAN_NET.1" dst="$router_mac" \
		"then" arp eth0 op=2 sha="$LAB_MAC_C1" spa="$LAB_LAN_NET.1" tha="$LAB_MAC_C0" tpa="$c0_ip" dst="$LAB_MAC_C0"
	lab_in "$LAB_NS_C1" busybox ping -c 1 -W 2 "$c0_ip" >/dev/null
}

test_arp_reply() {
	local c0_ip c1_ip router_mac
	kl_lab_configured
	c0_ip=$KL_C0_IP c1_ip=$KL_C1_IP
	router_mac=$(kl_router_mac)
	# Any reply may change an entry at once (no lock time), as one after a
	# second does.
	sysctl -qw net.ipv4.neigh.br-lan_1.locktime=0
	lab_in "$LAB_NS_C0" sysctl -qw net.ipv4.neigh.eth0.locktime=0
	ip neigh flush dev br-lan_1
	# The router resolves c1 by c1's own reply from the secure port.
	lab_check "the router's pings to c1 are answered" \
		[ "$(busybox ping -c 3 -i 0.2 -W 1 "$c1_ip" 2>/dev/null | sed -n 's/.* \([0-9]*\) packets received.*/\1/p')" = 3 ]
	lab_check "c0's pings are answered" [ "$(kl_pings "$LAB_NS_C0")" = 3 ]
	lab_check "the router has c0's entry" \
		[ "$(kl_neigh_mac ip neigh show "$c0_ip" dev br-lan_1)" = "$LAB_MAC_C0" ]
	lab_check "c0 has the router's entry" \
		[ "$(kl_neigh_mac lab_in "$LAB_NS_C0" ip neigh show "$LAB_LAN_NET.1" dev eth0)" = "$router_mac" ]
	lab_check "c1's forged replies are sent, its ping to c0 answered" kl_forge_arp_replies "$c0_ip" "$router_mac"
	lab_check "the router's entry for c0 is unchanged" \
		[ "$(kl_neigh_mac ip neigh show "$c0_ip" dev br-lan_1)" = "$LAB_MAC_C0" ]
	lab_check "c0's entry for the router is unchanged" \
		[ "$(kl_neigh_mac lab_in "$LAB_NS_C0" ip neigh show "$LAB_LAN_NET.1" dev eth0)" = "$router_mac" ]
	# The same replies with the ARP check off poison both entries.
	lab_write dhcp_snp_arp_check 0
	kl_forge_arp_replies "$c0_ip" "$router_mac"
	lab_check "ARP check off: the router's entry for c0 is c1's" \
		[ "$(kl_neigh_mac ip neigh show "$c0_ip" dev br-lan_1)" = "$LAB_MAC_C1" ]
	lab_check "ARP check off: c0's entry for the router is c1's" \
		[ "$(kl_neigh_mac lab_in "$LAB_NS_C0" ip neigh show "$LAB_LAN_NET.1" dev eth0)" = "$LAB_MAC_C1" ]
	kl_unload
	return "$LAB_FAILED"
}

# "$@" within 5 s: the module has handled a frame moments after it was sent,
# and a failing check need not wait the lab's 15 s.
kl_soon() { LAB_WAIT=5 lab_wait "$@"; }

kl_bound() { grep -q "^$1 *$2 " "$KL_PROC/dhcp_snp_table"; }
kl_unbound() { ! kl_bound "$@"; }

# A DHCPRELEASE to the LAN server sent by c1 from Ethernet source MAC and
# address SIP, naming c0 (chaddr) and CIADDR.
kl_release_of() {
	local mac=$1 sip=$2 ciaddr=$3
	lab_in "$LAB_NS_C1" dhcp-snp-inject --count 2 frame eth0 "$(kl_dhcp_frame dst="$LAB_MAC_LAN_SERVER" \
		src="$mac" sip="$sip" dip="$LAB_LAN_NET.2" xid=0000c0de ciaddr="$ciaddr" \
		chaddr="$LAB_MAC_C0" options=3501073604"$(kl_hex_ip "$LAB_LAN_NET.2")")"
}

test_forged_release() {
	local c0_ip c1_ip
	kl_lab_configured
	c0_ip=$KL_C0_IP c1_ip=$KL_C1_IP
	lab_check "c0's pings are answered" [ "$(kl_pings "$LAB_NS_C0")" = 3 ]
	# From ra1, the DHCPRELEASE that c0 would send its server (c0's MAC as
	# source and client, c0's address as source and ciaddr), and one from
	# c1's own MAC and address naming c0 as client and ciaddr.
	kl_release_of "$LAB_MAC_C0" "$c0_ip" "$c0_ip"
	kl_release_of "$LAB_MAC_C1" "$c1_ip" "$c0_ip"
	# c1's pings take the same port after them.
	lab_check "c1's pings are answered" [ "$(kl_pings "$LAB_NS_C1")" = 3 ]
	lab_check "c0 is still bound" kl_bound "$LAB_MAC_C0" "$c0_ip"
	lab_check "c1 is still bound" kl_bound "$LAB_MAC_C1" "$c1_ip"
	lab_check "c0's pings are still answered" [ "$(kl_pings "$LAB_NS_C0")" = 3 ]
	# c1's own release, on the port of its binding, ends it.
	lab_release "$LAB_NS_C1"
	lab_check "c1's own release (dhclient -r) ends its binding" kl_soon kl_unbound "$LAB_MAC_C1" "$c1_ip"
	lab_check "c0 is bound still" kl_bound "$LAB_MAC_C0" "$c0_ip"
	kl_unload
	return "$LAB_FAILED"
}

# The DISCOVERs of N invented clients (02:ee:00:00:00:00 on), in one
# dhcp-snp-inject from NS.
kl_discover_burst() {
	local ns=$1 n=$2 i args=()
	for ((i = 0; i < n; i++)); do
		((i == 0)) || args+=("then")
		args+=(dhcp eth0 "chaddr=02:ee:00:00:$(printf '%02x:%02x' $((i >> 8)) $((i & 255)))" type=1)
	done
	lab_in "$ns" dhcp-snp-inject "${args[@]}"
}
# Bindings whose MAC matches PATTERN (every one without).
kl_table_rows() { grep -c "^${1:-..:..:..:..:..:..} " "$KL_PROC/dhcp_snp_table"; }
kl_table_full() { [ "$(kl_table_rows)" -ge 128 ]; }

test_starvation() {
	local ns=$LAB_TAG-c2 c2_ip invented
	# shellcheck disable=SC2034 # read by kl_load
	KL_WIRELESS=ra0,ra1,ra2
	kl_lab_with_leases
	kl_client_port "$ns" ra2 "$KL_MAC_C2"
	kl_checks_on
	kl_discover_burst "$LAB_NS_C1" 200
	lab_check "200 DISCOVERs from invented clients fill the table" kl_soon kl_table_full
	invented=$(kl_table_rows 02:ee:..:..:..:..)
	echo "  $(kl_table_rows) bindings, $invented of invented clients"
	lab_udhcpc "$ns" c2 lab-udhcpc
	c2_ip=$(lab_lease_ip "$KL_MAC_C2")
	lab_check "the new client c2 is bound to its lease" kl_bound "$KL_MAC_C2" "$c2_ip"
	lab_check "in the place of an invented client's binding" [ "$(kl_table_rows 02:ee:..:..:..:..)" -eq $((invented - 1)) ]
	lab_check "whose delete event was sent" kl_soon grep -q 'cmd=3 .*mac=02:ee:' "$LAB_TMP/events.out"
	lab_check "every lease is still a binding" lab_all_bound
	lab_configure "$ns" "$KL_MAC_C2"
	lab_check "c2's pings are answered" [ "$(kl_pings "$ns")" = 3 ]
	kl_unload
	return "$LAB_FAILED"
}
