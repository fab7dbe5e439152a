# shellcheck shell=bash
# shellcheck disable=SC2002 # cat is the whole read that small reads are compared with
# Reads of any size: every one of the ten files read a byte at a time
# (dd bs=1) gives what cat gives, with listings that span several of the
# kernel's sequence-file buffers (128 learned servers, 40 static bindings,
# trusted servers on every port); several readers of dhcp_snp_table at
# once, in small pieces, each get the whole table.

KL_READ_ROUNDS=10

# COUNT offers from the namespace behind a port, each from a server MAC of
# its own (PREFIX:NN), to the client of a static binding (offers to a
# client nobody knows teach nothing).
kl_offers_from() {
	local ns=$1 prefix=$2 net=$3 count=$4 i frames=()
	for i in $(seq 1 "$count"); do
		[ "$i" -gt 1 ] && frames+=("then" dhcp eth0)
		frames+=(type=2 src="$(printf '%s:%02x' "$prefix" "$i")" chaddr=02:77:00:00:00:01
			yiaddr="$net.200" sip="$net.$((i + 100))" server_id="$net.$((i + 100))"
			mask=255.255.255.0 lease=600)
	done
	lab_in "$ns" dhcp-snp-inject dhcp eth0 "${frames[@]}" >/dev/null
}

# The text of the file called NAME on standard input, with the renew_time
# column (the seconds left of a lease, which go down while it is read)
# taken out of the binding table.
kl_text_of() {
	if [ "$1" = dhcp_snp_table ]; then
		sed -E 's/^(.{56}).{15}/\1/'
	else
		cat
	fi
}

test_small_reads() {
	local f i statics="" whole bytes lines pids=() bad
	lab_topology
	kl_load
	statics="02:77:00:00:00:01 $LAB_LAN_NET.200 "
	for i in $(seq 1 39); do
		statics+="$(printf '02:aa:00:00:00:%02x' "$i") $LAB_LAN_NET.$((i + 30)) "
	done
	# One write(2) of the whole set (the shell's echo writes a long line in
	# pieces, and every write replaces the set).
	echo "$statics" >"$LAB_TMP/statics"
	dd if="$LAB_TMP/statics" of="$KL_PROC/dhcp_snp_static_ipmac" bs=4096 2>/dev/null
	kl_offers_from "$LAB_NS_SERVER" 02:5e:00:00:01 "$LAB_LAN_NET" 64
	kl_offers_from "$LAB_NS_WAN" 02:5e:00:00:02 "$LAB_WAN_NET" 64
	lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER br-wan $LAB_MAC_WAN_SERVER"
	lab_write dhcp_snp_sercure_intf br-lan_1
	lab_write dhcp_snp_escap_time 40
	lines=$(wc -l <"$KL_PROC/dhcp_snp_server")
	lab_check "128 servers listed ($lines lines, $(wc -c <"$KL_PROC/dhcp_snp_server") bytes)" [ "$lines" -eq 128 ]
	lab_check "the table lists the 40 static bindings" \
		[ "$(grep -c ' static$' "$KL_PROC/dhcp_snp_table")" -eq 40 ]
	lab_check "the static listing has them too" [ "$(wc -l <"$KL_PROC/dhcp_snp_static_ipmac")" -eq 40 ]
	for f in "$KL_PROC"/*; do
		whole=$(cat "$f" 2>/dev/null | kl_text_of "${f##*/}" | od -An -c)
		bytes=$(dd if="$f" bs=1 2>/dev/null | kl_text_of "${f##*/}" | od -An -c)
		lab_check "${f##*/}: dd bs=1 gives what cat gives ($(cat "$f" 2>/dev/null | wc -c) bytes)" \
			[ "$whole" = "$bytes" ]
	done

	# Readers of the table at once, each in pieces of its own size.
	cat "$KL_PROC/dhcp_snp_table" | kl_text_of dhcp_snp_table >"$LAB_TMP/table.whole"
	for i in 1 2 3 4; do
		(
			bad=0
			for _ in $(seq "$KL_READ_ROUNDS"); do
				dd if="$KL_PROC/dhcp_snp_table" bs=$((40 + 13 * i)) 2>/dev/null |
					kl_text_of dhcp_snp_table | cmp -s - "$LAB_TMP/table.whole" ||
					bad=$((bad + 1))
			done
			echo "$bad" >"$LAB_TMP/reader$i.bad"
		) &
		pids+=($!)
	done
	wait "${pids[@]}"
	bad=$(awk '{ s += $1 } END { print s + 0 }' "$LAB_TMP"/reader*.bad)
	lab_check "4 readers at once, $KL_READ_ROUNDS tables each: $bad differ" [ "$bad" -eq 0 ]
	kl_unload
	kl_nothing_left
	return "$LAB_FAILED"
}
