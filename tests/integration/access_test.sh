#!/usr/bin/env bash
# What a user without privilege gets of dhcp-snpd, as the status page's
# unit runs it (a user of its own, no capability): the control files, read
# through the mount (dhcp-snp-ctl status); not the verdict counts, whose
# socket only root and the group dhcp-snp may connect to.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab
command -v setpriv >/dev/null || {
	echo "SKIP: setpriv is not installed"
	exit 77
}
lab_init
lab_topology
# shellcheck disable=SC2119
lab_start_daemon
socket=$LAB_MNT.verdicts
lab_wait test -S "$socket" || it_fail "no verdict socket at $socket"

nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# The report that a connection to the socket gets ($1: who connects).
verdicts() {
	"$@" /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print(s.recv(4096).decode(), end="")' "$socket"
}

mode=$(stat -c %a "$socket")
if getent group dhcp-snp >/dev/null; then
	it_expect_eq "the verdict socket's mode" "$mode" 660
	it_expect_eq "the verdict socket's group" "$(stat -c %G "$socket")" dhcp-snp
else
	it_expect_eq "the verdict socket's mode (no group dhcp-snp here)" "$mode" 600
fi
out=$(verdicts env 2>&1) || it_fail "root cannot read the verdicts: $out"
grep -q '^verdicts: ' <<<"$out" || it_fail "root's verdicts: $out"
out=$(verdicts nobody 2>&1) && it_fail "another user read the verdict counts: $out"
grep -q PermissionError <<<"$out" || it_fail "another user's connection: $out"

# In the router's namespace, where status asks the daemon for its dump.
out=$(lab_router setpriv --reuid=65534 --regid=65534 --clear-groups \
	"$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" status 2>&1) ||
	it_fail "another user cannot read the control files: $out"
grep -q "trusted DHCP servers" <<<"$out" || it_fail "another user's status: $out"
echo "PASS"
