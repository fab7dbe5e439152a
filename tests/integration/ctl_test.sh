#!/usr/bin/env bash
# dhcp-snp-ctl against the daemon's files in the lab: a settings file with
# one wrong line names it and writes nothing; a good file is written and read
# back, and status shows it; every file that apply refuses (a bridge name
# with a typo, an address or MAC no client has, a settings path that is no
# file) or whose read-back differs (a static binding the module refuses, a
# bridge without wireless ports) leaves the control files byte for byte as
# they were; addresses are compared as values; a directory without control
# files fails status.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab dhcp-snp-ctl
it_lab_with_leases
# In the router's namespace: status asks dhcp-snpd's netlink socket there for
# its dump, and apply checks the bridge names against the devices there.
ctl() { lab_router "$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" "$@"; }
written_files() {
	local f
	for f in dhcp_snp_enable dhcp_snp_arp_check dhcp_snp_ip_check dhcp_snp_escap_time \
		dhcp_snp_trust_intf dhcp_snp_sercure_intf dhcp_snp_static_ipmac; do
		printf '%s: %s\n' "$f" "$(lab_read "$f")"
	done
}
expect_in() { grep -qF -- "$2" <<<"$3" || lab_fail "$1: no '$2' in: $3"; }

status=$(ctl status) || lab_fail "status failed: $status"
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
out=$(ctl apply "$LAB_TMP/bad.conf" 2>&1) && lab_fail "apply of a wrong file succeeded: $out"
expect_in "wrong file" "$LAB_TMP/bad.conf:4: static: \"192.168.1.300\" is not an IPv4 address" "$out"
expect_in "wrong file" "nothing was written" "$out"
lab_expect_eq "the files after a wrong file" "$(written_files)" "$before"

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
out=$(ctl apply "$LAB_TMP/good.conf" 2>&1) || lab_fail "apply of a good file failed: $out"
status=$(ctl status) || lab_fail "status failed: $status"
expect_in "status" "switches     snooping on, ARP check on, IP check on" "$status"
expect_in "status" "escape time  0 min after start-up: enforcement on now" "$status"
expect_in "status" "br-lan_1     $LAB_MAC_LAN_SERVER  on " "$status"
expect_in "status" "br-lan_1     ra0, ra1" "$status"
expect_in "status" "00:aa:bb:cc:dd:ee  192.168.1.20" "$status"
expect_in "status" "label 1    trusted" "$status"
lab_expect_eq "static file" "$(lab_read dhcp_snp_static_ipmac)" "00:aa:bb:cc:dd:ee     192.168.1.20"

# Each case: a settings file (or a path) that apply must refuse, and what it
# says. The files hold the good file's settings, which each case would change.
refused() {
	local name=$1 path=$2 message=$3
	before=$(written_files)
	out=$(ctl apply "$path" 2>&1) && lab_fail "$name: apply succeeded: $out"
	expect_in "$name" "$message" "$out"
	lab_expect_eq "$name: the files afterwards" "$(written_files)" "$before"
}
case_file() {
	printf '%s\n' "$2" >"$LAB_TMP/$1.conf"
	echo "$LAB_TMP/$1.conf"
}
refused "bridge typo, secure" "$(case_file typo-secure $'arp-check off\nsecure-bridge br-lan1')" \
	"typo-secure.conf:2: secure-bridge br-lan1: there is no device br-lan1 here"
refused "bridge typo, trusted" "$(case_file typo-trusted "trusted-server br-lan1 $LAB_MAC_LAN_SERVER")" \
	"typo-trusted.conf:1: trusted-server br-lan1 ${LAB_MAC_LAN_SERVER,,}: there is no device br-lan1 here"
refused "a port as a bridge" "$(case_file port $'secure-bridge br-lan_1 ra0')" \
	"port.conf:1: secure-bridge ra0: ra0 is not a bridge"
refused "address 0.0.0.0" "$(case_file zero $'static 02:00:00:00:00:31 0.0.0.0')" \
	"zero.conf:1: static: 0.0.0.0 cannot be a client's address"
refused "broadcast address" "$(case_file bcast $'static 02:00:00:00:00:31 255.255.255.255')" \
	"bcast.conf:1: static: 255.255.255.255 cannot be a client's address"
refused "broadcast MAC" "$(case_file bmac $'static ff:ff:ff:ff:ff:ff 192.168.1.31')" \
	"bmac.conf:1: static: ff:ff:ff:ff:ff:ff is the broadcast MAC"
refused "multicast MAC" "$(case_file mmac $'static 01:00:5e:00:00:fb 192.168.1.31')" \
	"mmac.conf:1: static: 01:00:5e:00:00:fb is a multicast MAC"
refused "a directory" "$LAB_TMP" "cannot read $LAB_TMP: it is a directory; nothing was written"
refused "no file" "$LAB_TMP/none.conf" "cannot read $LAB_TMP/none.conf: No such file or directory"
# Written, read back other than written, and put back as it was.
refused "static MAC with a learned binding" \
	"$(case_file taken "$(printf 'arp-check off\nescape-time 9\nstatic %s 192.168.1.30' "$LAB_MAC_C0")")" \
	"static $LAB_MAC_C0 192.168.1.30 was not taken"
expect_in "put back" "what was there before is put back" "$out"
refused "bridge without wireless ports" \
	"$(case_file wired $'ip-check off\nsecure-bridge br-wan\nstatic 00:aa:bb:cc:dd:ef 192.168.1.21')" \
	"secure-bridge br-wan: no secure port"

# Values, not texts: 192.168.1.020 is the 192.168.1.20 that the file lists.
out=$(ctl apply "$(case_file zeros $'static 00:AA:BB:CC:DD:EE 192.168.001.020')" 2>&1) ||
	lab_fail "apply of an address with leading zeros failed: $out"
lab_expect_eq "static file" "$(lab_read dhcp_snp_static_ipmac)" "00:aa:bb:cc:dd:ee     192.168.1.20"

out=$("$LAB_BIN/dhcp-snp-ctl" --files "$LAB_TMP" status 2>&1) && lab_fail "status of $LAB_TMP succeeded"
expect_in "no files" "holds no control files" "$out"
echo "PASS"
