# shellcheck shell=bash
# A real exchange on the guest's bridge: dnsmasq on a wired port, busybox
# udhcpc and ISC dhclient on ports named wireless by the load parameter; the
# binding table, the servers, the events over generic netlink and a dump.

test_exchange() {
	local c0_ip c1_ip table servers
	kl_lab_with_leases
	c0_ip=$(lab_lease_ip "$LAB_MAC_C0")
	c1_ip=$(lab_lease_ip "$LAB_MAC_C1")
	table=$(lab_read dhcp_snp_table)
	kl_indent <<<"$table"
	lab_check "c0 bound to its lease on br-lan_1, label 1, host laptop" \
		grep -qE "^$LAB_MAC_C0 +$c0_ip +br-lan_1 .* laptop .* lab-udhcpc " <<<"$table"
	# The client identifier "c1-id" shows as its bytes.
	lab_check "c1 bound to its lease, host phone, client id c1-id" \
		grep -qE "^$LAB_MAC_C1 +$c1_ip +br-lan_1 .* phone +63:31:2d:69:64 +lab-dhclient " <<<"$table"
	servers=$(lab_read dhcp_snp_server)
	kl_indent <<<"$servers"
	lab_check "the LAN server learned" grep -q "$LAB_MAC_LAN_SERVER" <<<"$servers"
	lab_check "the WAN server learned with label 2" grep -qE "$LAB_MAC_WAN_SERVER.*, 2$" <<<"$servers"
	sed 's/^/  event: /' "$LAB_TMP/events.out"
	lab_check "client added events for both clients" \
		[ "$(grep -c -e "cmd=1 .*mac=$LAB_MAC_C0" -e "cmd=1 .*mac=$LAB_MAC_C1" "$LAB_TMP/events.out")" -ge 2 ]
	lab_check "client changed events with the addresses" \
		sh -c "grep -q 'cmd=2 .*ip=$c0_ip' $LAB_TMP/events.out && grep -q 'cmd=2 .*ip=$c1_ip' $LAB_TMP/events.out"
	lab_check "server events" grep -qE 'cmd=(4|5) ' "$LAB_TMP/events.out"
	dhcp-snp-events --raw dump >"$LAB_TMP/dump.out"
	lab_check "a dump: both clients, the servers, the acknowledgement" \
		sh -c "grep -q 'mac=$LAB_MAC_C0' $LAB_TMP/dump.out && grep -q 'mac=$LAB_MAC_C1' $LAB_TMP/dump.out &&
			grep -q '$LAB_MAC_LAN_SERVER' $LAB_TMP/dump.out && grep -q '^ack error=0' $LAB_TMP/dump.out"
	sed 's/^/  dump: /' "$LAB_TMP/dump.out"
	kl_unload
	return "$LAB_FAILED"
}
