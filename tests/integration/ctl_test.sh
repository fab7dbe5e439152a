#!/usr/bin/env bash
# dhcp-snp-ctl against the daemon's files in the lab: a settings file with
# one wrong line names it and writes nothing; a good file is written and read
# back, and status shows it; a static binding that the module refuses (its
# MAC has a learned binding) makes apply fail; a directory without control
# files fails status.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab
[ -x "$LAB_BIN/dhcp-snp-ctl" ] || {
	echo "SKIP: $LAB_BIN/dhcp-snp-ctl is not built"
	exit 77
}
it_lab_with_leases
# In the router's namespace: status asks dhcp-snpd's netlink socket there for its dump.
ctl() { lab_router "$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" "$@"; }
written_files() {
	local f
	for f in dhcp_snp_enable dhcp_snp_arp_check dhcp_snp_ip_check dhcp_snp_escap_time \
		dhcp_snp_trust_intf dhcp_snp_sercure_intf dhcp_snp_static_ipmac; do
		printf '%s: %s\n' "$f" "$(lab_read "$f")"
	done
}
expect_in() { grep -qF -- "$2" <<<"$3" || it_fail "$1: no '$2' in: $3"; }

status=$(ctl status) || it_fail "status failed: $status"
expect_in "status" "$LAB_MAC_C0" "$status"
expect_in "status" "trusted DHCP servers" "$status"

before=$(written_files)
cat >"$LAB_TMP/bad.conf" <<EOF2
# one wrong line among good ones
arp-check on
trusted-server br-lan_1 $LAB_MAC_LAN_SERVER
static 00:aa:bb:cc:dd:ee 192.168.1.300
escape-time 0
EOF2
out=$(ctl apply "$LAB_TMP/bad.conf" 2>&1) && it_fail "apply of a wrong file succeeded: $out"
expect_in "wrong file" "$LAB_TMP/bad.conf:4: static: \"192.168.1.300\" is not an IPv4 address" "$out"
expect_in "wrong file" "nothing was written" "$out"
it_expect_eq "the files after a wrong file" "$(written_files)" "$before"

cat >"$LAB_TMP/good.conf" <<EOF2
# the lab router
enable on
arp-check on
ip-check on
escape-time 0
trusted-server br-lan_1 $LAB_MAC_LAN_SERVER
secure-bridge br-lan_1
static 00:aa:bb:cc:dd:ee 192.168.1.20
EOF2
out=$(ctl apply "$LAB_TMP/good.conf" 2>&1) || it_fail "apply of a good file failed: $out"
status=$(ctl status) || it_fail "status failed: $status"
expect_in "status" "switches     snooping on, ARP check on, IP check on" "$status"
expect_in "status" "escape time  0 min after start-up: enforcement on now" "$status"
expect_in "status" "br-lan_1     $LAB_MAC_LAN_SERVER  on " "$status"
expect_in "status" "br-lan_1     ra0, ra1" "$status"
expect_in "status" "00:aa:bb:cc:dd:ee  192.168.1.20" "$status"
expect_in "status" "label 1    trusted" "$status"
it_expect_eq "static file" "$(lab_read dhcp_snp_static_ipmac)" "00:aa:bb:cc:dd:ee     192.168.1.20"

echo "static $LAB_MAC_C0 192.168.1.30" >"$LAB_TMP/taken.conf"
out=$(ctl apply "$LAB_TMP/taken.conf" 2>&1) && it_fail "a refused static binding passed: $out"
expect_in "refused static binding" "static $LAB_MAC_C0 192.168.1.30 was not taken" "$out"

out=$("$LAB_BIN/dhcp-snp-ctl" --files "$LAB_TMP" status 2>&1) && it_fail "status of $LAB_TMP succeeded"
expect_in "no files" "holds no control files" "$out"
echo "PASS"
