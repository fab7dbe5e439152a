# shellcheck shell=bash
# The kernel packet path counted in instructions (scripts/bench-kernel
# --icount). The guest runs under QEMU's instruction counting on one
# processor (-icount shift=0): its clock advances 1 ns per instruction, so
# the guest time a sender takes per frame is the instructions that the whole
# path of one frame costs (send, bridge, receive), whatever the host's load.
#
# Every case is one 60-byte frame sent over and over (dhcp-snp-blast
# --frame, unpaced) for SECONDS of guest time from the sender's port p-snd:
#   the bridge alone (the frame reaches the receiver);
#   the bridge dropping it before its pre-routing hook (p-snd disabled:
#     what a frame refused by a hook would cost without the hook);
#   dhcp_snp.ko with its checks on, p-snd secure (bench-lib.sh);
#   the nftables ruleset of the same checks, loaded three times (the hash of
#     its set is seeded at every load, which moves its figure by about 1 %).
# What the module or nftables adds is counted over the bridge alone when the
# frame reaches the receiver, over the early drop when it does not. The
# receiver's interface counts the frames that reach it: every run passes all
# of its frames or none.
# Usage (in the guest): bench-icount.sh [SECONDS]
set -u
seconds=${1:-0.5}
# shellcheck source=tests/kernel/bench-lib.sh
source /tests/bench-lib.sh

# A sender outside the table: its MAC lands in the bucket of binding 8's.
unbound_mac=02:bb:00:00:00:c8 unbound_ip=10.0.200.1
# The cases with the table full (128 bindings, where learning from a new
# sender stops at the limit) and with it half full (64: learning then walks
# the sender's bucket on every frame).
full_cases="ipv4-bound ipv4-unbound arp-request-bound arp-request-unbound arp-reply-bound arp-reply-unbound"
half_cases="ipv4-half"
cases="$full_cases $half_cases"

# The frame of a case, in the scenario runner's notation, to the host behind
# the receiver's port (bench-lib.sh); ARP asks for or answers the receiver's
# address.
case_frame() {
	local mac=$snd_mac ip=10.0.0.1
	case $1 in
	*-unbound) mac=$unbound_mac ip=$unbound_ip ;;
	esac
	case $1 in
	ipv4-*) echo "ipv4 src=$mac dst=$sink_mac sip=$ip dip=198.51.100.1 proto=17 sport=1024 dport=9 len=26" ;;
	arp-request-*) echo "arp op=1 src=$mac dst=$sink_mac sha=$mac spa=$ip tpa=198.51.100.1" ;;
	arp-reply-*) echo "arp op=2 src=$mac dst=$sink_mac sha=$mac spa=$ip tha=$rcv_mac tpa=198.51.100.1" ;;
	*) fail "no such case: $1" ;;
	esac
}

# Figures by "WAY CASE": guest ns per frame, and pass or drop.
declare -A ns verdict

# One run of a case's frame for WAY: its figure and verdict.
measure() {
	local way=$1 name=$2 frame out sent took rx0 tx0 passed sent_back
	frame=$(case_frame "$name")
	rx0=$(rcv_counter rx_packets)
	tx0=$(rcv_counter tx_packets)
	out=$(ip netns exec snd dhcp-snp-blast --frame "$frame" --cpu 0 eth0 0 "$seconds") ||
		fail "dhcp-snp-blast failed: $out"
	passed=$(($(rcv_counter rx_packets) - rx0))
	sent_back=$(($(rcv_counter tx_packets) - tx0))
	sent=$(sed -n 's/^sent \([0-9]*\) frames in [0-9.]* s.*/\1/p' <<<"$out")
	took=$(sed -n 's/^sent [0-9]* frames in \([0-9.]*\) s.*/\1/p' <<<"$out")
	{ [ -n "$sent" ] && [ "$sent" -gt 0 ]; } || fail "dhcp-snp-blast said: $out"
	[ "$sent_back" -eq 0 ] || fail "$way $name: the receiver sent $sent_back frames"
	if [ "$passed" -eq "$sent" ]; then
		verdict[$way $name]=pass
	elif [ "$passed" -eq 0 ]; then
		verdict[$way $name]=drop
	else
		fail "$way $name: $passed of $sent frames reached the receiver"
	fi
	ns[$way $name]=$(awk -v t="$took" -v n="$sent" 'BEGIN {printf "%.1f", t * 1e9 / n}')
	printf '  %-8s %-20s %9s ns/frame  %s  (%d frames)\n' "$way" "$name" "${ns[$way $name]}" \
		"${verdict[$way $name]}" "$sent"
}

