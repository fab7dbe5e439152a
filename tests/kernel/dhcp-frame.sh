# shellcheck shell=bash
# DHCP frames as hex for dhcp-snp-inject's frame kind, with what its dhcp
# kind does not set: the transaction id, ciaddr, the options byte for byte
# (pads where the caller puts them), and a sound IPv4 header checksum, which
# real clients verify before they read a reply. Sourced by the in-guest tests
# and the padding rogue server.

kl_hex_ip() {
	local IFS=.
	# shellcheck disable=SC2086 # the address's four numbers
	set -- $1
	printf '%02x%02x%02x%02x' "$1" "$2" "$3" "$4"
}

# The one's complement sum of the 16-bit words of HEX, as 4 hex digits.
kl_checksum() {
	local hex=$1 sum=0 i
	for ((i = 0; i < ${#hex}; i += 4)); do
		sum=$((sum + 16#${hex:i:4}))
	done
	while ((sum >> 16)); do
		sum=$(((sum & 0xffff) + (sum >> 16)))
	done
	printf '%04x' $((~sum & 0xffff))
}

# kl_dhcp_frame KEY=VALUE...: Ethernet, IPv4, UDP (checksum 0: none) and a
# BOOTP message of at least 300 bytes whose options (hex, the end option
# appended) follow the magic cookie.
#   dst src (MACs)  sip dip ciaddr yiaddr (addresses)  sport dport  op
#   xid (8 hex digits)  chaddr (MAC)  options (hex)
kl_dhcp_frame() {
	local dst=ff:ff:ff:ff:ff:ff src=00:00:00:00:00:00 sip=0.0.0.0 dip=255.255.255.255
	local sport=68 dport=67 op=1 xid=00000000 ciaddr=0.0.0.0 yiaddr=0.0.0.0
	local chaddr=00:00:00:00:00:00 options='' arg bootp ip
	for arg; do
		case $arg in
		dst=* | src=* | sip=* | dip=* | sport=* | dport=* | op=* | xid=* | ciaddr=* | yiaddr=* | \
			chaddr=* | options=*) local "$arg" ;;
		*)
			echo "kl_dhcp_frame: bad argument $arg" >&2
			return 2
			;;
		esac
	done
	# op, htype 1, hlen 6, hops, xid, secs, flags, ciaddr, yiaddr, siaddr,
	# giaddr, chaddr and its 10 spare bytes, sname and file (192 bytes).
	bootp=$(printf '%02x010600%s00000000%s%s0000000000000000%s%0*d' "$op" "$xid" \
		"$(kl_hex_ip "$ciaddr")" "$(kl_hex_ip "$yiaddr")" "${chaddr//:/}" $((2 * 202)) 0)
	bootp+=63825363${options}ff
	((${#bootp} >= 600)) || bootp+=$(printf '%0*d' $((600 - ${#bootp})) 0)
	ip=$(printf '4500%04x000000004011' $((20 + 8 + ${#bootp} / 2)))
	ip+=0000$(kl_hex_ip "$sip")$(kl_hex_ip "$dip")
	ip=${ip:0:20}$(kl_checksum "$ip")${ip:24}
	printf '%s%s0800%s%04x%04x%04x0000%s\n' "${dst//:/}" "${src//:/}" "$ip" \
		"$sport" "$dport" $((8 + ${#bootp} / 2)) "$bootp"
}
