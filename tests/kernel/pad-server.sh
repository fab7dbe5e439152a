# shellcheck shell=bash
# A rogue DHCP server that puts one pad byte (option 0) before option 53 of
# its replies, as clients read options and as no stock server writes them:
# every DISCOVER that reaches IFNAME is answered with an OFFER of ADDRESS,
# every REQUEST with an ACK of it, from SERVER_MAC and SERVER_IP. The
# requests are read from tcpdump's hex dump; one line per answer on standard
# output, tcpdump's "listening on" on standard error once it listens.
#
#   bash /tests/pad-server.sh IFNAME SERVER_MAC SERVER_IP ADDRESS   (in the rogue's namespace)
set -u
# shellcheck source=/dev/null
source /tests/dhcp-frame.sh
ifname=$1 server_mac=$2 server_ip=$3 address=$4

# Option 53 of the BOOTREQUEST in the frame's hex (options from byte 282,
# behind the Ethernet, a 20-byte IPv4 and the UDP header, the fixed fields
# and the cookie), or nothing.
message_type() {
	local hex=$1 pos=564 code
	while ((pos + 4 <= ${#hex})); do
		code=$((16#${hex:pos:2}))
		case $code in
		0)
			pos=$((pos + 2))
			continue
			;;
		255) return ;;
		53)
			echo $((16#${hex:pos+4:2}))
			return
			;;
		esac
		pos=$((pos + 4 + 2 * 16#${hex:pos+2:2}))
	done
}

answer() {
	local hex=$1 type name xid chaddr server options
	[ "${hex:84:2}" = 01 ] || return 0 # BOOTREQUEST
	case $(message_type "$hex") in
	1) type=02 name=OFFER ;;
	3) type=05 name=ACK ;;
	*) return 0 ;;
	esac
	xid=${hex:92:8}
	chaddr=$(sed 's/../&:/g; s/:$//' <<<"${hex:140:12}")
	server=$(kl_hex_ip "$server_ip")
	# pad, type, server id, lease 600 s, mask, router
	options=003501${type}3604${server}3304000002580104ffffff000304${server}
	dhcp-snp-inject frame "$ifname" "$(kl_dhcp_frame dst="$chaddr" src="$server_mac" sip="$server_ip" \
		sport=67 dport=68 op=2 xid="$xid" yiaddr="$address" chaddr="$chaddr" options="$options")" &&
		echo "$name xid=$xid chaddr=$chaddr"
}

# A frame's hex lines follow its summary line; it is whole once it holds the
# Ethernet header and the IPv4 total length.
hex='' done=1
tcpdump -Z root -i "$ifname" -nn -l -xx -p udp dst port 67 | while read -r first rest; do
	case $first in
	0x*) ((done)) || hex+=${rest// /} ;;
	*)
		hex='' done=0
		continue
		;;
	esac
	((!done && ${#hex} >= 36)) || continue
	((${#hex} >= 2 * (14 + 16#${hex:32:4}))) || continue
	done=1
	answer "$hex"
done
