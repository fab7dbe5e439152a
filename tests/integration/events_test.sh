#!/usr/bin/env bash
# dhcp-snp-events listen receives, for each client's exchange and in this
# order, the client added, server offer, server acknowledgement and client
# changed (with the leased address) events; dhclient -r gives a client
# deleted event and the binding is gone.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_lab_with_leases
events=$LAB_TMP/events.out

# Line number of the first line after line $1 that matches $2, or nothing.
line_after() { awk -v after="$1" -v re="$2" 'NR > after && $0 ~ re {print NR; exit}' "$events"; }

exchange_in_order() {
	local mac=$1 ip=$2 at=0 what re
	for what in added offer ack changed; do
		case $what in
		added) re=" cmd=1 .* client mac=$mac " ;;
		offer) re=" cmd=4 .* server mac=$LAB_MAC_LAN_SERVER ip=$LAB_LAN_NET.2 mask=255.255.255.0 vlan=1 " ;;
		ack) re=" cmd=5 .* server mac=$LAB_MAC_LAN_SERVER ip=$LAB_LAN_NET.2 mask=255.255.255.0 vlan=1 " ;;
		changed) re=" cmd=2 .* client mac=$mac ip=$ip .* acked=1 vlan=1 " ;;
		esac
		at=$(line_after "$at" "$re")
		[ -n "$at" ] || lab_fail "no client $what event for $mac in order: $(cat "$events")"
	done
}
exchange_in_order "$LAB_MAC_C0" "$(lab_lease_ip "$LAB_MAC_C0")"
exchange_in_order "$LAB_MAC_C1" "$(lab_lease_ip "$LAB_MAC_C1")"

# The release goes from the client's configured address to the server.
mark=$(wc -l <"$events")
c1_ip=$(lab_lease_ip "$LAB_MAC_C1")
lab_configure "$LAB_NS_C1" "$LAB_MAC_C1"
lab_release "$LAB_NS_C1"
deleted() { [ -n "$(line_after "$mark" " cmd=3 .* client mac=$LAB_MAC_C1 ip=$c1_ip ")" ]; }
lab_wait deleted || lab_fail "no client deleted event after dhclient -r"
rows=$(it_table_rows)
awk -v m="$LAB_MAC_C1" '$1 == m {exit 1}' <<<"$rows" || lab_fail "the binding of $LAB_MAC_C1 is still there: $rows"
awk -v m="$LAB_MAC_C0" '$1 == m {found = 1} END {exit !found}' <<<"$rows" ||
	lab_fail "the binding of $LAB_MAC_C0 went too: $rows"
echo "PASS"
