#!/usr/bin/env bash
# dhcp-snp-web in the lab, seen through Debian's chromium (headless): after
# the exchange the page shows both clients, the LAN server as trusted and
# the secure port ra0; a new client's DISCOVER on ra1 then appears in the
# bindings without a reload. The page's screenshot is left in the build
# directory (status-page.png).
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab dhcp-snp-web browser
it_lab_with_leases
lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
lab_write dhcp_snp_sercure_intf br-lan_1

it_start_web 8067
web_pid=$IT_WEB_PID

new_client=02:c2:00:00:00:12
inject=$(printf '["nsenter","--net=/run/netns/%s","%s","dhcp","eth0","type=1","src=%s","chaddr=%s","hostname=tablet"]' \
	"$LAB_NS_C1" "$LAB_BIN/dhcp-snp-inject" "$new_client" "$new_client")
lab_router env PAGE_URL=http://127.0.0.1:8067/ SCREENSHOT="$LAB_BIN/status-page.png" \
	CLIENTS="$LAB_MAC_C0,$LAB_MAC_C1" SERVER="$LAB_MAC_LAN_SERVER" SECURE_PORT=ra0 \
	NEW_CLIENT="$new_client" INJECT="$inject" \
	node "$IT_BROWSER/status_page_test.mjs" >"$LAB_TMP/browser.log" 2>&1 ||
	lab_fail "the browser test failed: $(cat "$LAB_TMP/browser.log")"
cat "$LAB_TMP/browser.log"
[ -s "$LAB_BIN/status-page.png" ] || lab_fail "no screenshot"
# The endpoints' documents, as the README describes them.
http_get() {
	# shellcheck disable=SC2016
	lab_router bash -c 'exec 3<>/dev/tcp/127.0.0.1/8067; printf "GET %s HTTP/1.0\r\n\r\n" "$1" >&3; cat <&3' _ "$1"
}
api=$(http_get /api/bindings)
grep -q "\"mac\":\"$new_client\"" <<<"$api" || lab_fail "/api/bindings lacks $new_client: $api"
for key in mac ip bridge port label renew host vendor type; do
	grep -q "\"$key\":" <<<"$api" || lab_fail "/api/bindings has no $key: $api"
done
# The module's drop counters, through the daemon's family.
ports=$(http_get /api/ports)
grep -Eq '"bridge":"br-lan_1","drops":\{"arp-sender":[0-9]+,"ip-sender":[0-9]+,"rogue-server":[0-9]+\},"port":"ra1","secure":true' <<<"$ports" ||
	lab_fail "/api/ports has no drop counts for the secure port ra1: $ports"
lab_stop "$web_pid" || lab_fail "dhcp-snp-web exited with status $? on SIGTERM: $(cat "$LAB_TMP/web.log")"
echo "PASS"
