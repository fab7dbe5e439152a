#!/usr/bin/env bash
# The bindings in dhcp_snp_table are the leases dnsmasq granted (its lease
# files): MAC, address, host name and client identifier; the renew time is
# half the lease, counted from when it was granted.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_lab_with_leases

leases=$(cat "$LAB_TMP"/dnsmasq-*.leases)
rows=$(it_table_rows)
now=$(date +%s)
lab_expect_eq "bindings" "$(wc -l <<<"$rows")" "$(wc -l <<<"$leases")"
lab_expect_eq "leases (two LAN clients and the router's WAN uplink)" "$(wc -l <<<"$leases")" 3

while read -r expiry mac ip host clientid; do
	row=$(awk -v mac="$mac" '$1 == mac' <<<"$rows")
	[ -n "$row" ] || lab_fail "no binding for the lease of $mac: $rows"
	read -r _ b_ip b_bridge b_renew b_host b_uid _ b_status <<<"$row"
	# dnsmasq writes "*" where the module keeps "NULL".
	[ "$host" = "*" ] && host=NULL
	[ "$clientid" = "*" ] && clientid=NULL
	lab_expect_eq "$mac address" "$b_ip" "$ip"
	lab_expect_eq "$mac host name" "$b_host" "$host"
	lab_expect_eq "$mac client identifier" "$b_uid" "$clientid"
	lab_expect_eq "$mac status" "$b_status" dynamic
	case $ip in
	"$LAB_LAN_NET".*) lease=$LAB_LAN_LEASE bridge=br-lan_1 ;;
	*) lease=$LAB_WAN_LEASE bridge=br-wan ;;
	esac
	lab_expect_eq "$mac bridge" "$b_bridge" "$bridge"
	# Granted at expiry - lease; the module renews at half of it.
	want=$((expiry - lease + lease / 2 - now))
	diff=$((b_renew - want))
	[ "${diff#-}" -le 3 ] || lab_fail "$mac renew time $b_renew, want about $want (half of ${lease}s)"
done <<<"$leases"

# The vendor classes come from the clients' requests.
lab_expect_eq "c0 vendor" "$(awk -v m="$LAB_MAC_C0" '$1 == m {print $7}' <<<"$rows")" lab-udhcpc
lab_expect_eq "c1 vendor" "$(awk -v m="$LAB_MAC_C1" '$1 == m {print $7}' <<<"$rows")" lab-dhclient
echo "PASS"
