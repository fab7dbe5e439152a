# shellcheck shell=bash
# Settings that survive a reload of the module: with the install rule of
# dist/modprobe.d, every modprobe of dhcp_snp applies /etc/dhcp-snp.conf as
# soon as the module is in, so after an rmmod and a modprobe the checks are
# on and the servers trusted again. A wrong settings file makes modprobe say
# so and fail, the module loaded with its defaults; without the file the
# module loads with its defaults.

test_settings_reload() {
	local conf=/etc/dhcp-snp.conf want defaults out round
	lab_topology
	lab_check "the install rule is where modprobe reads it" [ -e /etc/modprobe.d/dhcp-snp.conf ]
	lab_settings_file "$conf"
	want=$(lab_settings_applied)
	# The first load, then a reload: each applies the file.
	for round in load reload; do
		modprobe dhcp_snp wireless_ports="$KL_WIRELESS" || lab_fail "modprobe ($round) failed"
		lab_check "the settings after the $round" [ "$(lab_settings)" = "$want" ]
		[ "$(lab_settings)" = "$want" ] || lab_settings | kl_indent
		kl_unload
		kl_nothing_left
	done

	defaults="dhcp_snp_enable: 1
dhcp_snp_arp_check: 0
dhcp_snp_ip_check: 0
dhcp_snp_escap_time: 40
dhcp_snp_trust_intf: 
dhcp_snp_sercure_intf: 
dhcp_snp_static_ipmac: "
	# A bridge name with a typo: nothing is written, and modprobe says why.
	printf 'arp-check on\nsecure-bridge br-lan1\n' >"$conf"
	if out=$(modprobe dhcp_snp wireless_ports="$KL_WIRELESS" 2>&1); then
		lab_fail "modprobe with a wrong settings file succeeded: $out"
	fi
	lab_check "modprobe names the wrong line" \
		grep -q "$conf:2: secure-bridge br-lan1: there is no device br-lan1 here" <<<"$out"
	lab_check "the module is loaded with its defaults" [ "$(lab_settings)" = "$defaults" ]
	kl_unload

	rm -f "$conf"
	modprobe dhcp_snp wireless_ports="$KL_WIRELESS" || lab_fail "modprobe without a settings file failed"
	lab_check "without a settings file: the defaults" [ "$(lab_settings)" = "$defaults" ]
	kl_unload
	kl_nothing_left
	return "$LAB_FAILED"
}
