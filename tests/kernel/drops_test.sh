# shellcheck shell=bash
# Drops explained: a rogue server's OFFER and a client's spoofed ARP through
# the real bridge, each reported with its reason, MAC and port on the
# family's drops group (and nothing of them on the events group), and
# counted per port and reason in the counters that a user without
# privileges reads, which also list both offenders (MAC, address, port,
# bridge, count, how long ago).

# shellcheck source=/dev/null
source /tests/dhcp-frame.sh

# The counters as user 65534, which has no capability.
kl_counters() { setpriv --reuid=65534 --regid=65534 --clear-groups dhcp-snp-events counters "$@"; }
kl_counters_json_has() { kl_counters --json | grep -q "$1"; }

test_drops() {
	local rogue_ip=$LAB_LAN_NET.254 spoofed=$LAB_LAN_NET.201
	kl_lab_with_leases
	kl_rogue_port
	kl_checks_on
	kl_start_listener drops --drops --raw
	# A rogue OFFER to c0 from the wired port eth2, a forged ARP request of
	# c1's from the secure port ra1.
	lab_in "$LAB_TAG-rogue" dhcp-snp-inject frame eth0 "$(kl_dhcp_frame src="$LAB_MAC_ROGUE" \
		sip="$rogue_ip" sport=67 dport=68 op=2 yiaddr="$LAB_LAN_NET.200" chaddr="$LAB_MAC_C0" \
		options=350102)"
	lab_in "$LAB_NS_C1" dhcp-snp-inject arp eth0 op=1 sha="$LAB_MAC_C1" spa="$spoofed" \
		tpa="$LAB_LAN_NET.1"
	lab_check "the rogue OFFER is reported: reason, MAC, address, port, bridge" kl_soon grep -q \
		"^drop reason=rogue-server mac=$LAB_MAC_ROGUE ip=$rogue_ip port=eth2 .*bridge=br-lan_1 " \
		"$LAB_TMP/drops.out"
	lab_check "the spoofed ARP is reported: reason, MAC, address, port" kl_soon grep -q \
		"^drop reason=arp-sender mac=$LAB_MAC_C1 ip=$spoofed port=ra1 .*bridge=br-lan_1 " \
		"$LAB_TMP/drops.out"
	sed 's/^/  /' "$LAB_TMP/drops.out"
	lab_check "the events group carries no drop report" [ "$(grep -c -e '^drop' -e 'cmd=8 ' "$LAB_TMP/events.out")" -eq 0 ]
	# Again at once: within 10 s the same offenders are not reported again,
	# but counted.
	lab_in "$LAB_NS_C1" dhcp-snp-inject --count 3 arp eth0 op=1 sha="$LAB_MAC_C1" spa="$spoofed" \
		tpa="$LAB_LAN_NET.1"
	# shellcheck disable=SC2119 # the text form: no arguments
	kl_counters >"$LAB_TMP/counters.out"
	sed 's/^/  /' "$LAB_TMP/counters.out"
	lab_check "a user without privileges reads the counters" [ -s "$LAB_TMP/counters.out" ]
	lab_check "the rogue OFFER counted on eth2" grep -q '^drops eth2 [0-9]* rogue-server 1$' "$LAB_TMP/counters.out"
	lab_check "the four spoofed ARP requests counted on ra1" grep -q '^drops ra1 [0-9]* arp-sender 4$' "$LAB_TMP/counters.out"
	lab_check "one report of each offender" [ "$(grep -c '^drop ' "$LAB_TMP/drops.out")" -eq 2 ]
	lab_check "two reports sent, none lost" grep -q '^reports sent 2 held_back 0 lost 0 ' "$LAB_TMP/counters.out"
	lab_check "the counters as JSON" kl_counters_json_has '"port":"ra1","rogue-server":0,"arp-sender":4'
	lab_check "the rogue server kept: MAC, address, port, bridge, count, seconds ago" grep -Eq \
		"^offender reason=rogue-server mac=$LAB_MAC_ROGUE ip=$rogue_ip port=eth2 ifindex=[0-9]+ bridge=br-lan_1 drops=1 last_seen=[0-9] first_seen=[0-9]\$" \
		"$LAB_TMP/counters.out"
	lab_check "the ARP offender kept with its four drops" grep -Eq \
		"^offender reason=arp-sender mac=$LAB_MAC_C1 ip=$spoofed port=ra1 ifindex=[0-9]+ bridge=br-lan_1 drops=4 last_seen=[0-9] " \
		"$LAB_TMP/counters.out"
	kl_unload
	return "$LAB_FAILED"
}
