#!/usr/bin/env bash
# The units' exposure as systemd-analyze security scores them from the unit
# files alone (--offline, --threshold on its scale of 0 to 100): the status
# page at most 3.0 with no capability and a user of its own; dhcp-snpd at
# most 5.0 with no option that would give it a mount namespace of its own
# (its FUSE mount must be everyone's) and only the capabilities it uses.
# Skipped without systemd-analyze.
set -euo pipefail
src=$(cd "$(dirname "$0")/../../dist" && pwd)
command -v systemd-analyze >/dev/null || {
	echo "SKIP: systemd-analyze is not installed"
	exit 77
}
failed=0
fail() {
	echo "FAIL: $*" >&2
	failed=1
}

# The score of a unit, and systemd-analyze's own verdict against the limit.
check_score() {
	local unit=$1 limit=$2 out score
	out=$(systemd-analyze security --offline=yes "$src/$unit" 2>&1) || true
	score=$(sed -n "s/.*Overall exposure level for $unit: \([0-9.]*\).*/\1/p" <<<"$out")
	[ -n "$score" ] || {
		fail "$unit: no score in: $out"
		return
	}
	echo "$unit: $score (at most $limit)"
	systemd-analyze security --offline=yes --threshold="${limit/./}" "$src/$unit" >/dev/null 2>&1 ||
		fail "$unit: exposure $score is above $limit"
}
check_score dhcp-snp-web.service 3.0
check_score dhcp-snpd.service 5.0

# What each unit sets, as systemd reads it (the last assignment wins).
setting() { sed -n "s/^$2=//p" "$src/$1" | tail -n 1; }

[ "$(setting dhcp-snp-web.service DynamicUser)" = yes ] || [ -n "$(setting dhcp-snp-web.service User)" ] ||
	fail "dhcp-snp-web.service runs as root"
[ "$(grep -c '^CapabilityBoundingSet=$' "$src/dhcp-snp-web.service")" -eq 1 ] &&
	[ -z "$(setting dhcp-snp-web.service CapabilityBoundingSet)" ] ||
	fail "dhcp-snp-web.service keeps capabilities"
# The kernel module's files are under /proc: not hidden from the page.
[ -z "$(setting dhcp-snp-web.service ProcSubset)" ] || fail "dhcp-snp-web.service hides /proc/dhcp_snp"

# Every option that makes systemd set up a mount namespace for the service.
for opt in PrivateTmp PrivateDevices PrivateMounts PrivateIPC PrivateNetwork ProtectSystem \
	ProtectHome ProtectKernelTunables ProtectKernelModules ProtectKernelLogs \
	ProtectControlGroups ProtectProc ProcSubset DynamicUser RootDirectory RootImage \
	ReadOnlyPaths ReadWritePaths InaccessiblePaths ExecPaths NoExecPaths BindPaths \
	BindReadOnlyPaths TemporaryFileSystem MountAPIVFS MountImages ExtensionImages \
	RuntimeDirectory StateDirectory CacheDirectory LogsDirectory LoadCredential \
	SetCredential LogNamespace NetworkNamespacePath; do
	v=$(setting dhcp-snpd.service "$opt")
	case $v in
	'' | no | false | 0) ;;
	*) fail "dhcp-snpd.service: $opt=$v would give it a mount namespace of its own" ;;
	esac
done
want="CAP_NET_RAW CAP_NET_ADMIN CAP_SYS_ADMIN"
[ "$(setting dhcp-snpd.service CapabilityBoundingSet)" = "$want" ] ||
	fail "dhcp-snpd.service: capabilities $(setting dhcp-snpd.service CapabilityBoundingSet), not $want"
for opt in RestrictAddressFamilies DevicePolicy SystemCallFilter SystemCallArchitectures; do
	[ -n "$(setting dhcp-snpd.service "$opt")" ] || fail "dhcp-snpd.service sets no $opt"
done
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
