# shellcheck shell=bash
# The kernel benchmark's guest side, shared by its two ways of measuring
# (bench.sh: frames per second; bench-icount.sh: instructions per frame):
# the topology, the module with its checks on, and the nftables ruleset with
# the same checks. Sourced inside the guest only.
#
# A sender in the namespace snd, a receiver in rcv, each behind a port of the
# bridge br0 in the guest's own namespace (p-snd, p-rcv). The runs are kept
# free of traffic of their own: IPv6 is off everywhere (no router or
# neighbour solicitations), so is the bridge's multicast snooping, the bridge knows the receiver's MAC before the
# first frame (a static entry: nothing is flooded, nothing ages out), and the
# receiver neither answers ARP nor sends anything else.

module=/lib/modules/dhcp_snp.ko
proc=/proc/dhcp_snp
fail() {
	echo "bench: $*" >&2
	exit 1
}

# The sender's frames (dhcp-snp-blast --flows 1): 02:bb:00:00:00:00 and
# 10.0.0.1 to 02:bb:ff:ff:ff:fe and 198.51.100.1. Binding i: 02:bb:00:00:00:i
# and 10.0.i.1, as blast's flow i would be.
snd_mac=02:bb:00:00:00:00 rcv_mac=02:bb:ff:ff:ff:fe sink_mac=02:bb:ff:ff:ff:fd
binding_mac() { printf '02:bb:00:00:00:%02x' "$1"; }
binding_ip() { printf '10.0.%d.1' "$1"; }

# nftables' modules, where the kernel has them as modules (in order).
load_nft_modules() {
	local m
	for m in /lib/modules/bench/*.ko; do
		[ -e "$m" ] || continue
		insmod "$m" || fail "cannot load $m"
	done
}

topology() {
	local ns p mac
	sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
	{ ip netns add snd && ip netns add rcv; } || fail "cannot add the namespaces"
	# A new namespace starts from the compiled-in IPv6 settings, not from
	# the guest's: off in each before its device arrives.
	for ns in snd rcv; do
		ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
			net.ipv6.conf.default.disable_ipv6=1 || fail "cannot turn IPv6 off in $ns"
	done
	# No multicast snooping: with it, br0 joins the snoopers' group and
	# reports that (IGMP) out of its ports, now and then.
	ip link add br0 type bridge mcast_snooping 0 || fail "cannot add br0"
	ip link add p-snd type veth peer name eth0 netns snd
	ip link add p-rcv type veth peer name eth0 netns rcv
	for p in p-snd p-rcv; do
		ip link set "$p" master br0
		ip link set "$p" up
	done
	ip link set br0 up
	ip -n snd link set eth0 address "$snd_mac" up
	ip -n rcv link set eth0 address "$rcv_mac" arp off up
	ip -n rcv addr add 198.51.100.1/24 dev eth0
	for mac in "$rcv_mac" "$sink_mac"; do
		bridge fdb add "$mac" dev p-rcv master static || fail "cannot add $mac to br0"
	done
}

# A counter of the receiver's interface.
rcv_counter() { ip netns exec rcv cat "/sys/class/net/eth0/statistics/$1"; }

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

# The module, the ARP and IP checks on, the sender's port secure, and N
# (default 128) dynamic bindings 0 to N-1 from DHCP acknowledgements seen on
# the receiver's port.
module_on() {
	local n=${1:-128} i acks=()
	# Only the wireless ports of a bridge become secure: the sender's is named so.
	insmod "$module" wireless_ports=p-snd || fail "insmod failed"
	for i in $(seq 0 $((n - 1))); do
		[ "$i" -gt 0 ] && acks+=("then" dhcp eth0)
		acks+=(type=5 src="$rcv_mac" chaddr="$(binding_mac "$i")" yiaddr="$(binding_ip "$i")"
			sip=198.51.100.1 server_id=198.51.100.1 lease=86400)
	done
	ip netns exec rcv dhcp-snp-inject dhcp eth0 "${acks[@]}" >/dev/null || fail "the acknowledgements failed"
	[ "$(grep -c dynamic "$proc/dhcp_snp_table")" -eq "$n" ] ||
		fail "not $n dynamic bindings: $(grep -c dynamic "$proc/dhcp_snp_table")"
	echo br0 >"$proc/dhcp_snp_sercure_intf"
	echo 1 >"$proc/dhcp_snp_arp_check"
	echo 1 >"$proc/dhcp_snp_ip_check"
	echo 0 >"$proc/dhcp_snp_escap_time"
	checks_hold "the module"
}
module_off() { rmmod dhcp_snp || fail "rmmod failed"; }

# The module's checks as an nftables bridge-family ruleset for the sender's
# port, matched by its index (iif): IPv4 and ARP requests and replies
# (Ethernet over IPv4) from a sender whose MAC and address are not bound
# together are dropped; one set of the N (default 128) bindings' pairs.
nft_on() {
	local n=${1:-128} i elements=
	for i in $(seq 0 $((n - 1))); do
		elements+="${elements:+, }$(binding_mac "$i") . $(binding_ip "$i")"
	done
	nft -f - <<NFT || fail "nft refused the ruleset"
table bridge snp {
	set bound { type ether_addr . ipv4_addr; elements = { $elements } }
	chain pre {
		type filter hook prerouting priority -200; policy accept;
		iif "p-snd" ether type ip ether saddr . ip saddr != @bound drop
		iif "p-snd" ether type arp arp htype 1 arp ptype ip arp operation { request, reply } \
			arp saddr ether . arp saddr ip != @bound drop
	}
}
NFT
	checks_hold "nftables"
}
nft_off() { nft delete table bridge snp || fail "nft delete failed"; }
