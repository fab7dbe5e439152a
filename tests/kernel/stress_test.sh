# shellcheck shell=bash
# The concurrency stress in the kernel: frames from two clients on two
# processors while the control files are written and read and dumps run.

test_stress() {
	local cpus i writers=() senders=()
	cpus=$(nproc)
	kl_lab_with_leases
	lab_write dhcp_snp_sercure_intf br-lan_1
	lab_write dhcp_snp_arp_check 1
	lab_write dhcp_snp_ip_check 1
	lab_write dhcp_snp_escap_time 0
	for i in 0 1; do
		local ns=$LAB_NS_C0 mac=$LAB_MAC_C0
		[ "$i" = 1 ] && ns=$LAB_NS_C1 mac=$LAB_MAC_C1
		lab_spawn "sender$i" taskset -c "$((i % cpus))" sh -c "for n in 1 2 3 4 5 6 7 8; do
			nsenter --net=/run/netns/$ns dhcp-snp-inject --count 400 dhcp eth0 src=$mac \
				chaddr=02:5$i:00:00:00:0\$n type=1 hostname=h\$n
			nsenter --net=/run/netns/$ns dhcp-snp-inject --count 400 arp eth0 sha=$mac \
				spa=$LAB_LAN_NET.\$((20 + n)) tpa=$LAB_LAN_NET.1
			nsenter --net=/run/netns/$ns dhcp-snp-inject --count 400 ipv4 eth0 src=$mac \
				sip=$LAB_LAN_NET.\$((40 + n)) dip=$LAB_LAN_NET.1
		done"
		senders+=("$LAB_LAST_PID")
	done
	lab_spawn writer sh -c "while :; do
		echo '02:aa:00:00:00:01 $LAB_LAN_NET.31 02:aa:00:00:00:02 $LAB_LAN_NET.32' >$KL_PROC/dhcp_snp_static_ipmac
		echo 'br-lan_1 $LAB_MAC_LAN_SERVER' >$KL_PROC/dhcp_snp_trust_intf
		echo '-s 02:aa:00:00:00:01' >$KL_PROC/dhcp_snp_del_ipmac
		echo 0 >$KL_PROC/dhcp_snp_enable; echo 1 >$KL_PROC/dhcp_snp_enable
	done"
	writers+=("$LAB_LAST_PID")
	lab_spawn reader sh -c "while :; do for f in $KL_PROC/*; do cat \$f >/dev/null 2>&1; done;
		dhcp-snp-events dump >/dev/null; done"
	writers+=("$LAB_LAST_PID")
	for i in "${senders[@]}"; do
		wait "$i"
	done
	kill "${writers[@]}" 2>/dev/null
	wait "${writers[@]}" 2>/dev/null
	lab_check "the tables read whole afterwards" kl_read_all
	lab_check "a dump afterwards" sh -c 'dhcp-snp-events --raw dump | grep -q "^ack error=0"'
	lab_check "the listener still follows" kill -0 "$KL_LISTENER"
	kl_unload
	kl_log_clean
	return "$LAB_FAILED"
}
