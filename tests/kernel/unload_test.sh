# shellcheck shell=bash
# Unloading: one delete event per dynamic binding, then no file, no family,
# no hook (the spoofed traffic passes again), nothing allocated, no warning;
# and 25 loads and unloads while traffic crosses the bridge.

test_unload() {
	local before deletes dynamic
	kl_lab_with_leases
	lab_write dhcp_snp_static_ipmac "02:aa:00:00:00:01 $LAB_LAN_NET.77"
	dynamic=$(grep -c ' dynamic$' "$KL_PROC/dhcp_snp_table")
	before=$(wc -l <"$LAB_TMP/events.out")
	# A file open across the unload: the kernel closes it under its reader.
	exec 3<"$KL_PROC/dhcp_snp_table"
	kl_unload
	# shellcheck disable=SC2317 # called through lab_wait
	deleted() { [ "$(tail -n +"$((before + 1))" "$LAB_TMP/events.out" | grep -c ' cmd=3 ')" -ge "$dynamic" ]; }
	lab_wait deleted
	deletes=$(tail -n +"$((before + 1))" "$LAB_TMP/events.out" | grep -c ' cmd=3 ')
	kl_check "one delete event per dynamic binding ($dynamic), none for the static one" [ "$deletes" = "$dynamic" ]
	kl_nothing_left
	kl_check "a file left open reads nothing after the unload" sh -c '! cat <&3 2>/dev/null | grep -q .'
	exec 3<&-
	kl_check "no hook: the kernel runs no dhcp_snp code" sh -c '! grep -q dhcp_snp /proc/modules'
	kl_log_clean
	return "$KL_FAILED"
}

# Traffic through the bridge the whole time: c0 pings the router, c1 sends
# DHCP discovers and ARP requests; the module comes and goes 25 times.
test_cycles() {
	local i
	kl_lab_with_traffic
	for ((i = 1; i <= 25; i++)); do
		kl_load
		cat "$KL_PROC/dhcp_snp_table" >/dev/null
		lab_write dhcp_snp_escap_time 0
		sleep 0.2
		kl_unload
		kl_nothing_left
	done
	kl_check "25 loads and unloads under traffic, nothing left each time" true
	kill "${KL_TRAFFIC[@]}" 2>/dev/null
	kl_check "the pings went on" grep -q 'bytes from' "$LAB_TMP/ping.log"
	kl_log_clean
	return "$KL_FAILED"
}
