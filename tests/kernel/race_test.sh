# shellcheck shell=bash
# Unloading against everything that reaches the module from outside: the
# module comes and goes KL_RACE_CYCLES times while writers toggle
# dhcp_snp_enable on both processors, other writers change every other
# control file, readers list the tables and ask for dumps, a port joins and
# leaves the bridge (device events) and traffic crosses it. After every
# unload: no file, family or hook, nothing allocated, no kernel warning (the
# guest runs with panic_on_warn, so a warning ends the run there).

KL_RACE_CYCLES=${KL_RACE_CYCLES:-10}

# A loop, in the background on processor CPU, that runs BODY for as long as
# the test lasts; the files come and go under it, so its errors are dropped.
kl_race_loop() {
	local name=$1 cpu=$2 body=$3
	lab_spawn "$name" taskset -c "$cpu" sh -c "while :; do $body; done 2>/dev/null"
	KL_RACE_PIDS+=("$LAB_LAST_PID")
}

test_race() {
	local i cpus last p=$KL_PROC net=$LAB_LAN_NET
	KL_RACE_PIDS=()
	cpus=$(nproc)
	last=$((cpus - 1))
	kl_lab_with_traffic
	KL_RACE_PIDS+=("${KL_TRAFFIC[@]}")

	# The writers that register and unregister the hook, one per processor.
	kl_race_loop enable0 0 "echo 0 >$p/dhcp_snp_enable; echo 1 >$p/dhcp_snp_enable"
	kl_race_loop enable1 "$last" "echo 0 >$p/dhcp_snp_enable; echo 1 >$p/dhcp_snp_enable"
	# Every other writer: bindings added and deleted (the entry cache), the
	# trust tables replaced, the switches and the escape time.
	kl_race_loop bindings 0 "echo '02:aa:00:00:00:01 $net.31 02:aa:00:00:00:02 $net.32' >$p/dhcp_snp_static_ipmac
		echo '-s 02:aa:00:00:00:01' >$p/dhcp_snp_del_ipmac"
	kl_race_loop trust "$last" "echo 'br-lan_1 $LAB_MAC_LAN_SERVER' >$p/dhcp_snp_trust_intf
		echo br-lan_1 >$p/dhcp_snp_sercure_intf
		echo 1 >$p/dhcp_snp_arp_check; echo 1 >$p/dhcp_snp_ip_check; echo 0 >$p/dhcp_snp_escap_time"
	# Readers of every listing, and dumps over the family.
	kl_race_loop readers 0 "cat $p/dhcp_snp_table $p/dhcp_snp_server $p/dhcp_snp_static_ipmac \
		$p/dhcp_snp_trust_intf >/dev/null; dhcp-snp-events dump >/dev/null"
	# Device events: a port registered, joined to the bridge, up, removed.
	kl_race_loop devices "$last" "ip link add racer type veth peer name racer-peer
		ip link set racer master br-lan_1; ip link set racer up; ip link del racer"

	# Six loops and the traffic's two, each still running: a loop that did
	# not start would leave unload racing nothing.
	[ "${#KL_RACE_PIDS[@]}" -eq 8 ] || lab_fail "${#KL_RACE_PIDS[@]} of 8 racers started"
	kill -0 "${KL_RACE_PIDS[@]}" || lab_fail "a racer is not running"
	for ((i = 1; i <= KL_RACE_CYCLES; i++)); do
		kl_load
		lab_write dhcp_snp_escap_time 0
		sleep 0.3
		kl_unload
		kl_nothing_left
		kl_log_clean >/dev/null || lab_fail "the kernel log has a warning after cycle $i"
	done
	kill -0 "${KL_RACE_PIDS[@]}" || lab_fail "a racer ended before the last unload"
	kill "${KL_RACE_PIDS[@]}" 2>/dev/null
	wait "${KL_RACE_PIDS[@]}" 2>/dev/null
	ip link del racer 2>/dev/null
	lab_check "$KL_RACE_CYCLES loads and unloads against writers, readers, device events and traffic, nothing left each time" true
	lab_check "the pings went on" grep -q 'bytes from' "$LAB_TMP/ping.log"
	kl_log_clean
	return "$LAB_FAILED"
}
