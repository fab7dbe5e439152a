# shellcheck shell=bash
# Loading: the ten files and their modes, the family by name, start-up
# failures that leave nothing behind, unloading that leaves nothing either.

test_load() {
	local f modes switches
	kl_load
	# shellcheck disable=SC2153 # KL_FILES: guest-lib.sh
	lab_check "the ten files" [ "$(kl_files)" = "$KL_FILES" ]
	modes=$(stat -c '%a' "$KL_PROC"/* | sort -u | tr '\n' ' ')
	lab_check "every file has mode ${KL_PROC_MODE} (as the module gives it)" [ "$modes" = "$KL_PROC_MODE " ]
	for f in "$KL_PROC"/*; do
		[ -f "$f" ] || LAB_FAILED=1
	done
	lab_check "the family DHCP_SNP with group events" [ -n "$(kl_group_id)" ]
	echo "  family DHCP_SNP: id $(kl_family_id), group events $(kl_group_id)"
	dmesg | grep 'dhcp_snp: family' | tail -n 1 | sed 's/^/  /'
	switches=$(cd "$KL_PROC" && cat dhcp_snp_enable dhcp_snp_arp_check dhcp_snp_ip_check \
		dhcp_snp_escap_time | tr '\n' ' ')
	lab_check "the switches at their defaults" [ "$switches" = "1 0 0 40 " ]
	# A seek on a file without a seek operation of its own: the kernel's
	# default one; a read from inside the value gets the rest of it.
	lab_check "a seek into a switch file and a read give the rest of the value" \
		[ "$(dd if="$KL_PROC/dhcp_snp_escap_time" bs=1 skip=1 count=2 2>/dev/null)" = 0 ]
	kl_unload
	kl_nothing_left
	return "$LAB_FAILED"
}

# A second copy of the module: its start-up fails on the names the first
# holds, leaves nothing of its own, and the first goes on working.
test_load_twin() {
	kl_load
	if insmod "$KL_TWIN" wireless_ports="$KL_WIRELESS" 2>/dev/null; then
		lab_fail "the second copy loaded"
	fi
	lab_check "the second copy said nothing is left" \
		sh -c 'dmesg | grep -q "dhcp_snp_twin: start-up failed (.*), 0 allocations left"'
	lab_check "the second copy is gone" sh -c '! grep -q "^dhcp_snp_twin " /proc/modules'
	lab_check "the first copy's files are all there" [ "$(kl_files)" = "$KL_FILES" ]
	lab_check "the first copy's family answers a dump" dhcp-snp-events dump
	kl_unload
	kl_nothing_left
	return "$LAB_FAILED"
}

# A failure injected at each start-up step (the shim's fail parameter):
# insmod fails and nothing stays. The allocations and the proc entries are
# failed one by one, from the first until a start-up makes fewer of them.
kl_fails_cleanly() {
	dmesg | tail -n 5 | grep -q 'dhcp_snp: start-up failed (.*), 0 allocations left' &&
		[ ! -e "$KL_PROC" ] && [ -z "$(kl_family)" ] && ! kl_loaded dhcp_snp
}

# Fails the 1st, 2nd, ... call of STEP until a start-up gets through; prints
# how many calls there were.
kl_sweep() {
	local step=$1 n=1
	insmod "$KL_MODULE" fail="$step:$n" 2>/dev/null
	while ! kl_loaded dhcp_snp; do
		kl_fails_cleanly || return 1
		n=$((n + 1))
		insmod "$KL_MODULE" fail="$step:$n" 2>/dev/null
	done
	rmmod dhcp_snp
	echo "  $step: each of $((n - 1)) calls failed in turn, nothing left each time"
}

test_load_faults() {
	local step
	lab_check "every allocation of start-up" kl_sweep alloc
	lab_check "every proc entry" kl_sweep proc
	for step in cache hook notifier genl; do
		insmod "$KL_MODULE" fail="$step" 2>/dev/null
		lab_check "fail=$step: start-up failed, nothing left" kl_fails_cleanly
	done
	kl_load
	lab_check "a load afterwards works" [ "$(kl_files)" = "$KL_FILES" ]
	kl_unload
	return "$LAB_FAILED"
}
