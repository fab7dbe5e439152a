#!/usr/bin/env bash
# dhcp-snp-web that nobody can stall, in the lab: with 200 event streams and
# 50 slow senders of headers open, /api/bindings still answers (within 1 s);
# streams beyond the cap get 503; a stopped daemon gives 504 within a few
# seconds, and answers come again once it goes on; only the listening
# address and --allow-host names are served; the security headers; 405 for
# other methods; /metrics read with Prometheus' own parser equals the
# module's dump. The load's figures are printed (web_load.py).
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab dhcp-snp-web prometheus
it_lab_with_leases
lab_write dhcp_snp_trust_intf "br-lan_1 $LAB_MAC_LAN_SERVER"
lab_write dhcp_snp_static_ipmac "00:aa:bb:cc:dd:ee 192.168.1.20"

port=8069
it_start_web "$port" --allow-host router.lan
web_pid=$IT_WEB_PID

lab_router /usr/bin/python3 "$(dirname "$0")/web_load.py" "$port" 200 50 256 ||
	lab_fail "the server did not hold under load"

lab_router "$LAB_BIN/dhcp-snp-events" --daemon dump --json >"$LAB_TMP/dump.out" ||
	lab_fail "the dump failed"
lab_router /usr/bin/python3 - "$port" "$LAB_TMP/dump.out" <<'PY' || lab_fail "/metrics differs from the module"
import json, sys, urllib.request
from prometheus_client.parser import text_string_to_metric_families
port, dump_file = sys.argv[1:]
with urllib.request.urlopen("http://127.0.0.1:%s/metrics" % port, timeout=10) as r:
    assert r.headers["Content-Type"].startswith("text/plain; version=0.0.4"), r.headers
    text = r.read().decode("utf-8")
samples = {}
for family in text_string_to_metric_families(text):
    for s in family.samples:
        samples[(s.name, tuple(sorted(s.labels.items())))] = s.value
dump = [json.loads(l) for l in open(dump_file, encoding="utf-8", errors="replace") if l.strip()]
clients = [d for d in dump if d["kind"] == "client"]
servers = [d for d in dump if d["kind"] == "server"]
def value(name, **labels):
    return samples[(name, tuple(sorted(labels.items())))]
assert value("dhcp_snp_bindings", type="dynamic") == len(clients), (samples, clients)
assert value("dhcp_snp_bindings", type="static") == 1, samples
assert value("dhcp_snp_bindings_without_address") == sum(c["ip"] == "0.0.0.0" for c in clients)
assert value("dhcp_snp_dynamic_bindings_limit") == 128
assert value("dhcp_snp_dynamic_bindings_fill_ratio") == len(clients) / 128
# The LAN server is trusted where it is set; the WAN's label has none set.
trust = {t: value("dhcp_snp_servers", trust=t) for t in ("trusted", "untrusted", "unset")}
assert sum(trust.values()) == len(servers), (trust, servers)
assert trust["trusted"] == 1 and trust["unset"] == len(servers) - 1, trust
assert value("dhcp_snp_events_received_total") >= 0
assert value("dhcp_snp_event_losses_total") == 0
print("metrics: %d dynamic, 1 static, servers %s, as the module's dump" % (len(clients), trust))
PY

# A stopped daemon holds every read of its files: 504 within a few seconds.
kill -STOP "$LAB_DAEMON_PID"
# shellcheck disable=SC2016
get_status() {
	lab_router bash -c 'exec 3<>/dev/tcp/127.0.0.1/$1; printf "GET $2 HTTP/1.0\r\n\r\n" >&3; head -n 1 <&3' _ "$port" "$1"
}
start=$(date +%s%N)
stalled=$(timeout 20 bash -c "$(declare -f get_status lab_router lab_in); LAB_NS_ROUTER=$LAB_NS_ROUTER port=$port get_status /api/bindings")
took=$((($(date +%s%N) - start) / 1000000))
events=$(timeout 5 bash -c "$(declare -f get_status lab_router lab_in); LAB_NS_ROUTER=$LAB_NS_ROUTER port=$port get_status /api/events")
kill -CONT "$LAB_DAEMON_PID"
grep -q " 504 " <<<"$stalled" || lab_fail "a stopped daemon gave '$stalled' after $took ms, not 504"
[ "$took" -lt 10000 ] || lab_fail "the 504 took $took ms"
grep -q " 200 " <<<"$events" || lab_fail "/api/events with the daemon stopped: '$events'"
echo "stopped daemon: 504 after $took ms; /api/events still answered"
back() { grep -q " 200 " <<<"$(get_status /api/bindings)"; }
lab_wait back || lab_fail "no answer once the daemon went on"
lab_stop "$web_pid" || lab_fail "dhcp-snp-web exited with status $? on SIGTERM: $(cat "$LAB_TMP/web.log")"
echo "PASS"
