#!/usr/bin/env bash
# Stopping dhcp-snpd sends one client deleted event per dynamic binding (none
# for a static one), exits 0, unmounts its files and leaves no socket behind.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_lab_with_leases
events=$LAB_TMP/events.out

lab_write dhcp_snp_static_ipmac "02:aa:bb:cc:dd:ee $LAB_LAN_NET.50"
lab_expect_eq "static bindings" "$(lab_read dhcp_snp_static_ipmac)" "02:aa:bb:cc:dd:ee     $LAB_LAN_NET.50"
dynamic=$(it_table_rows | awk '$8 == "dynamic" {print $1}' | sort)
lab_expect_eq "dynamic bindings" "$(wc -l <<<"$dynamic")" 3

mark=$(wc -l <"$events")
lab_stop_daemon
rc=$?
lab_expect_eq "dhcp-snpd exit status" "$rc" 0
deletes() { sed -n "$((mark + 1)),\$p" "$events" | grep ' cmd=3 '; }
enough() { [ "$(deletes | wc -l)" -ge 3 ]; }
lab_wait enough || lab_fail "fewer than 3 delete events: $(deletes)"
# The daemon is gone: nothing more can come; the listener prints what it has.
lab_stop "$IT_LISTENER_PID"
got=$(deletes | grep -o 'client mac=[^ ]*' | cut -d= -f2 | sort)
lab_expect_eq "deleted clients" "$got" "$dynamic"

lab_mounted && lab_fail "$LAB_MNT is still mounted"
[ -e "$LAB_MNT/dhcp_snp_table" ] && lab_fail "the files are still there"
# shellcheck disable=SC2016
lab_router awk -v port=$((0x44534e50)) '$2 == 2 && $3 == port {exit 1}' /proc/net/netlink ||
	lab_fail "the daemon's netlink socket is still there"
echo "PASS"
