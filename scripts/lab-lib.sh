# shellcheck shell=bash
# The lab: a router in a network namespace of its own with the bridges
# br-lan_1 (wireless ports ra0 and ra1, wired port eth1 toward the LAN server)
# and br-wan (port eth0.2 toward the WAN server), dnsmasq behind eth1 and
# eth0.2, DHCP clients behind ra0 and ra1, and dhcp-snpd in the router.
# Sourced by scripts/lab and by the integration tests; bash only.
#
#   lab_missing                  what is missing to run a lab (root, tools, binaries)
#   lab_init                     temp dir, namespace names, cleanup on exit
#   lab_topology                 namespaces, bridges, veth pairs, addresses
#   lab_start_daemon [ARGS]      dhcp-snpd in the router; waits for its files
#   lab_start_listener NAME [ARGS]  dhcp-snp-events listen into $LAB_TMP/NAME.out
#   lab_start_servers            both dnsmasq; waits until they listen
#   lab_wan_client               the router's own DHCP client on br-wan
#   lab_udhcpc NS HOST VENDOR    busybox udhcpc in a client namespace
#   lab_dhclient NS HOST CLIENTID VENDOR   ISC dhclient in a client namespace
#   lab_release NS               dhclient -r in that namespace
#   lab_all_bound                every lease of dnsmasq is a binding
#   lab_read FILE / lab_write FILE TEXT    the daemon's control files
#   lab_verdicts                 the daemon's verdict counts (SIGUSR1)
#   lab_drop_counters            the module's drop counters and offenders (dhcp-snp-events counters)
#   lab_drops PORT REASON        the module's drops of PORT for REASON
#   lab_stop_daemon              SIGTERM; returns the daemon's exit status
#   lab_cleanup                  everything created, also on failure (trap)

