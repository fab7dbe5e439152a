# shellcheck shell=bash
# The in-guest tests: every case listed in ALL_TESTS (or those named), each
# in a shell of its own, one line per case, after the kernel's selftests.
# shellcheck source=/dev/null
source /tests/guest-lib.sh
for f in /tests/*_test.sh; do
	# shellcheck source=/dev/null
	source "$f"
done

# One case in a process of its own (its own lab names and cleanup).
if [ "${1:-}" = --one ]; then
	set -u
	kl_init
	"test_$2"
	exit
fi

ALL_TESTS="load load_twin load_faults small_reads exchange rogue_server spoofing_client static_binding unload cycles unregister_waits race stress frames nonlinear rogue_replies pad_offer arp_reply forged_release starvation settings_reload drops"
# The idle bridge chain that spares the kernel's text patching (guest-lib.sh).
(kl_hold_hook_key) || exit 1
failed=0
# MIPS kernels emulate an unaligned load or store silently (a trap and a
# hundred instructions each) and count it in debugfs: a case during which
# the count grows fails, as a frame read at a wrong alignment would show.
# Elsewhere there is no count (0).
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
kl_unaligned() { cat /sys/kernel/debug/mips/unaligned_instructions 2>/dev/null || echo 0; }
# shellcheck disable=SC2086 # the list's words are the cases
[ $# -gt 0 ] || set -- $ALL_TESTS
for t in "$@"; do
	start=$(date +%s)
	unaligned=$(kl_unaligned)
	echo "-- $t"
	bash /tests/test.sh --one "$t"
	rc=$?
	kl_loaded dhcp_snp && rmmod dhcp_snp
	took=$(($(date +%s) - start))
	unaligned=$(($(kl_unaligned) - unaligned))
	if [ "$unaligned" -ne 0 ]; then
		echo "  FAILED: the kernel emulated $unaligned unaligned accesses"
		rc=1
	fi
	if [ "$rc" -eq 0 ] && kl_log_clean >/dev/null; then
		printf 'TEST: %-50s [ OK ] %ss\n' "$t" "$took"
	else
		printf 'TEST: %-50s [FAIL] %ss\n' "$t" "$took"
		failed=1
	fi
done
exit "$failed"
