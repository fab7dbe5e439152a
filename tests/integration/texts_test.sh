#!/usr/bin/env bash
# Clients whose texts do not fit the table listing's columns (a host name
# with a blank, of 40 characters, with bytes that are not UTF-8, with
# non-ASCII UTF-8, with a newline and a whole forged row in it; a 20-byte
# client id; Windows' vendor "MSFT 5.0" and dhcpcd's 31-character one):
# each appears once, with its exact texts, in dhcp-snp-ctl status, in
# dhcp-snp-web's /api/bindings (always valid UTF-8) and on its page (in
# Debian's chromium, where tests/browser is installed), the counts are the
# module's (its dump), and the forged row appears nowhere.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab dhcp-snp-web dhcp-snp-ctl
it_lab_with_leases
lab_write dhcp_snp_sercure_intf br-lan_1

forged=00:66:66:66:66:66
uid20=0102030405060708090a0b0c0d0e0f1011121314
# MAC, then the text option of its DISCOVER and REQUEST.
clients=(
	"02:c7:00:00:00:01" "hostname=my laptop"
	"02:c7:00:00:00:02" "hostname=$(printf 'h%.0s' {1..40})"
	"02:c7:00:00:00:03" "clientid=$uid20"
	"02:c7:00:00:00:04" "vendor=MSFT 5.0"
	"02:c7:00:00:00:05" "hostname=$(printf '\xffA\xfe')"
	"02:c7:00:00:00:06" "hostname=café-☕"
	"02:c7:00:00:00:07" "vendor=dhcpcd-10.0.6:Linux-6.12:x86_64"
	"02:c7:00:00:00:08" "hostname=$(printf 'x\n%s 10.6.6.6 br-lan_1 0 f NULL NULL static' "$forged")"
)
for ((i = 0; i < ${#clients[@]}; i += 2)); do
	mac=${clients[i]}
	# The DISCOVER binds the client; the REQUEST brings the vendor class.
	for type in 1 3; do
		lab_in "$LAB_NS_C1" "$LAB_BIN/dhcp-snp-inject" dhcp eth0 "type=$type" "src=$mac" \
			"chaddr=$mac" "${clients[i + 1]}" || lab_fail "cannot send the DHCP messages of $mac"
	done
done
dumped() { lab_router "$LAB_BIN/dhcp-snp-events" --daemon dump --json | grep -c '"kind":"client"'; }
all_bound() { [ "$(dumped)" -ge $((3 + ${#clients[@]} / 2)) ]; }
lab_wait all_bound || lab_fail "the module holds $(dumped) clients, not all of the lab's and ours"

it_start_web 8068
web_pid=$IT_WEB_PID
lab_router "$LAB_BIN/dhcp-snp-events" --daemon dump --json >"$LAB_TMP/dump.out" ||
	lab_fail "the dump failed"
lab_router "$LAB_BIN/dhcp-snp-ctl" --files "$LAB_MNT" status >"$LAB_TMP/status.out" ||
	lab_fail "status failed: $(cat "$LAB_TMP/status.out")"
# shellcheck disable=SC2016
lab_router bash -c 'exec 3<>/dev/tcp/127.0.0.1/8068; printf "GET /api/bindings HTTP/1.0\r\n\r\n" >&3; cat <&3' \
	>"$LAB_TMP/api.out"
# The page in Debian's chromium, where the browser test's packages are.
if [ -z "$(it_missing browser)" ]; then
	lab_router env PAGE_URL=http://127.0.0.1:8068/ COUNT="$(dumped)" \
		node "$IT_BROWSER/binding_rows.mjs" >"$LAB_TMP/page.out" 2>"$LAB_TMP/browser.log" ||
		lab_fail "the page's bindings could not be read"
else
	echo "the page is not checked: chromium or tests/browser's packages are missing"
fi
lab_stop "$web_pid" || lab_fail "dhcp-snp-web exited with status $?"

python3 - "$LAB_TMP" "$forged" "$uid20" <<'PY' || lab_fail "the clients' texts are not shown as sent"
import json, sys
tmp, forged, uid20 = sys.argv[1:]
uid = ":".join(uid20[i:i + 2] for i in range(0, len(uid20), 2))
want = {  # MAC: (host, uid, vendor) as the client sent them; None: not sent
    "02:c7:00:00:00:01": ("my laptop", None, None),
    "02:c7:00:00:00:02": ("h" * 40, None, None),
    "02:c7:00:00:00:03": (None, uid, None),
    "02:c7:00:00:00:04": (None, None, "MSFT 5.0"),
    "02:c7:00:00:00:05": ("\ufffdA\ufffd", None, None),
    "02:c7:00:00:00:06": ("café-☕", None, None),
    "02:c7:00:00:00:07": (None, None, "dhcpcd-10.0.6:Linux-6.12:x86_64"),
    # The module keeps a newline as "?".
    "02:c7:00:00:00:08": ("x?%s 10.6.6.6 br-lan_1 0 f NULL NULL static" % forged, None, None),
}
dump = [json.loads(l) for l in open(tmp + "/dump.out", encoding="utf-8", errors="replace") if l.strip()]
module_macs = sorted(d["mac"] for d in dump if d["kind"] == "client")
raw = open(tmp + "/api.out", "rb").read()
head, _, body = raw.partition(b"\r\n\r\n")
assert head.startswith(b"HTTP/1.1 200"), head
api = json.loads(body.decode("utf-8"))  # strict: fails on bytes that are not UTF-8
macs = [b["mac"] for b in api if b["type"] == "dynamic"]
assert sorted(macs) == module_macs, (macs, module_macs)
assert forged not in [b["mac"] for b in api], "forged row in /api/bindings"
for b in api:
    if b["mac"] in want:
        assert (b["host"], b["uid"], b["vendor"]) == want[b["mac"]], b
        assert b["bridge"] == "br-lan_1", b
status = open(tmp + "/status.out", "rb").read().decode("utf-8")
assert not [l for l in status.splitlines() if l.startswith("  " + forged)], status
count = "bindings     %d (%d dynamic, 0 static)" % (len(module_macs), len(module_macs))
assert count in status, status
for mac, (host, u, vendor) in want.items():
    rows = [l for l in status.splitlines() if l.startswith("  " + mac)]
    assert len(rows) == 1, (mac, rows)
    shown = {
        "02:c7:00:00:00:05": 'host "\\xffA\\xfe"',
    }.get(mac, 'host "%s"' % host if host else "host -")
    assert shown in rows[0], (shown, rows[0])
    assert ('vendor "%s"' % vendor if vendor else "vendor -") in rows[0], rows[0]
    assert ('uid "%s"' % u if u else "uid -") in rows[0], rows[0]
try:
    page = [json.loads(l) for l in open(tmp + "/page.out", encoding="utf-8")]
except FileNotFoundError:
    page = None
if page is not None:
    macs = [r["mac"] for r in page if r["type"] == "dynamic"]
    assert sorted(macs) == module_macs, (macs, module_macs)
    for r in page:
        if r["mac"] in want:
            assert (r["host"], r["uid"], r["vendor"]) == tuple(t or "" for t in want[r["mac"]]), r
            assert r["bridge"] == "br-lan_1", r
print("%d clients shown once each, as the module holds them, in status, /api/bindings%s" %
      (len(module_macs), " and the page" if page is not None else ""))
PY
echo "PASS"