LAB_ROOT=${LAB_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
LAB_BIN=${LAB_BIN:-$LAB_ROOT/build}

# Addresses and hardware addresses of the lab (also read by the scripts that
# source this file).
LAB_LAN_NET=192.168.1
LAB_WAN_NET=10.0.2
LAB_LAN_LEASE=7200 # seconds
LAB_WAN_LEASE=3600
LAB_MAC_LAN_SERVER=02:5e:00:00:01:01
LAB_MAC_WAN_SERVER=02:5e:00:00:02:01
LAB_MAC_C0=02:c0:00:00:00:10
LAB_MAC_C1=02:c1:00:00:00:11
# shellcheck disable=SC2034
LAB_MAC_ROGUE=02:66:00:00:00:66

# The checks of the lab and of every test built on it (the integration tests,
# the in-guest tests), one vocabulary:
#   lab_say TEXT                 a step of the narration
#   lab_fail WHAT                fatal: says WHAT and ends with status 1; in
#                                a test (LAB_TEST=1) "FAIL: WHAT" and the end
#                                of each log and output of $LAB_TMP, else "lab: WHAT"
#   lab_expect_eq WHAT GOT WANT  fatal unless GOT is WANT
#   lab_check WHAT COMMAND...    one case, selftests style: "  ok: WHAT" or
#                                "  FAILED: WHAT", which sets LAB_FAILED and goes on
lab_say() { printf '== %s\n' "$*"; }
lab_fail() {
	local f
	if [ -z "${LAB_TEST:-}" ]; then
		printf 'lab: %s\n' "$*" >&2
		exit 1
	fi
	printf 'FAIL: %s\n' "$*" >&2
	[ -n "${LAB_TMP:-}" ] && for f in "$LAB_TMP"/*.log "$LAB_TMP"/*.out; do
		[ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
	done
	exit 1
}
lab_expect_eq() {
	[ "$2" = "$3" ] || lab_fail "$1: got '$2', want '$3'"
}
# shellcheck disable=SC2034 # read by the tests that return it
LAB_FAILED=0
# shellcheck disable=SC2034
lab_check() {
	local what=$1
	shift
	if "$@"; then
		printf '  ok: %s\n' "$what"
	else
		printf '  FAILED: %s\n' "$what"
		LAB_FAILED=1
	fi
}

# The first thing a lab lacks, as one line; nothing when it can run.
lab_missing() {
	if [ "$(id -u)" -ne 0 ]; then
		echo "needs root (network namespaces, AF_PACKET, FUSE)"
		return
	fi
	local t
	for t in ip nsenter dnsmasq busybox dhclient ss mountpoint; do
		command -v "$t" >/dev/null 2>&1 || {
			echo "tool $t is not installed"
			return
		}
	done
	[ -e /dev/fuse ] || {
		echo "/dev/fuse is missing"
		return
	}
	for t in dhcp-snpd dhcp-snp-events dhcp-snp-inject dhcp-snp-ctl; do
		[ -x "$LAB_BIN/$t" ] || {
			echo "$LAB_BIN/$t is not built"
			return
		}
	done
}

# Polls "$@" every 0.1 s until it succeeds (0); a result above 1 gives up at
# once, and so does the end of $LAB_WAIT seconds.
LAB_WAIT=${LAB_WAIT:-15}
lab_wait() {
	local i rc
	for ((i = 0; i < LAB_WAIT * 10; i++)); do
		"$@"
		rc=$?
		[ "$rc" -eq 0 ] && return 0
		[ "$rc" -gt 1 ] && return "$rc"
		sleep 0.1
	done
	return 1
}

lab_init() {
	LAB_TAG=dsnp-$$
	LAB_NS_ROUTER=$LAB_TAG-router
	LAB_NS_SERVER=$LAB_TAG-server
	LAB_NS_WAN=$LAB_TAG-wan
	LAB_NS_C0=$LAB_TAG-c0
	LAB_NS_C1=$LAB_TAG-c1
	LAB_NETNS=()
	LAB_PIDS=()
	LAB_DAEMON_PID=
	lab_sweep_stale
	LAB_TMP=$(mktemp -d "/tmp/$LAB_TAG.XXXXXX")
	chmod 755 "$LAB_TMP" # dnsmasq writes its lease file after dropping root
	LAB_MNT=$LAB_TMP/proc
	trap lab_cleanup EXIT
	trap 'exit 130' INT
	trap 'exit 143' TERM
}

# Leftovers of labs whose shell is gone (killed before its trap ran): their
# namespaces carry the shell's pid in their name.
lab_sweep_stale() {
	local ns pid m
	for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
		[[ $ns =~ ^dsnp-([0-9]+)- ]] || continue
		pid=${BASH_REMATCH[1]}
		kill -0 "$pid" 2>/dev/null && continue
		lab_kill_netns "$ns"
		ip netns del "$ns" 2>/dev/null
	done
	while read -r m; do
		[[ $m =~ ^/tmp/dsnp-([0-9]+)\. ]] || continue
		kill -0 "${BASH_REMATCH[1]}" 2>/dev/null && continue
		umount -l "$m" 2>/dev/null
	done < <(awk '$2 ~ "^/tmp/dsnp-[0-9]+\\." {print $2}' /proc/mounts)
}

# Ends every process left in one of the lab's namespaces.
lab_kill_netns() {
	local pids i
	mapfile -t pids < <(ip netns pids "$1" 2>/dev/null)
	[ "${#pids[@]}" -gt 0 ] || return 0
	kill -TERM "${pids[@]}" 2>/dev/null
	for ((i = 0; i < 10; i++)); do
		mapfile -t pids < <(ip netns pids "$1" 2>/dev/null)
		[ "${#pids[@]}" -gt 0 ] || return 0
		sleep 0.1
	done
	kill -KILL "${pids[@]}" 2>/dev/null
}

lab_mounted() { awk -v m="$LAB_MNT" '$2 == m {found = 1} END {exit !found}' /proc/mounts; }

# A process that runs (an exited child that is not yet reaped does not).
lab_alive() {
	local state
	state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
	[ -n "$state" ] && [ "$state" != Z ]
}

lab_cleanup() {
	local rc=$? pid ns i
	trap - EXIT INT TERM
	set +e
	for pid in "${LAB_PIDS[@]}"; do
		kill -TERM "$pid" 2>/dev/null
	done
	for pid in "${LAB_PIDS[@]}"; do
		for ((i = 0; i < 50; i++)); do
			lab_alive "$pid" || break
			sleep 0.1
		done
		lab_alive "$pid" && kill -KILL "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	done
	for ns in "${LAB_NETNS[@]}"; do
		lab_kill_netns "$ns"
	done
	if [ -n "${LAB_MNT:-}" ] && lab_mounted; then
		fusermount3 -uz "$LAB_MNT" 2>/dev/null || umount -l "$LAB_MNT" 2>/dev/null
	fi
	for ns in "${LAB_NETNS[@]}"; do
		ip netns del "$ns" 2>/dev/null
	done
	[ -n "${LAB_TMP:-}" ] && rm -rf "$LAB_TMP"
	exit "$rc"
}

# Runs the program "$@" in the background with its output in
# $LAB_TMP/NAME.log (stdout in NAME.out when LAB_SPLIT is set); sets
# LAB_LAST_PID. A program, not a shell function, so that the pid is its own
# (nsenter --net execs what it runs).
lab_spawn() {
	local name=$1
	shift
	if [ -n "${LAB_SPLIT:-}" ]; then
		"$@" >"$LAB_TMP/$name.out" 2>"$LAB_TMP/$name.log" &
	else
		"$@" >"$LAB_TMP/$name.log" 2>&1 &
	fi
	LAB_LAST_PID=$!
	LAB_PIDS+=("$LAB_LAST_PID")
}

lab_in() {
	local ns=$1
	shift
	nsenter --net="/run/netns/$ns" "$@"
}

lab_router() { lab_in "$LAB_NS_ROUTER" "$@"; }

lab_netns_add() {
	ip netns add "$1" || lab_fail "cannot create network namespace $1"
	LAB_NETNS+=("$1")
	# No IPv6: the ports carry only what the lab sends.
	lab_in "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
	ip -n "$1" link set lo up
}

# veth pair: PORT in the router, eth0 with MAC in namespace NS.
lab_port() {
	local port=$1 ns=$2 mac=$3
	ip -n "$LAB_NS_ROUTER" link add name "$port" type veth peer name eth0 netns "$ns" ||
		lab_fail "cannot create $port"
	ip -n "$ns" link set eth0 address "$mac"
	ip -n "$ns" link set eth0 up
}

lab_topology() {
	local ns
	for ns in "$LAB_NS_ROUTER" "$LAB_NS_SERVER" "$LAB_NS_WAN" "$LAB_NS_C0" "$LAB_NS_C1"; do
		lab_netns_add "$ns"
	done
	ip -n "$LAB_NS_ROUTER" link add name br-lan_1 type bridge
	ip -n "$LAB_NS_ROUTER" link add name br-wan type bridge
	lab_port eth1 "$LAB_NS_SERVER" "$LAB_MAC_LAN_SERVER"
	lab_port ra0 "$LAB_NS_C0" "$LAB_MAC_C0"
	lab_port ra1 "$LAB_NS_C1" "$LAB_MAC_C1"
	# No 802.1Q here: the WAN port is a veth that carries the VLAN device's name.
	lab_port eth0.2 "$LAB_NS_WAN" "$LAB_MAC_WAN_SERVER"
	for ns in eth1 ra0 ra1; do
		ip -n "$LAB_NS_ROUTER" link set "$ns" master br-lan_1
	done
	ip -n "$LAB_NS_ROUTER" link set eth0.2 master br-wan
	for ns in eth1 ra0 ra1 eth0.2 br-lan_1 br-wan; do
		ip -n "$LAB_NS_ROUTER" link set "$ns" up
	done
	ip -n "$LAB_NS_ROUTER" addr add "$LAB_LAN_NET.1/24" dev br-lan_1
	ip -n "$LAB_NS_SERVER" addr add "$LAB_LAN_NET.2/24" dev eth0
	ip -n "$LAB_NS_WAN" addr add "$LAB_WAN_NET.1/24" dev eth0
}

# dhcp-snpd in the router namespace; nsenter keeps the FUSE mount in ours.
lab_start_daemon() {
	LAB_SPLIT=1 lab_spawn daemon nsenter --net="/run/netns/$LAB_NS_ROUTER" \
		"$LAB_BIN/dhcp-snpd" --mount "$LAB_MNT" \
		--wireless ra0 --wireless ra1 "$@"
	LAB_DAEMON_PID=$LAB_LAST_PID
	lab_wait lab_daemon_ready || {
		cat "$LAB_TMP/daemon.log" >&2
		lab_fail "dhcp-snpd did not come up"
	}
}

lab_daemon_ready() {
	kill -0 "$LAB_DAEMON_PID" 2>/dev/null || return 2
	[ -e "$LAB_MNT/dhcp_snp_table" ]
}

# A listener writing lines to $LAB_TMP/NAME.out; returns once it has joined
# the event group (its socket shows in the router's /proc/net/netlink).
lab_start_listener() {
	local name=$1
	shift
	LAB_SPLIT=1 lab_spawn "$name" nsenter --net="/run/netns/$LAB_NS_ROUTER" \
		"$LAB_BIN/dhcp-snp-events" listen "$@"
	lab_wait lab_listening "$LAB_LAST_PID" || lab_fail "dhcp-snp-events listen did not start"
}

lab_listening() {
	kill -0 "$1" 2>/dev/null || return 2
	# shellcheck disable=SC2016
	lab_router awk -v pid="$1" '$2 == 2 && $3 == pid && $4 != "00000000" {found = 1}
		END {exit !found}' /proc/net/netlink
}

lab_dnsmasq() {
	local name=$1 ns=$2 range=$3 lease=$4
	lab_spawn "$name" nsenter --net="/run/netns/$ns" dnsmasq --keep-in-foreground --no-daemon --conf-file=/dev/null \
		--port=0 --interface=eth0 --bind-interfaces --no-ping --log-dhcp --pid-file= \
		--dhcp-range="$range,255.255.255.0,$lease" --dhcp-leasefile="$LAB_TMP/$name.leases"
	# The filter is ss's, not the shell's.
	# shellcheck disable=SC2016
	lab_wait lab_in "$ns" sh -c 'ss -Hlun "sport = :67" | grep -q .' ||
		lab_fail "$name did not start: $(cat "$LAB_TMP/$name.log")"
}

lab_start_servers() {
	lab_dnsmasq dnsmasq-lan "$LAB_NS_SERVER" "$LAB_LAN_NET.100,$LAB_LAN_NET.150" "$LAB_LAN_LEASE"
	lab_dnsmasq dnsmasq-wan "$LAB_NS_WAN" "$LAB_WAN_NET.100,$LAB_WAN_NET.150" "$LAB_WAN_LEASE"
}

# The router's uplink: a DHCP client on br-wan without host name or client
# identifier; br-wan has eth0.2's address, so the offers are addressed to the
# port's own hardware address.
lab_wan_client() {
	lab_router busybox udhcpc -i br-wan -C -n -q -t 5 -T 1 -s /bin/true \
		>>"$LAB_TMP/udhcpc-wan.log" 2>&1 || lab_fail "the router got no WAN lease"
}

lab_udhcpc() {
	local ns=$1 host=$2 vendor=$3
	lab_in "$ns" busybox udhcpc -i eth0 -x "hostname:$host" -V "$vendor" -n -q -t 5 -T 1 \
		-s /bin/true >>"$LAB_TMP/udhcpc-$ns.log" 2>&1 || lab_fail "udhcpc in $ns got no lease"
}

lab_dhclient_files() {
	echo -cf "$LAB_TMP/dhclient-$1.conf" -pf "$LAB_TMP/dhclient-$1.pid" \
		-lf "$LAB_TMP/dhclient-$1.leases" -sf /bin/true
}

# dhclient stays in the background for renewals (its pid in the pid file;
# the cleanup ends it with the namespace's processes).
lab_dhclient() {
	local ns=$1 host=$2 clientid=$3 vendor=$4
	cat >"$LAB_TMP/dhclient-$ns.conf" <<-EOF
		send host-name "$host";
		send dhcp-client-identifier "$clientid";
		send vendor-class-identifier "$vendor";
		request subnet-mask, routers, host-name;
		timeout 15;
	EOF
	# shellcheck disable=SC2046
	lab_in "$ns" dhclient -1 $(lab_dhclient_files "$ns") eth0 >>"$LAB_TMP/dhclient-$ns.log" 2>&1 ||
		lab_fail "dhclient in $ns got no lease"
}

# The address dnsmasq leased to MAC (its lease files), or nothing.
lab_lease_ip() {
	cat "$LAB_TMP"/dnsmasq-*.leases 2>/dev/null | awk -v mac="$1" '$2 == mac {print $3}'
}

# Every lease that dnsmasq granted shows as a binding of that MAC and address.
lab_all_bound() {
	local mac ip table
	table=$(lab_read dhcp_snp_table) || return 2
	while read -r _ mac ip _; do
		grep -q "^$mac *$ip " <<<"$table" || return 1
	done < <(cat "$LAB_TMP"/dnsmasq-*.leases)
}

# A client's lease put on its interface, as its own script would: the
# release and the honest traffic need it.
lab_configure() {
	local ns=$1 mac=$2 ip
	ip=$(lab_lease_ip "$mac")
	[ -n "$ip" ] || lab_fail "no lease for $mac"
	ip -n "$ns" addr replace "$ip/24" dev eth0
}

lab_release() {
	local ns=$1
	# shellcheck disable=SC2046
	lab_in "$ns" dhclient -r $(lab_dhclient_files "$ns") eth0 >>"$LAB_TMP/dhclient-$ns.log" 2>&1
}

lab_read() { cat "$LAB_MNT/$1"; }
lab_write() { echo "$2" >"$LAB_MNT/$1"; }

# The settings that the tests of settings applied at a start or a load
# write to file $1 (dhcp-snp-ctl apply's form): the LAN server trusted on
# br-lan_1, that bridge's ports secure, both checks on, no escape time, one
# static binding.
lab_settings_file() {
	cat >"$1" <<EOF
trusted-server br-lan_1 $LAB_MAC_LAN_SERVER
secure-bridge br-lan_1
arp-check on
ip-check on
escape-time 0
static 00:aa:bb:cc:dd:ee $LAB_LAN_NET.20
EOF
}

# The seven written control files as one text, a line "NAME: its lines"
# each, lines sorted and port indexes as idx:N.
lab_settings() {
	local f
	for f in dhcp_snp_enable dhcp_snp_arp_check dhcp_snp_ip_check dhcp_snp_escap_time \
		dhcp_snp_trust_intf dhcp_snp_sercure_intf dhcp_snp_static_ipmac; do
		printf '%s: %s\n' "$f" "$(lab_read "$f" | sed 's/idx:[0-9]*/idx:N/' | sort)"
	done
}

# lab_settings once lab_settings_file's settings are in place.
lab_settings_applied() {
	printf 'dhcp_snp_enable: 1\ndhcp_snp_arp_check: 1\ndhcp_snp_ip_check: 1\ndhcp_snp_escap_time: 0\n'
	printf 'dhcp_snp_trust_intf: eth1\tidx:N\tbr:br-lan_1\t%s\nra0\tidx:N\tbr:br-lan_1\t%s\nra1\tidx:N\tbr:br-lan_1\t%s\n' \
		"$LAB_MAC_LAN_SERVER" "$LAB_MAC_LAN_SERVER" "$LAB_MAC_LAN_SERVER"
	printf 'dhcp_snp_sercure_intf: dev:ra0, idx:N, br_name:br-lan_1\ndev:ra1, idx:N, br_name:br-lan_1\n'
	printf 'dhcp_snp_static_ipmac: 00:aa:bb:cc:dd:ee     %s.20\n' "$LAB_LAN_NET"
}

# The daemon's verdict report: SIGUSR1, then the lines it printed for it.
lab_verdicts() {
	local out=$LAB_TMP/daemon.out before
	before=$(stat -c %s "$out")
	kill -USR1 "$LAB_DAEMON_PID"
	lab_wait lab_grew "$out" "$before" || lab_fail "dhcp-snpd printed no verdicts"
	tail -c +"$((before + 1))" "$out"
}

# The module's drop counters, asked of the daemon through its family.
lab_drop_counters() { lab_router "$LAB_BIN/dhcp-snp-events" --daemon counters; }

# The count of the "drops PORT IFINDEX REASON N" line of PORT and REASON.
lab_drops() {
	lab_drop_counters | awk -v port="$1" -v reason="$2" \
		'$1 == "drops" && $2 == port && $4 == reason {n = $5} END {print n + 0}'
}

lab_grew() { [ "$(stat -c %s "$1")" -gt "$2" ]; }

# "accepted" or "dropped" count of DEV in a verdict report on stdin.
lab_count() {
	awk -v dev="$1" -v what="$2" '$1 == "verdicts:" && $2 == dev {
		for (i = 3; i < NF; i++) if ($i == what) n = $(i + 1) } END {print n + 0}'
}

# SIGTERM to the daemon; its exit status.
lab_stop_daemon() {
	local i
	kill -TERM "$LAB_DAEMON_PID" 2>/dev/null
	for ((i = 0; i < LAB_WAIT * 10; i++)); do
		kill -0 "$LAB_DAEMON_PID" 2>/dev/null || break
		sleep 0.1
	done
	wait "$LAB_DAEMON_PID"
}

# Stops a listener (it prints what it still received) and waits for it.
lab_stop() {
	kill -TERM "$1" 2>/dev/null
	wait "$1"
}
