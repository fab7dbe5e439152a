// Readable lines of the DHCP_SNP family's messages, as dhcp-snp-events
// prints them by default (after its time stamp).
#include <gtest/gtest.h>

#include <string>

#include "nl_message_builder.h"
#include "readable_format.h"

namespace {

// The records are built once and reused under several commands, so a difference between two lines
// comes from the command alone. For example, the same record shows its renew time when added and
// not when deleted.
TEST(NetlinkReadableTest, EventsInWords)
{
	// The vendor text has a blank and is expected in quotes, while the host name has none and
	// stands bare.
	dhcp_snp_client_msg discover{};
	set(discover.mac_str, "02:c0:00:00:00:10");
	set(discover.ip_str, "0.0.0.0");
	set(discover.vlan, "1");
	set(discover.host_name, "laptop");
	set(discover.uid, "NULL"); // what the module stores for a text not sent
	set(discover.vender_id, "udhcp 1.35");
	discover.renew_time = 900;

	// The copy keeps the MAC address, label and vendor. The line break in the new host name must
	// come out as \n within quotes, or one event would take two lines.
	dhcp_snp_client_msg acked = discover;
	set(acked.ip_str, "192.168.1.120");
	set(acked.uid, "c1-id");
	set(acked.host_name, "odd\nname");
	// This flag alone adds the closing word "acknowledged"; a record with 0 gets no word for it.
	acked.acked = 1;
	acked.renew_time = 7200;

	// The age stays 0, and the expected lines then leave it out. The mask is contiguous, so it is
	// joined to the address as /24.
	dhcp_snp_server_rec lan{};
	set(lan.mac_str, "02:5e:00:00:01:01");
	set(lan.server_ip_str, "192.168.1.2");
	set(lan.mask_str, "255.255.255.0");
	set(lan.vlan, "1");
	dhcp_snp_server_rec bare{}; // no server identifier, an odd mask, no label
	set(bare.mac_str, "02:66:00:00:00:66");
	set(bare.mask_str, "255.0.255.0");
	// A nonzero age is printed, in contrast to the record above.
	bare.age = 4;

	// Zero filled, so the error code is 0 and the message reads as a success, which this format
	// words as "dump complete".
	Bytes ack(NLMSG_HDRLEN + sizeof(nlmsgerr), 0);
	nlmsghdr ack_hdr{static_cast<u32>(ack.size()), NLMSG_ERROR, 0, 7, 0};
	std::memcpy(ack.data(), &ack_hdr, sizeof ack_hdr);
	Bytes error = ack;
	const int eperm = -1;
	// Only these four bytes differ from the acknowledgement, so the sign and value of the code
	// alone select the other wording.
	std::memcpy(error.data() + NLMSG_HDRLEN, &eperm, sizeof eperm);

	struct Case {
		const char *what;
		Bytes msg;
		std::string want;
	};
	// The checks after the loop use cases[0] and cases[3] by position, so a new case belongs at
	// the end. The event's words fill 14 columns and a blank follows: "server ack" gets five
	// blanks, "client changed" one. "server command 9" is longer than the column and still keeps
	// its one blank.
	const Case cases[] = {
	    {"client added", family_message(1, 1, discover),
	     "client added   02:c0:00:00:00:10  0.0.0.0  label 1  host laptop  vendor "
	     "\"udhcp 1.35\"  renew 900 s"},
	    {"client changed, quoted host", family_message(2, 1, acked),
	     "client changed 02:c0:00:00:00:10  192.168.1.120  label 1  host \"odd\\nname\"  id "
	     "c1-id  vendor \"udhcp 1.35\"  renew 7200 s  acknowledged"},
	    {"client deleted: no renew", family_message(3, 1, discover),
	     "client deleted 02:c0:00:00:00:10  0.0.0.0  label 1  host laptop  vendor \"udhcp "
	     "1.35\""},
	    {"server ack", family_message(5, 1, lan),
	     "server ack     02:5e:00:00:01:01  192.168.1.2/24  label 1"},
	    {"server offer", family_message(4, 1, lan),
	     "server offer   02:5e:00:00:01:01  192.168.1.2/24  label 1"},
	    {"server in a dump", family_message(6, 2, bare),
	     "server listed  02:66:00:00:00:66  no server id  mask 255.0.255.0  age 4"},
	    {"unknown command", family_message(9, 1, lan),
	     "server command 9 02:5e:00:00:01:01  192.168.1.2/24  label 1"},
	    {"ack", ack, "dump complete"},
	    {"error", error, "error from the daemon: Operation not permitted (-1)"},
	    {"short", Bytes{1, 2, 3},
	     "unknown message of 3 bytes, type 0 (dhcp-snp-events --raw shows its bytes)"},
	};
	for (const Case &k : cases)
		EXPECT_EQ(nlformat::format_netlink_readable(k.msg), k.want) << k.what;

	// The bridge that the caller names follows the address; the module's
	// "NULL" (no bridge known) is left out, and a server line has none.
	EXPECT_EQ(
	    nlformat::format_netlink_readable(family_message(1, 1, discover), "br-lan_1"),
	    "client added   02:c0:00:00:00:10  0.0.0.0  br-lan_1  label 1  host laptop  vendor "
	    "\"udhcp 1.35\"  renew 900 s");
	// With "NULL" as the bridge the line must equal the one made without a bridge argument,
	// leaving no gap where the name would stand.
	EXPECT_EQ(nlformat::format_netlink_readable(family_message(1, 1, discover), "NULL"),
	          cases[0].want);
	EXPECT_EQ(nlformat::format_netlink_readable(family_message(5, 1, lan), "br-lan_1"),
	          cases[3].want);
}

TEST(NetlinkReadableTest, MaskPrefix)
{
	const std::pair<const char *, int> cases[] = {
	    {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0},
	    {"255.255.128.0", 17}, {"255.0.255.0", -1},     {"", -1},
	    {"255.255.255", -1},
	};
	for (const auto &[mask, want] : cases)
		EXPECT_EQ(nlformat::mask_prefix(mask), want) << mask;
}

} // namespace
