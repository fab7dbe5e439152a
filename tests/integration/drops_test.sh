#!/usr/bin/env bash
# A rogue server's OFFER and a spoofed ARP request on ra1, with the LAN
# server trusted, the secure ports and the ARP check on: each drop appears
# with its reason, MAC and port in dhcp-snp-events listen --drops, in
# dhcp-snp-ctl status (the last offenders, the rogue servers), in
# dhcp-snp-web's /api/drops and /api/ports, on the page (in chromium, when
# it is there) and in /metrics read with Prometheus' own parser, whose drop
# counts equal the module's (dhcp-snp-events counters).
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab dhcp-snp-web prometheus
it_lab_with_leases
lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
lab_write dhcp_snp_sercure_intf br-lan_1
lab_write dhcp_snp_arp_check 1
lab_write dhcp_snp_escap_time 0
lab_start_listener drops --drops --raw
drops_out=$LAB_TMP/drops.out
port=8071
it_start_web "$port"

inject() { lab_in "$LAB_NS_C1" "$LAB_BIN/dhcp-snp-inject" "$@"; }
spoofed=$LAB_LAN_NET.200
inject arp eth0 sha="$LAB_MAC_C1" spa="$spoofed" tpa="$LAB_LAN_NET.1"
inject dhcp eth0 src="$LAB_MAC_ROGUE" chaddr="$LAB_MAC_C0" yiaddr="$LAB_LAN_NET.66" \
	sip="$LAB_LAN_NET.254" type=2 server_id="$LAB_LAN_NET.254" mask=255.255.255.0 lease=600

# The reports on the drops group.
arp_line="^drop reason=arp-sender mac=$LAB_MAC_C1 ip=$spoofed port=ra1 ifindex=[0-9]+ bridge=br-lan_1 "
rogue_line="^drop reason=rogue-server mac=$LAB_MAC_ROGUE ip=$LAB_LAN_NET.254 port=ra1 ifindex=[0-9]+ bridge=br-lan_1 "
reported() { grep -Eq "$arp_line" "$drops_out" && grep -Eq "$rogue_line" "$drops_out"; }
lab_wait reported || lab_fail "listen --drops did not report both drops: $(cat "$drops_out")"
echo "listen --drops:"
sed 's/^/  /' "$drops_out"

# dhcp-snp-ctl status: the counts, the last offenders, the rogue servers.
status=$(lab_router "$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" status) ||
	lab_fail "status failed: $status"
section() { awk -v head="$1" '$0 == head {on = 1; next} /^[^ ]/ {on = 0} on' <<<"$status"; }
grep -Eq '^  ra1 +.*rogue-server [1-9].*arp-sender [1-9]' <<<"$(section drops)" ||
	lab_fail "status: no drops of ra1 by reason: $status"
grep -Eq "^  $LAB_MAC_C1  $spoofed +ra1 \\(br-lan_1\\) +arp-sender +[1-9][0-9]* drops? +last [0-9]+ s ago$" \
	<<<"$(section "last offenders")" || lab_fail "status: no ARP offender: $status"
grep -Eq "^  $LAB_MAC_ROGUE  $LAB_LAN_NET.254 +ra1 \\(br-lan_1\\) +[1-9][0-9]* drops? +last seen [0-9]+ s ago$" \
	<<<"$(section "rogue servers")" || lab_fail "status: no rogue server: $status"
echo "dhcp-snp-ctl status:"
sed -n '/^drops$/,$p' <<<"$status" | sed 's/^/  /'

# The page's JSON and /metrics against the module's counters.
lab_router "$LAB_BIN/dhcp-snp-events" --daemon counters --json >"$LAB_TMP/counters.json" ||
	lab_fail "dhcp-snp-events counters failed"
lab_router /usr/bin/python3 - "$port" "$LAB_TMP/counters.json" "$LAB_MAC_C1" "$LAB_MAC_ROGUE" <<'PY' ||
import json, sys, urllib.request
from prometheus_client.parser import text_string_to_metric_families
port, counters_file, client, rogue = sys.argv[1:]
def get(path):
    with urllib.request.urlopen("http://127.0.0.1:%s%s" % (port, path), timeout=10) as r:
        return r.read().decode("utf-8")
module = json.load(open(counters_file))
drops = json.loads(get("/api/drops"))
def one(offenders, mac, reason):
    found = [o for o in offenders if o["mac"] == mac and o["reason"] == reason]
    assert len(found) == 1, (mac, reason, offenders)
    o = found[0]
    assert o["port"] == "ra1" and o["bridge"] == "br-lan_1" and o["drops"] >= 1, o
    assert 0 <= o["last_seen"] <= o["first_seen"] < 60, o
    return o
one(drops["offenders"], client, "arp-sender")
one(drops["offenders"], rogue, "rogue-server")
one(drops["rogue_servers"], rogue, "rogue-server")
assert all(o["reason"] == "rogue-server" for o in drops["rogue_servers"]), drops
ports = {p["port"]: p for p in json.loads(get("/api/ports"))}
assert ports["ra1"]["drops"]["arp-sender"] >= 1 and ports["ra1"]["drops"]["rogue-server"] >= 1, ports
samples = {}
for family in text_string_to_metric_families(get("/metrics")):
    for s in family.samples:
        samples[(s.name, tuple(sorted(s.labels.items())))] = s.value
def value(name, **labels):
    return samples[(name, tuple(sorted(labels.items())))]
# The counters cannot fall: each sample is at least the module's count read
# before, and the drops of ra1 are the test's (nothing else drops there).
for p in module["ports"]:
    for reason in ("rogue-server", "arp-sender", "ip-sender"):
        assert value("dhcp_snp_drops_total", port=p["port"], reason=reason) >= p[reason], (p, samples)
ra1 = [p for p in module["ports"] if p["port"] == "ra1"][0]
assert value("dhcp_snp_drops_total", port="ra1", reason="rogue-server") == ra1["rogue-server"] >= 1
assert value("dhcp_snp_drops_total", port="ra1", reason="arp-sender") == ra1["arp-sender"] >= 1
for outcome, key in (("sent", "reports_sent"), ("held_back", "reports_held_back"), ("lost", "reports_lost")):
    assert value("dhcp_snp_drop_reports_total", outcome=outcome) >= module[key], (outcome, samples)
assert value("dhcp_snp_drop_reports_total", outcome="sent") >= 2, samples
assert value("dhcp_snp_drop_reports_total", outcome="lost") == 0, samples
assert value("dhcp_snp_offenders", kind="rogue_server") >= 1, samples
print("/api/drops, /api/ports and /metrics: both drops, as the module counts them")
PY
	lab_fail "the page's JSON or /metrics differs from the module"

# The page in chromium, when the browser test's machinery is there.
if [ -z "$(it_missing browser)" ]; then
	lab_router env PAGE_URL="http://127.0.0.1:$port/" OFFENDER="$LAB_MAC_C1" REASON=arp-sender \
		ROGUE="$LAB_MAC_ROGUE" PORT=ra1 node "$IT_BROWSER/drops_page_test.mjs" ||
		lab_fail "the page does not show the drops"
else
	echo "the page in chromium: skipped (no chromium or puppeteer-core; scripts/setup all installs them)"
fi
lab_stop "$IT_WEB_PID" || lab_fail "dhcp-snp-web exited with status $?"
echo "PASS"
