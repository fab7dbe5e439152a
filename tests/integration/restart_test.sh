#!/usr/bin/env bash
# Settings survive a crash: dhcp-snpd started with --settings, as its unit
# starts it, under a supervisor that restarts it as systemd's
# Restart=on-failure does (again 100 ms after any exit but 0), is killed
# with SIGKILL; the new daemon mounts its files again over the dead mount
# and applies the settings file at its start, so the checks are on and the
# servers trusted again, as before the crash, when it tells systemd that it
# is ready (the notify protocol: a receiver on NOTIFY_SOCKET reads the
# files at each READY=1). A SIGTERM stops it for good.
set -uo pipefail
# shellcheck source=tests/integration/common.sh
source "$(dirname "$0")/common.sh"
it_skip_unless_lab
lab_init
lab_topology

conf=$LAB_TMP/dhcp-snp.conf
lab_settings_file "$conf"
trusted-server br-lan_1 $LAB_MAC_LAN_SERVER
secure-bridge br-lan_1
arp-check on
ip-check on
escape-time 0
static 00:aa:bb:cc:dd:ee 192.168.1.20
EOF2

# The supervisor: the daemon's pid in daemon.pid, each start's lines in
# daemon.log. Each file's lines are compared sorted, the port indexes aside.
cat >"$LAB_TMP/supervise.sh" <<'EOF2'
trap 'kill -TERM "$pid"; wait "$pid"; exit' TERM
while :; do
	nsenter --net="/run/netns/$1" "$2/dhcp-snpd" --mount "$3" --settings "$4" \
		--wireless ra0 --wireless ra1 &
	pid=$!
	echo "$pid" >"$5"
	wait "$pid" && exit 0
	sleep 0.1
done
EOF2
# systemd's end of the notify protocol: each message, with the ARP check's
# switch and the secure ports as they are when it comes.
cat >"$LAB_TMP/notify.py" <<'EOF2'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
while True:
    msg = s.recv(4096).decode()
    arp = open(sys.argv[2] + "/dhcp_snp_arp_check").read().strip()
    secure = open(sys.argv[2] + "/dhcp_snp_sercure_intf").read().count("br_name:br-lan_1")
    print(msg, "arp_check", arp, "secure", secure, flush=True)
EOF2
lab_spawn notify python3 "$LAB_TMP/notify.py" "$LAB_TMP/notify" "$LAB_MNT"
notify_up() { [ -S "$LAB_TMP/notify" ]; }
lab_wait notify_up || lab_fail "the notify receiver did not start"
export NOTIFY_SOCKET=$LAB_TMP/notify
LAB_SPLIT=1 lab_spawn daemon bash "$LAB_TMP/supervise.sh" "$LAB_NS_ROUTER" "$LAB_BIN" \
	"$LAB_MNT" "$conf" "$LAB_TMP/daemon.pid"
supervisor=$LAB_LAST_PID

applied() { [ "$(grep -c "^dhcp-snpd: applied $conf$" "$LAB_TMP/daemon.log")" -ge "$1" ]; }
want=$(lab_settings_applied)
lab_wait applied 1 || lab_fail "the first daemon applied nothing: $(cat "$LAB_TMP/daemon.log")"
got=$(lab_settings)
lab_expect_eq "settings after the start" "$got" "$want"
first=$(cat "$LAB_TMP/daemon.pid")

kill -KILL "$first"
lab_wait applied 2 || lab_fail "no daemon applied the settings after the crash: $(cat "$LAB_TMP/daemon.log")"
second=$(cat "$LAB_TMP/daemon.pid")
[ "$second" != "$first" ] || lab_fail "the daemon was not started again"
lab_alive "$first" && lab_fail "the killed daemon $first still runs"
lab_expect_eq "settings after the restart" "$(lab_settings)" "$want"
readies() { [ "$(grep -c READY=1 "$LAB_TMP/notify.log")" -ge 2 ]; }
lab_wait readies || lab_fail "fewer than two READY=1: $(cat "$LAB_TMP/notify.log")"
lab_expect_eq "the files at each READY=1" "$(cat "$LAB_TMP/notify.log")" \
	"$(printf 'READY=1 arp_check 1 secure 2\nREADY=1 arp_check 1 secure 2')"

kill -TERM "$supervisor"
wait "$supervisor"
lab_expect_eq "the supervisor's exit status after SIGTERM" "$?" 0
lab_mounted && lab_fail "$LAB_MNT is still mounted after SIGTERM"
echo "PASS"
