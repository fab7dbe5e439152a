# shellcheck shell=bash
# The kernel packet path measured in the guest (scripts/bench-kernel): the
# same 60-byte IPv4 frames from a sender in one namespace through the bridge
# br0 of the guest's own namespace to a receiver in another, three ways in
# the same boot:
#   (a) the bridge alone;
#   (b) dhcp_snp.ko loaded, the ARP and IP checks on, the sender's port
#       secure (named wireless, the ports a bridge's secure entry covers),
#       128 dynamic bindings (DHCP acknowledgements seen on the receiver's
#       port), the sender among them;
#   (c) no module: an nftables bridge-family ruleset with the same checks for
#       the sender's port (bench-lib.sh: the 128 MAC and address pairs in one
#       set, looked up for IPv4 and ARP; drop otherwise).
# Frames per second counted at the receiver's interface, each way's best of
# ROUNDS runs of SECONDS, the ways interleaved in every round.
# Usage (in the guest): bench.sh [SECONDS] [ROUNDS]
set -u
seconds=${1:-3}
rounds=${2:-5}
# shellcheck source=tests/kernel/bench-lib.sh
source /tests/bench-lib.sh
sender_cpu=$(($(nproc) - 1))

rx_packets() { rcv_counter rx_packets; }

# One run: frames per second at the receiver (integer).
run() {
	local before after out took
	before=$(rx_packets)
	out=$(ip netns exec snd dhcp-snp-blast --flows 1 --cpu "$sender_cpu" eth0 0 "$seconds") ||
		fail "dhcp-snp-blast failed: $out"
	after=$(rx_packets)
	took=$(echo "$out" | sed -n 's/^sent [0-9]* frames in \([0-9.]*\) s.*/\1/p')
	[ -n "$took" ] || fail "dhcp-snp-blast said: $out"
	awk -v n="$((after - before))" -v t="$took" 'BEGIN {printf "%d\n", n / t}'
}

load_nft_modules
topology
best_a=0 best_b=0 best_c=0
for r in $(seq 1 "$rounds"); do
	a=$(run)
	module_on 128
	b=$(run)
	module_off
	nft_on 128
	c=$(run)
	nft_off
	echo "round $r: (a) $a fps, (b) $b fps, (c) $c fps"
	[ "$a" -gt "$best_a" ] && best_a=$a
	[ "$b" -gt "$best_b" ] && best_b=$b
	[ "$c" -gt "$best_c" ] && best_c=$c
done

awk -v a="$best_a" -v b="$best_b" -v c="$best_c" -v cpus="$(nproc)" -v cpu="$sender_cpu" \
	-v s="$seconds" -v r="$rounds" 'BEGIN {
	printf "kernel packet path: 60-byte frames through br0, %d guest processors; sender dhcp-snp-blast, 1 thread on processor %d, batches of 64; best of %d runs of %d s\n", cpus, cpu, r, s
	ta = 1e9 / a; tb = 1e9 / b; tc = 1e9 / c
	printf "  (a) bridge alone           %10d fps  %8.1f ns/frame\n", a, ta
	printf "  (b) dhcp_snp.ko, checks on %10d fps  %8.1f ns/frame  added %7.1f ns\n", b, tb, tb - ta
	printf "  (c) nftables, same checks  %10d fps  %8.1f ns/frame  added %7.1f ns\n", c, tc, tc - ta
	if (tc - ta > 0)
		printf "  added cost (b)/(c): %.2f\n", (tb - ta) / (tc - ta)
	else
		printf "  added cost (b)/(c): nftables added nothing measurable\n"
}'
