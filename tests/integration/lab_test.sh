#!/usr/bin/env bash
# The main job, scripts/lab, with this build's programs: it shows the
# bindings, the servers, the events in words, the settings applied and read
# back, the verdicts (the spoofing client's and the rogue server's 9 frames
# dropped on ra1) and the status summary, and leaves no namespace, mount,
# file or process behind.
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
[ "$rc" -eq 0 ] || { cat "$out" >&2; it_fail "scripts/lab exited with $rc"; }

expect_line() { grep -Eq "$1" "$out" || { cat "$out" >&2; it_fail "no line matching '$1'"; }; }
expect_line "^$LAB_MAC_C0 +$LAB_LAN_NET\\.1[0-9][0-9] +br-lan_1 .* laptop .* dynamic$"
expect_line "^$LAB_MAC_C1 +$LAB_LAN_NET\\.1[0-9][0-9] +br-lan_1 .* phone .* dynamic$"
expect_line "^$LAB_MAC_LAN_SERVER, $LAB_LAN_NET\\.2, 255\\.255\\.255\\.0, 1$"
expect_line "^$LAB_MAC_WAN_SERVER, $LAB_WAN_NET\\.1, 255\\.255\\.255\\.0, 2$"
expect_line "^[0-9:]{8} client added +$LAB_MAC_C0  0\\.0\\.0\\.0  br-lan_1  label 1  host laptop"
expect_line "^[0-9:]{8} server ack +$LAB_MAC_LAN_SERVER  $LAB_LAN_NET\\.2/24  label 1$"
expect_line "^[0-9:]{8} client listed +$LAB_MAC_C1  $LAB_LAN_NET\\.1[0-9][0-9]  br-lan_1  label 1  host phone "
expect_line "^[0-9:]{8} client deleted +$LAB_MAC_C0  $LAB_LAN_NET\\.1[0-9][0-9]  br-lan_1  label 1  host laptop "
expect_line "^[0-9:]{8} dump complete$"
expect_line "^applied .*dhcp-snp\\.conf \\(5 writes\\); the module holds:$"
expect_line "^switches +snooping on, ARP check on, IP check on$"
expect_line "^escape time +0 min after start-up: enforcement on now$"
expect_line "^  br-lan_1 +$LAB_MAC_LAN_SERVER  on eth1, ra0, ra1$"
expect_line "^  br-lan_1 +ra0, ra1$"
expect_line "^  $LAB_MAC_LAN_SERVER  $LAB_LAN_NET\\.2 .* label 1 +trusted$"
expect_line "^verdicts: ra1 accepted [0-9]+ dropped 9$"
expect_line "^verdicts: ra0 accepted [0-9]+ dropped 0$"
[ "$(grep -c ' client deleted ' "$out")" -eq 3 ] || it_fail "not one delete event per binding"
# The summary comes after the verdicts, before the daemon stops.
status_at=$(grep -n '^== dhcp-snp-ctl status$' "$out" | cut -d: -f1)
verdicts_at=$(grep -n '^== verdict counts' "$out" | cut -d: -f1)
if [ -z "$status_at" ] || [ "$status_at" -le "$verdicts_at" ]; then
	it_fail "no status after the verdicts"
fi

ip netns list | grep -q "^dsnp-$pid-" && it_fail "namespaces left: $(ip netns list | grep "^dsnp-$pid-")"
grep -q "/tmp/dsnp-$pid\\." /proc/mounts && it_fail "a mount is left"
compgen -G "/tmp/dsnp-$pid.*" >/dev/null && it_fail "its temporary directory is left"
for p in /proc/[0-9]*; do
	grep -qa "/tmp/dsnp-$pid\\." "$p/cmdline" 2>/dev/null && it_fail "a process is left: $(tr '\0' ' ' <"$p/cmdline")"
done
echo "PASS"
