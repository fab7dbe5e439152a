# shellcheck shell=bash
# The kernel lab, inside the guest: the lab's router is the guest itself,
# with dhcp_snp.ko loaded into its kernel, so the module's verdicts are real:
# a refused frame is dropped on the bridge and never reaches its target.
# shellcheck source=/dev/null
source /tests/guest-lib.sh
set -u
kl_init

events=$LAB_TMP/events.out
show_events() { sed -n "$1,\$p" "$events" | kl_indent; }

lab_say "the router: this guest's kernel ($(uname -r)); namespaces for the server, WAN and clients"
lab_topology
kl_rogue_port
cat <<EOT
  router   br-lan_1: ra0 (wireless) ra1 (wireless) eth1 (wired) eth2 (wired)   $LAB_LAN_NET.1/24
           br-wan:   eth0.2
  server   dnsmasq behind eth1, $LAB_LAN_NET.2, MAC $LAB_MAC_LAN_SERVER (trusted)
  wan      dnsmasq behind eth0.2, $LAB_WAN_NET.1, MAC $LAB_MAC_WAN_SERVER
  c0       busybox udhcpc behind ra0, MAC $LAB_MAC_C0
  c1       ISC dhclient behind ra1, MAC $LAB_MAC_C1; later the spoofing client
  rogue    a second dnsmasq behind eth2, $LAB_LAN_NET.254, MAC $LAB_MAC_ROGUE
EOT

lab_say "insmod dhcp_snp.ko wireless_ports=ra0,ra1"
kl_load
dmesg | grep -E 'dhcp_snp: (family|loaded)' | kl_indent
# shellcheck disable=SC2012 # shown as ls shows it
ls -l "$KL_PROC" | kl_indent
lab_say "genl ctrl get name DHCP_SNP (the kernel chose the id and the group)"
kl_family | kl_indent
kl_start_listener events

lab_say "DHCP: the LAN and WAN servers, the router's uplink client, udhcpc on c0, dhclient on c1"
kl_leases
cat "$LAB_TMP"/dnsmasq-*.leases | awk '{printf "  lease: %s %s host %s\n", $2, $3, $4}'

lab_say "cat $KL_PROC/dhcp_snp_table"
lab_read dhcp_snp_table
lab_say "cat $KL_PROC/dhcp_snp_server"
lab_read dhcp_snp_server
lab_say "the events so far (dhcp-snp-events listen, over generic netlink)"
show_events 1
seen=$(($(wc -l <"$events") + 1))
lab_say "dhcp-snp-events dump"
dhcp-snp-events dump | kl_indent

lab_say "the checks: trusted server on br-lan_1, secure br-lan_1, ARP and IP checks, escape time 0"
kl_checks_on
for f in dhcp_snp_trust_intf dhcp_snp_sercure_intf; do
	echo "-- $f"
	lab_read "$f"
done

lab_say "the rogue server starts; the trusted one stops: c0 asks for a lease"
lab_dnsmasq dnsmasq-rogue "$LAB_TAG-rogue" "$LAB_LAN_NET.200,$LAB_LAN_NET.210" 600
kl_capture "$LAB_NS_C0" c0-rogue ether src "$LAB_MAC_ROGUE" and udp dst port 68
kill "$KL_LAN_SERVER"
wait "$KL_LAN_SERVER" 2>/dev/null
if lab_in "$LAB_NS_C0" busybox udhcpc -i eth0 -n -q -t 3 -T 1 -s /bin/true >/dev/null 2>&1; then
	echo "  c0 got a lease (it should not have)"
else
	echo "  c0 got no lease"
fi
echo "  the rogue sent $(grep -c 'DHCPOFFER' "$LAB_TMP/dnsmasq-rogue.log") offers; $(kl_captured c0-rogue) of them reached c0"
lab_say "the trusted server back: c0 asks again"
lab_dnsmasq dnsmasq-lan "$LAB_NS_SERVER" "$LAB_LAN_NET.100,$LAB_LAN_NET.150" "$LAB_LAN_LEASE"
lab_udhcpc "$LAB_NS_C0" laptop lab-udhcpc
echo "  c0 has $(sed -n 's/.*lease of \([0-9.]*\) obtained.*/\1/p' "$LAB_TMP/udhcpc-$LAB_NS_C0.log" | tail -n 1), the trusted server's"
echo "  the rogue sent $(grep -c 'DHCPOFFER' "$LAB_TMP/dnsmasq-rogue.log") offers in all; $(kl_captured c0-rogue) reached c0"

lab_say "honest clients ping the router; c1 then pings and ARPs from $LAB_LAN_NET.201, not its address"
lab_configure "$LAB_NS_C0" "$LAB_MAC_C0"
lab_configure "$LAB_NS_C1" "$LAB_MAC_C1"
c1_ip=$(lab_lease_ip "$LAB_MAC_C1")
lab_in "$LAB_NS_C1" ip addr add "$LAB_LAN_NET.201/24" dev eth0
echo "  c0 -> router:                 $(kl_pings "$LAB_NS_C0")/3 replies"
echo "  c1 -> router from $c1_ip: $(kl_pings "$LAB_NS_C1" -I "$c1_ip")/3 replies"
lab_in "$LAB_NS_C1" ip neigh flush dev eth0
echo "  c1 ARP from $LAB_LAN_NET.201:      $(lab_in "$LAB_NS_C1" busybox arping -c 3 -w 3 -I eth0 -s "$LAB_LAN_NET.201" "$LAB_LAN_NET.1" | sed -n 's/^Received \([0-9]*\) .*/\1/p')/3 replies"
lab_in "$LAB_NS_C1" ip neigh replace "$LAB_LAN_NET.1" lladdr "$(kl_router_mac)" dev eth0 nud permanent
echo "  c1 -> router from $LAB_LAN_NET.201: $(kl_pings "$LAB_NS_C1" -I "$LAB_LAN_NET.201")/3 replies"

lab_say "the events since the checks"
show_events "$seen"
seen=$(($(wc -l <"$events") + 1))

lab_say "rmmod dhcp_snp: one delete event per dynamic binding, then nothing left"
dynamic=$(grep -c ' dynamic$' "$KL_PROC/dhcp_snp_table")
kl_unload
deleted() { [ "$(sed -n "$seen,\$p" "$events" | grep -c 'client deleted')" -ge "$dynamic" ]; }
lab_wait deleted || true
show_events "$seen"
dmesg | grep 'dhcp_snp: unloaded' | kl_indent
[ -e "$KL_PROC" ] && lab_fail "$KL_PROC is still there"
echo "  $KL_PROC is gone; genl ctrl get name DHCP_SNP: $(kl_family >/dev/null && echo found || echo 'no such family')"
echo "  c1 -> router from $LAB_LAN_NET.201 without the module: $(kl_pings "$LAB_NS_C1" -I "$LAB_LAN_NET.201")/3 replies"
kl_log_clean
lab_say "done"
