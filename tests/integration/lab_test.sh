#!/usr/bin/env bash
# The main job, scripts/lab, with this build's programs: it runs to the end,
# shows the clients, the server and the status summary, and leaves no
# namespace, mount, file or process behind.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab

out=$(mktemp)
trap 'rm -f "$out"' EXIT
LAB_BIN=$LAB_BIN "$LAB_ROOT/scripts/lab" >"$out" 2>&1 &
pid=$!
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { cat "$out" >&2; lab_fail "scripts/lab exited with $rc"; }

# A few anchors only: the behaviour tests check what each step shows, so
# the narration can be reworded without breaking this test.
expect_line() { grep -Eq "$1" "$out" || { cat "$out" >&2; lab_fail "no line matching '$1'"; }; }
for mac in "$LAB_MAC_C0" "$LAB_MAC_C1" "$LAB_MAC_LAN_SERVER"; do
	expect_line "^${mac}[ ,]"
done
expect_line "dump complete$"
expect_line "^== dhcp-snp-ctl status$"

ip netns list | grep -q "^dsnp-$pid-" && lab_fail "namespaces left: $(ip netns list | grep "^dsnp-$pid-")"
grep -q "/tmp/dsnp-$pid\\." /proc/mounts && lab_fail "a mount is left"
compgen -G "/tmp/dsnp-$pid.*" >/dev/null && lab_fail "its temporary directory is left"
for p in /proc/[0-9]*; do
	grep -qa "/tmp/dsnp-$pid\\." "$p/cmdline" 2>/dev/null && lab_fail "a process is left: $(tr '\0' ' ' <"$p/cmdline")"
done
echo "PASS"
