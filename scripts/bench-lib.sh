# shellcheck shell=bash
# What the live benchmarks (scripts/bench-capture, scripts/bench-flood)
# share: their usage text, the checks that they can run, the build of what
# they run, the router namespace with the bridge br-lan_1 that their senders
# send into, and dhcp-snpd in it with its counts. Sourced by them from the top
# of the tree; bash only. Its messages begin with the name of the script that
# sources it.
#
#   bench_usage                  the usage block of the script's header on stderr; exit 2
#   bench_need_root              exit 1 unless run as root
#   bench_build PROGRAM...       unless BENCH_BIN is set: the packages, then the PROGRAMs
#                                into build/; BENCH_BIN is then build/
#   bench_need_built FILE...     exit 1 unless each FILE is built
#   bench_need_tools TOOL...     exit 1 unless each TOOL is installed
#   bench_need_fuse              exit 1 without /dev/fuse
#   bench_router TAG             lab_init, and the router namespace TAG-PID-router
#                                (NS_ROUTER) with br-lan_1 up; first deletes the
#                                TAG- namespaces of runs whose shell is gone
#   bench_sender NS PORT         the namespace NS with eth0, the peer of PORT of br-lan_1
#   bench_start_daemon DIR ARGS  dhcp-snpd of DIR in the router; waits for its files
#   bench_ring_lost REPORT       frames lost by the rings, from a verdict report
#   bench_settle COUNT           waits until the verdict count that function COUNT
#                                reads of a report stops growing; sets BENCH_REPORT

# shellcheck source=scripts/lab-lib.sh
source scripts/lab-lib.sh

bench_fail() {
	echo "${0##*/}: $*" >&2
	exit 1
}

# The usage block of the header: from its "#   scripts/" line to the last
# indented line before the next paragraph of text.
bench_usage() {
	awk '/^#   scripts\// {on = 1} on && !/^#(   |$)/ {exit}
		on {sub(/^# ?/, ""); held = held $0 "\n"; if ($0 != "") {printf "%s", held; held = ""}}' "$0" >&2
	exit 2
}

bench_need_root() {
	[ "$(id -u)" -eq 0 ] || bench_fail "needs root (network namespaces, AF_PACKET, FUSE)"
}

bench_build() {
	[ -z "${BENCH_BIN:-}" ] || return 0
	scripts/setup all >&2
	scripts/build default "$@" >&2
	# shellcheck disable=SC2034 # where the sourcing script finds its programs
	BENCH_BIN=$PWD/build
}

bench_need_built() {
	local f
	for f in "$@"; do
		[ -x "$f" ] || bench_fail "$f is not built"
	done
}

bench_need_tools() {
	local t
	for t in "$@"; do
		command -v "$t" >/dev/null || bench_fail "$t is not installed"
	done
}

bench_need_fuse() {
	[ -e /dev/fuse ] || bench_fail "/dev/fuse is missing"
}

bench_router() {
	local tag=$1 ns
	# Namespaces of earlier runs whose shell is gone.
	for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
		[[ $ns =~ ^$tag-([0-9]+)- ]] || continue
		kill -0 "${BASH_REMATCH[1]}" 2>/dev/null && continue
		lab_kill_netns "$ns"
		ip netns del "$ns" 2>/dev/null || true
	done
	lab_init # temp dir, cleanup trap
	NS_ROUTER=$tag-$$-router
	lab_netns_add "$NS_ROUTER"
	ip -n "$NS_ROUTER" link add name br-lan_1 type bridge
	ip -n "$NS_ROUTER" link set br-lan_1 up
	# The router has no iptables rules: bridged frames need not visit them
	# (the hooks of br_netfilter cost the senders a third of their rate).
	lab_in "$NS_ROUTER" sysctl -qw net.bridge.bridge-nf-call-iptables=0 \
		net.bridge.bridge-nf-call-ip6tables=0 net.bridge.bridge-nf-call-arptables=0 2>/dev/null || true
}

bench_sender() {
	local ns=$1 port=$2
	lab_netns_add "$ns"
	ip -n "$NS_ROUTER" link add name "$port" type veth peer name eth0 netns "$ns"
	ip -n "$NS_ROUTER" link set "$port" master br-lan_1
	ip -n "$NS_ROUTER" link set "$port" up
	ip -n "$ns" link set eth0 up
}

bench_start_daemon() {
	local dir=$1
	shift
	LAB_SPLIT=1 lab_spawn daemon nsenter --net="/run/netns/$NS_ROUTER" \
		"$dir/dhcp-snpd" --mount "$LAB_MNT" "$@"
	LAB_DAEMON_PID=$LAB_LAST_PID
	lab_wait lab_daemon_ready || {
		cat "$LAB_TMP/daemon.log" >&2
		lab_fail "dhcp-snpd did not come up"
	}
}

bench_ring_lost() { awk '$1 == "capture:" {n = $2} END {print n + 0}' <<<"$1"; }

# The daemon's counts only grow, and the workers still empty their rings
# when the senders end: the report is taken once a count holds still.
bench_settle() {
	local count=$1 prev=-1 i
	for ((i = 0; i < 50; i++)); do
		sleep 0.2
		BENCH_REPORT=$(lab_verdicts)
		[ "$("$count" "$BENCH_REPORT")" = "$prev" ] && break
		prev=$("$count" "$BENCH_REPORT")
	done
}
