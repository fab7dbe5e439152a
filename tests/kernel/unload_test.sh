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
	lab_check "one delete event per dynamic binding ($dynamic), none for the static one" [ "$deletes" = "$dynamic" ]
	kl_nothing_left
	lab_check "a file left open reads nothing after the unload" sh -c '! cat <&3 2>/dev/null | grep -q .'
	exec 3<&-
	lab_check "no hook: the kernel runs no dhcp_snp code" sh -c '! grep -q dhcp_snp /proc/modules'
	kl_log_clean
	return "$LAB_FAILED"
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
	lab_check "25 loads and unloads under traffic, nothing left each time" true
	kill "${KL_TRAFFIC[@]}" 2>/dev/null
	lab_check "the pings went on" grep -q 'bytes from' "$LAB_TMP/ping.log"
	kl_log_clean
	return "$LAB_FAILED"
}

# The hook's unregistration returns only once no call of it still runs on
# another processor: unload empties the tables right after it, and a call
# still running learns into them (a server record or a binding left behind
# after the count). Kernel probes mark every call of the shim's hook
# function and each return of the unregistration; ARP frames flood the
# bridge from the second processor while the first toggles dhcp_snp_enable.
# A call that entered before an unregistration returned and left only after
# it is one the kernel's unregistration alone would not have waited for.
test_unregister_waits() {
	local t=/sys/kernel/tracing i probe seen size toggles=300
	[ -e "$t/kprobe_events" ] || mount -t tracefs nodev "$t" 2>/dev/null
	if [ ! -e "$t/kprobe_events" ]; then
		echo "  skipped: this kernel has no kprobe events"
		return 0
	fi
	lab_topology
	kl_load
	lab_write dhcp_snp_escap_time 0
	echo >"$t/kprobe_events"
	for probe in 'p:dsnp/hook_in dhcp_snp:kshim_hook_fn' 'r:dsnp/hook_out dhcp_snp:kshim_hook_fn' \
		'r:dsnp/unreg_out dhcp_snp:kshim_hook_unregister' \
		'p:dsnp/view dhcp_snp:dhcp_snp_kb_hook' 'p:dsnp/view2 dhcp_snp:dhcp_snp_kb_hook'; do
		echo "$probe" >>"$t/kprobe_events" || lab_fail "cannot place the probe $probe"
	done
	lab_spawn flood taskset -c 1 sh -c "while :; do nsenter --net=/run/netns/$LAB_NS_C1 \
		dhcp-snp-inject --count 500 arp eth0 sha=$LAB_MAC_C1 spa=$LAB_LAN_NET.9 tpa=$LAB_LAN_NET.1; done"
	# Room for every event of the run on each processor.
	size=$(cat "$t/buffer_size_kb")
	size=${size%% *}
	echo 16384 >"$t/buffer_size_kb"
	# Stack traces on the way into the module make each call longer before
	# it reaches the tables, as a processor interrupted or preempted there
	# would.
	for probe in hook_in view view2; do
		echo stacktrace >"$t/events/dsnp/$probe/trigger" || lab_fail "no stack trace trigger"
	done
	echo >"$t/trace"
	echo 1 >"$t/events/dsnp/enable"
	lab_wait grep -q ' hook_in: ' "$t/trace" || lab_fail "no frame reached the hook"
	for ((i = 0; i < toggles; i++)); do
		taskset -c 0 sh -c "echo 0 >$KL_PROC/dhcp_snp_enable; echo 1 >$KL_PROC/dhcp_snp_enable"
	done
	echo 0 >"$t/events/dsnp/enable"
	kill "$LAB_LAST_PID" 2>/dev/null
	# Calls open on each processor; at each return of the unregistration,
	# those open on another processor. Seen: unregistrations, calls on the
	# second processor, calls still running at a return.
	read -r -a seen < <(awk 'match($0, /\[[0-9]+\]/) { cpu = substr($0, RSTART + 1, RLENGTH - 2) + 0 }
		/ hook_in: / { open[cpu]++; if (cpu == 1) calls++ }
		/ hook_out: / { if (open[cpu] > 0) open[cpu]--; next }
		/ unreg_out: / { unreg++; for (c in open) if (c != cpu && open[c] > 0) late++ }
		END { printf "%d %d %d\n", unreg, calls, late }' "$t/trace")
	for probe in hook_in view view2; do
		echo '!stacktrace' >"$t/events/dsnp/$probe/trigger"
	done
	echo >"$t/kprobe_events"
	echo "$size" >"$t/buffer_size_kb"
	echo "  unregistrations ${seen[0]}, calls on processor 1 ${seen[1]}, calls running at a return ${seen[2]}"
	lab_check "$toggles unregistrations traced" [ "${seen[0]}" -eq "$toggles" ]
	lab_check "frames reached the hook on the second processor meanwhile" [ "${seen[1]}" -gt 0 ]
	lab_check "no call of the hook ran on after its unregistration returned" [ "${seen[2]}" -eq 0 ]
	kl_unload
	kl_log_clean
	return "$LAB_FAILED"
}
