# shellcheck shell=bash
# Shared by the integration tests: the lab of scripts/lab-lib.sh with the
# binaries of the build that CTest runs (LAB_BIN), skipping (exit 77) with
# the reason when the lab cannot run here, and small assertions.

# shellcheck source=scripts/lab-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lab-lib.sh"

it_skip_unless_lab() {
	local missing
	missing=$(lab_missing)
	if [ -n "$missing" ]; then
		echo "SKIP: $missing"
		exit 77
	fi
}

it_fail() {
	echo "FAIL: $*" >&2
	[ -n "${LAB_TMP:-}" ] && for f in "$LAB_TMP"/*.log "$LAB_TMP"/*.out; do
		[ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
	done
	exit 1
}

it_expect_eq() {
	[ "$2" = "$3" ] || it_fail "$1: got '$2', want '$3'"
}

# A lab whose clients have their leases: the daemon (its default frame
# workers, one per processor) and a listener into $LAB_TMP/events.out from the start, both dnsmasq, the
# router's WAN client, udhcpc on c0 (laptop) and dhclient on c1 (phone).
it_lab_with_leases() {
	it_skip_unless_lab
	lab_init
	lab_topology
	# shellcheck disable=SC2119
	lab_start_daemon
	lab_start_listener events --raw
	# For the tests that stop it.
	# shellcheck disable=SC2034
	IT_LISTENER_PID=$LAB_LAST_PID
	lab_start_servers
	lab_wan_client
	lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc
	lab_dhclient "$LAB_NS_C1" phone c1-id lab-dhclient
	lab_wait lab_all_bound || it_fail "the leases did not all become bindings: $(lab_read dhcp_snp_table)"
}

# The rows of dhcp_snp_table without the header, as
# "mac ip bridge renew host uid vendor status" (the lab's texts hold no blanks).
it_table_rows() {
	lab_read dhcp_snp_table | awk 'NR > 1 {print $1, $2, $3, $4, $5, $6, $7, $8}'
}

# dhcp-snp-web in the router's namespace on 127.0.0.1:PORT with the daemon's
# files and any further arguments, up and answering; its pid in IT_WEB_PID.
it_start_web() {
	local port=$1
	shift
	LAB_SPLIT=1 lab_spawn web nsenter --net="/run/netns/$LAB_NS_ROUTER" \
		"$LAB_BIN/dhcp-snp-web" --files "$LAB_MNT" --listen "127.0.0.1:$port" "$@"
	IT_WEB_PID=$LAB_LAST_PID
	lab_wait it_web_ready "$port" || it_fail "dhcp-snp-web did not come up"
}

# shellcheck disable=SC2016
it_web_ready() {
	kill -0 "$IT_WEB_PID" 2>/dev/null || return 2
	lab_router bash -c 'exec 3<>/dev/tcp/127.0.0.1/$1' _ "$1" 2>/dev/null
}
