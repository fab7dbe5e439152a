# shellcheck shell=bash
# Bad frames through a real bridge: every input of the frame fuzz corpus and
# every frame of the captures, sent out of a secure wireless port and out of
# the server's wired port, with the module loaded and every check on.

test_frames() {
	local out
	kl_lab_with_leases
	kl_checks_on
	lab_write dhcp_snp_static_ipmac "02:aa:00:00:00:01 $LAB_LAN_NET.77"
	for ns in "$LAB_NS_C0" "$LAB_NS_SERVER"; do
		out=$(lab_in "$ns" dhcp-snp-replay eth0 /data/frames/* /data/captures/*.pcap) ||
			lab_fail "dhcp-snp-replay failed in $ns"
		echo "  from ${ns##*-}: $out"
	done
	lab_check "every file reads whole afterwards" kl_read_all
	lab_check "the table has at most 128 dynamic bindings" \
		[ "$(grep -c dynamic "$KL_PROC/dhcp_snp_table")" -le 128 ]
	lab_check "the static binding is still there" grep -q '02:aa:00:00:00:01' "$KL_PROC/dhcp_snp_table"
	lab_check "c0's binding is still there" grep -q "$LAB_MAC_C0" "$KL_PROC/dhcp_snp_table"
	lab_check "a dump afterwards" sh -c 'dhcp-snp-events --raw dump | grep -q "^ack error=0"'
	kl_unload
	kl_log_clean
	return "$LAB_FAILED"
}