# Every case of a list for WAY, which must give each the verdict EXPECTED
# (pass, drop, or bound: pass from a bound sender, drop from an unbound one;
# any: either).
measure_all() {
	local way=$1 expected=$2 name want
	shift 2
	for name in "$@"; do
		measure "$way" "$name"
		want=$expected
		if [ "$want" = bound ]; then
			want=pass
			[ "${name%-unbound}" != "$name" ] && want=drop
		fi
		[ "$want" = any ] || [ "${verdict[$way $name]}" = "$want" ] ||
			fail "$way $name: ${verdict[$way $name]}, not $want"
	done
}

# What WAY adds to CASE over the bridge doing the same with the frame.
added() {
	local base=bridge
	[ "${verdict[$1 $2]}" = drop ] && base=drop
	awk -v w="${ns[$1 $2]}" -v b="${ns[$base $2]}" 'BEGIN {printf "%.1f", w - b}'
}

load_nft_modules
topology
# The bridge's MAC table hashes with a seed drawn at boot, and an entry that
# shares its bucket with one learned later costs a few dozen instructions
# more from then on: every sender is in it from the start (static, as the
# receiver's side), so that every way of one boot finds the same table.
for mac in "$snd_mac" "$unbound_mac"; do
	bridge fdb add "$mac" dev p-snd master static || fail "cannot add $mac to br0"
done
echo "kernel packet path, counted: guest ns per frame (QEMU -icount shift=0: instructions per frame), 1 processor; one 60-byte frame sent over and over for $seconds guest s per run (dhcp-snp-blast --frame); the module loaded once (its table has no seed), nftables three times"
# shellcheck disable=SC2086 # the lists' words are the cases
{
	measure_all bridge pass $cases
	bridge link set dev p-snd state 0 || fail "cannot disable p-snd"
	measure_all drop drop $cases
	bridge link set dev p-snd state 3 || fail "cannot enable p-snd"
	module_on 128
	measure_all module any $full_cases
	module_off
	module_on 64
	measure_all module any $half_cases
	module_off
	for load in 1 2 3; do
		nft_on 128
		measure_all "nft$load" bound $full_cases
		nft_off
		nft_on 64
		measure_all "nft$load" bound $half_cases
		nft_off
	done
}

# A case's figures: the module's addition, then nftables' three, their
# median, lowest and highest.
figures() {
	awk -v m="$(added module "$1")" -v a="$(added nft1 "$1")" -v b="$(added nft2 "$1")" \
		-v d="$(added nft3 "$1")" 'BEGIN {
		lo = a; if (b < lo) lo = b; if (d < lo) lo = d
		hi = a; if (b > hi) hi = b; if (d > hi) hi = d
		print m, a, b, d, a + b + d - lo - hi, lo, hi
	}'
}

echo "added per frame (instructions) over the bridge passing the frame, or dropping it before the hook where the check drops it:"
for name in $cases; do
	read -r m a b d med lo hi < <(figures "$name")
	awk -v c="$name" -v m="$m" -v mv="${verdict[module $name]}" -v nv="${verdict[nft1 $name]}" \
		-v a="$a" -v b="$b" -v d="$d" -v med="$med" -v lo="$lo" -v hi="$hi" 'BEGIN {
		spread = med > 0 ? 50 * (hi - lo) / med : 0
		printf "  %-20s module %7.1f (%s)  nftables %7.1f %7.1f %7.1f (%s): median %7.1f, %.1f .. %.1f (+-%.2f %%)\n", c, m, mv, a, b, d, nv, med, lo, hi, spread
	}'
	[ "${verdict[module $name]}" = "${verdict[nft1 $name]}" ] ||
		echo "  (the module's verdict on $name is ${verdict[module $name]}, nftables' ${verdict[nft1 $name]})"
done
echo "one line per case: ratio CASE MODULE_ADDED NFT_ADDED (nftables' median) MODULE_ADDED/NFT_ADDED"
for name in $cases; do
	read -r m _ _ _ med _ _ < <(figures "$name")
	awk -v c="$name" -v m="$m" -v med="$med" 'BEGIN {
		if (med > 0)
			printf "ratio %s %.0f %.0f %.2f\n", c, m, med, m / med
		else
			printf "ratio %s %.0f %.0f -\n", c, m, med
	}'
done
