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
#       the sender's port (sets of ether saddr . ip saddr for IPv4 and of
#       ether saddr . arp saddr ip for ARP, the same 128 pairs; drop otherwise).
# Frames per second counted at the receiver's interface, each way's best of
# ROUNDS runs of SECONDS, the ways interleaved in every round.
# Usage (in the guest): bench.sh [SECONDS] [ROUNDS]
set -u
seconds=${1:-3}
rounds=${2:-5}
module=/lib/modules/dhcp_snp.ko
proc=/proc/dhcp_snp
sender_cpu=$(($(nproc) - 1))
fail() {
	echo "bench: $*" >&2
	exit 1
}

# The sender's frames (dhcp-snp-blast --flows 1): 02:bb:00:00:00:00 and
# 10.0.0.1 to 02:bb:ff:ff:ff:fe and 198.51.100.1. Binding i: 02:bb:00:00:00:i
# and 10.0.i.1, as blast's flow i would be.
snd_mac=02:bb:00:00:00:00 rcv_mac=02:bb:ff:ff:ff:fe
binding_mac() { printf '02:bb:00:00:00:%02x' "$1"; }
binding_ip() { printf '10.0.%d.1' "$1"; }

topology() {
	sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
	{ ip netns add snd && ip netns add rcv; } || fail "cannot add the namespaces"
	ip link add br0 type bridge || fail "cannot add br0"
	ip link add p-snd type veth peer name eth0 netns snd
	ip link add p-rcv type veth peer name eth0 netns rcv
	for p in p-snd p-rcv; do
		ip link set "$p" master br0
		ip link set "$p" up
	done
	ip link set br0 up
	ip -n snd link set eth0 address "$snd_mac" up
	ip -n rcv link set eth0 address "$rcv_mac" up
	ip -n rcv addr add 198.51.100.1/24 dev eth0
}

rx_packets() { ip netns exec rcv cat /sys/class/net/eth0/statistics/rx_packets; }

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

# IPv4 packets the receiver's stack took in (its own traffic and ARP aside).
# shellcheck disable=SC2016 # the fields are awk's
ip_in() { ip netns exec rcv awk '$1 == "Ip:" && $4 ~ /^[0-9]+$/ {print $4}' /proc/net/snmp; }

# How many of 20 IPv4 frames from MAC and ADDRESS on the sender's port reach
# the receiver.
reaching() {
	local before after
	before=$(ip_in)
	ip netns exec snd dhcp-snp-inject --count 20 ipv4 eth0 src="$1" dst="$rcv_mac" sip="$2" \
		dip=198.51.100.1 proto=17 >/dev/null || fail "dhcp-snp-inject failed"
	sleep 0.2
	after=$(ip_in)
	echo $((after - before))
}

# The checks really on: the sender's frames pass, a foreign address's do not.
checks_hold() {
	local ok spoofed
	ok=$(reaching "$snd_mac" 10.0.0.1)
	spoofed=$(reaching "$snd_mac" 10.9.9.9)
	{ [ "$ok" -ge 20 ] && [ "$spoofed" -eq 0 ]; } ||
		fail "$1: the checks do not hold ($ok of 20 bound frames, $spoofed of 20 spoofed reached)"
}

module_on() {
	local i acks=()
	# Only the wireless ports of a bridge become secure: the sender's is named so.
	insmod "$module" wireless_ports=p-snd || fail "insmod failed"
	for i in $(seq 0 127); do
		[ "$i" -gt 0 ] && acks+=("then" dhcp eth0)
		acks+=(type=5 src="$rcv_mac" chaddr="$(binding_mac "$i")" yiaddr="$(binding_ip "$i")"
			sip=198.51.100.1 server_id=198.51.100.1 lease=86400)
	done
	ip netns exec rcv dhcp-snp-inject dhcp eth0 "${acks[@]}" >/dev/null || fail "the acknowledgements failed"
	[ "$(grep -c dynamic "$proc/dhcp_snp_table")" -eq 128 ] ||
		fail "not 128 dynamic bindings: $(grep -c dynamic "$proc/dhcp_snp_table")"
	echo br0 >"$proc/dhcp_snp_sercure_intf"
	echo 1 >"$proc/dhcp_snp_arp_check"
	echo 1 >"$proc/dhcp_snp_ip_check"
	echo 0 >"$proc/dhcp_snp_escap_time"
	checks_hold "the module"
}
module_off() { rmmod dhcp_snp || fail "rmmod failed"; }

nft_on() {
	local i elements=
	for i in $(seq 0 127); do
		elements+="${elements:+, }$(binding_mac "$i") . $(binding_ip "$i")"
	done
	nft -f - <<NFT || fail "nft refused the ruleset"
table bridge snp {
	set ip4 { type ether_addr . ipv4_addr; elements = { $elements } }
	set arp4 { type ether_addr . ipv4_addr; elements = { $elements } }
	chain pre {
		type filter hook prerouting priority -200; policy accept;
		iifname "p-snd" ether type ip ether saddr . ip saddr != @ip4 drop
		iifname "p-snd" ether type arp ether saddr . arp saddr ip != @arp4 drop
	}
}
NFT
	checks_hold "nftables"
}
nft_off() { nft delete table bridge snp || fail "nft delete failed"; }

# nftables' modules, where the kernel has them as modules (in order).
for m in /lib/modules/bench/*.ko; do
	[ -e "$m" ] || continue
	insmod "$m" || fail "cannot load $m"
done
topology
best_a=0 best_b=0 best_c=0
for r in $(seq 1 "$rounds"); do
	a=$(run)
	module_on
	b=$(run)
	module_off
	nft_on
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
