# shellcheck shell=bash
# Shared by the integration tests: the lab of scripts/lab-lib.sh with the
# binaries of the build that CTest runs (LAB_BIN), skipping (exit 77) with
# the reason when the lab cannot run here; lab-lib.sh's checks, whose
# failures say FAIL and show the end of the test's logs.

# shellcheck source=scripts/lab-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lab-lib.sh"
# shellcheck disable=SC2034 # read by lab_fail
LAB_TEST=1

# The browser test's folder (its npm packages, tests/browser/install).
IT_BROWSER=$LAB_ROOT/tests/browser

# Skips (exit 77) with the reason unless the lab can run here and each need
# given is met (it_missing).
it_skip_unless_lab() {
	local missing need
	missing=$(lab_missing)
	for need; do
		[ -n "$missing" ] && break
		missing=$(it_missing "$need")
	done
	if [ -n "$missing" ]; then
		echo "SKIP: $missing"
		exit 77
	fi
}

# What need $1 lacks here, as one line; nothing when it is met. A need is a
# program of the build (built in LAB_BIN), "prometheus" (Debian's
# python3-prometheus-client, which parses /metrics) or "browser" (Debian's
# chromium, node and the browser test's packages).
it_missing() {
	local f
	case $1 in
	prometheus)
		/usr/bin/python3 -c 'import prometheus_client' 2>/dev/null ||
			echo "python3-prometheus-client is missing (scripts/setup all installs it)"
		;;
	browser)
		for f in /usr/bin/chromium "$(command -v node)" "$IT_BROWSER/node_modules/puppeteer-core/package.json"; do
			[ -e "$f" ] || {
				echo "${f:-node} is missing (scripts/setup all installs it)"
				return
			}
		done
		;;
	*) [ -x "$LAB_BIN/$1" ] || echo "$LAB_BIN/$1 is not built" ;;
	esac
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
	lab_wait lab_all_bound || lab_fail "the leases did not all become bindings: $(lab_read dhcp_snp_table)"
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
	lab_wait it_web_ready "$port" || lab_fail "dhcp-snp-web did not come up"
}

# shellcheck disable=SC2016
it_web_ready() {
	kill -0 "$IT_WEB_PID" 2>/dev/null || return 2
	lab_router bash -c 'exec 3<>/dev/tcp/127.0.0.1/$1' _ "$1" 2>/dev/null
}
