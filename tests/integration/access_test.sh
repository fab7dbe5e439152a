#!/usr/bin/env bash
# What a user without privilege gets of dhcp-snpd, as the status page's
# unit runs it (a user of its own, no capability): the control files, read
# through the mount, and the dump and the drop counters that the daemon's
# family answers to every user (dhcp-snp-ctl status).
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
# In the router's namespace, where status asks the daemon for its dump.
out=$(lab_router setpriv --reuid=65534 --regid=65534 --clear-groups \
	"$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" status 2>&1) ||
	lab_fail "another user cannot read the control files: $out"
grep -q "trusted DHCP servers" <<<"$out" || lab_fail "another user's status: $out"
grep -q "^rogue servers" <<<"$out" || lab_fail "another user's status has no drops: $out"
grep -q "^unreadable" <<<"$out" && lab_fail "another user's status misses something: $out"
echo "PASS"
