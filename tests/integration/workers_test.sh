#!/usr/bin/env bash
# Many clients' exchanges at once, judged by several frame workers, give the
# table that one worker gives: each client's DISCOVER, the server's OFFER,
# the client's REQUEST and the server's ACK enter on ra0 right after each
# other, as fast as a real server answers (one dhcp-snp-inject run per
# client, all clients at the same time), and every binding has its address,
# host name and vendor class and renews at half the lease, as the ACK left
# it. Client and server frames are different flows: judged out of order, a
# REQUEST after its ACK would put the renew time back to 900 s, and an ACK
# before its DISCOVER would make a binding without the host name.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab

CLIENTS=24
LEASE=600
SEVERAL=8

lab_init
lab_topology

client_mac() { printf '02:c2:00:00:00:%02x' "$1"; }
client_ip() { echo "$LAB_LAN_NET.$((100 + $1))"; }

# One client's exchange: its four frames in order, in one injector run.
exchange() {
	local mac ip client server
	mac=$(client_mac "$1")
	ip=$(client_ip "$1")
	client=(chaddr="$mac" hostname="host$1" vendor=burst)
	# Option 53 first, as servers put it.
	server=(dst="$mac" chaddr="$mac" yiaddr="$ip" dip="$ip" src="$LAB_MAC_LAN_SERVER"
		sip="$LAB_LAN_NET.2" server_id="$LAB_LAN_NET.2" mask=255.255.255.0 lease="$LEASE")
	lab_in "$LAB_NS_C0" "$LAB_BIN/dhcp-snp-inject" \
		dhcp eth0 type=1 "${client[@]}" "then" dhcp eth0 type=2 "${server[@]}" "then" \
		dhcp eth0 type=3 "${client[@]}" "then" dhcp eth0 type=5 "${server[@]}"
}

# Meanwhile a busy LAN: IPv4 from c1 to many addresses, so that every
# worker has frames to judge.
flood() {
	local i frames=()
	for ((i = 1; i <= 16; i++)); do
		frames+=(ipv4 eth0 src="$LAB_MAC_C1" dst=02:00:00:00:00:01 sip="$LAB_LAN_NET.$((200 + i))"
			dip="10.9.$i.$i" "then")
	done
	lab_in "$LAB_NS_C1" "$LAB_BIN/dhcp-snp-inject" --count 500 "${frames[@]:0:${#frames[@]}-1}"
}

# The clients' rows of the table (the flood's sender may be learned too).
client_rows() { it_table_rows | grep '^02:c2:'; }
all_acked() { [ "$(client_rows | awk '$2 != "0.0.0.0"' | wc -l)" -ge "$CLIENTS" ]; }

# The table after every client's exchange with WORKERS frame workers, as
# "mac ip bridge host uid vendor status" lines; the renew times checked.
table_with() {
	local workers=$1 i pids=() renew
	lab_start_daemon --workers "$workers"
	flood &
	pids+=($!)
	for ((i = 1; i <= CLIENTS; i++)); do
		exchange "$i" &
		pids+=($!)
	done
	for i in "${pids[@]}"; do
		wait "$i" || lab_fail "an injection failed"
	done
	lab_wait all_acked || lab_fail "$workers workers: not every exchange ended in a binding: $(client_rows)"
	# The ACK sets the renew time to half the lease; a REQUEST judged after
	# it would have put it back to 900 s.
	for renew in $(client_rows | awk '{print $4}'); do
		[ "$renew" -le $((LEASE / 2)) ] || lab_fail "$workers workers: renew $renew, over half the lease: $(client_rows)"
	done
	client_rows | awk '{print $1, $2, $3, $5, $6, $7, $8}' | sort >"$LAB_TMP/table-$workers"
	lab_stop_daemon || lab_fail "dhcp-snpd with $workers workers exited with status $?"
}

table_with 1
table_with "$SEVERAL"
lab_expect_eq "bindings of one worker" "$(wc -l <"$LAB_TMP/table-1")" "$CLIENTS"
want=$(for ((i = 1; i <= CLIENTS; i++)); do
	echo "$(client_mac "$i") $(client_ip "$i") br-lan_1 host$i NULL burst dynamic"
done | sort)
lab_expect_eq "table of one worker" "$(cat "$LAB_TMP/table-1")" "$want"
lab_expect_eq "table of $SEVERAL workers" "$(cat "$LAB_TMP/table-$SEVERAL")" "$(cat "$LAB_TMP/table-1")"
echo "PASS"
