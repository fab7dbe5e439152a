#!/usr/bin/env bash
# dhcp_snp_server lists each dnsmasq with its MAC, address and mask and the
# VLAN label of its port: 1 for br-lan_1, 2 for eth0.2 on br-wan (learned
# from the offers to the router's own WAN port address).
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_lab_with_leases

got=$(lab_read dhcp_snp_server | sort)
want=$(printf '%s\n' "$LAB_MAC_LAN_SERVER, $LAB_LAN_NET.2, 255.255.255.0, 1" \
	"$LAB_MAC_WAN_SERVER, $LAB_WAN_NET.1, 255.255.255.0, 2" | sort)
lab_expect_eq "server list" "$got" "$want"

# The dump carries the same two records.
dump=$(lab_router "$LAB_BIN/dhcp-snp-events" dump --raw) || lab_fail "dump failed: $dump"
servers=$(grep -o 'server mac=.*' <<<"$dump" | sort)
want=$(printf '%s\n' \
	"server mac=$LAB_MAC_LAN_SERVER ip=$LAB_LAN_NET.2 mask=255.255.255.0 vlan=1 age=0" \
	"server mac=$LAB_MAC_WAN_SERVER ip=$LAB_WAN_NET.1 mask=255.255.255.0 vlan=2 age=0" | sort)
lab_expect_eq "servers in the dump" "$servers" "$want"
echo "PASS"
