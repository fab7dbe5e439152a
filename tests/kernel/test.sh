# shellcheck shell=bash
# The in-guest tests: every case listed in ALL_TESTS (or those named), each
# in a shell of its own, one line per case, after the kernel's selftests.
source /tests/guest-lib.sh
for f in /tests/*_test.sh; do
	# shellcheck source=/dev/null
	source "$f"
done

ALL_TESTS="load load_twin load_faults exchange rogue_server spoofing_client static_binding unload cycles stress frames"
failed=0
for t in ${*:-$ALL_TESTS}; do
	start=$(date +%s)
	echo "-- $t"
	(
		set -u
		kl_init
		"test_$t"
	)
	rc=$?
	kl_loaded dhcp_snp && rmmod dhcp_snp
	took=$(($(date +%s) - start))
	if [ "$rc" -eq 0 ] && kl_log_clean >/dev/null; then
		printf 'TEST: %-50s [ OK ] %ss\n' "$t" "$took"
	else
		printf 'TEST: %-50s [FAIL] %ss\n' "$t" "$took"
		failed=1
	fi
done
exit "$failed"
