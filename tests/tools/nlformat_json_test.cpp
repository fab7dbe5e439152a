// JSON lines of the DHCP_SNP family's messages, as dhcp-snp-events --json
// prints them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inspect/dhcp_snp_server.h"
#include "netlink/dhcp_snp_netlink.h"
#include "nl_message_builder.h"
#include "output_format.h"

namespace {

// Each case compares the whole line, so key order, the absence of blanks and every escape are
// fixed here, and a key added to the formatter must be added to each expected text.
TEST(NetlinkJsonTest, RecordsAcknowledgementsAndOtherShapes)
{
	// The braces zero the record, so a text or number not set below prints as empty or 0.
	dhcp_snp_client_msg c{};
	set(c.mac_str, "00:1a:2b:3c:4d:5e");
	set(c.ip_str, "192.168.1.10");
	// Quotes, backslashes and control bytes are escaped; a byte that is no
	// UTF-8 becomes U+FFFD.
	set(c.host_name, "a\"b\\c\td\x01\xff");
	set(c.uid, "01:00:1a");
	set(c.vlan, "2");
	set(c.vender_id, "");
	// Above 2147483647 on purpose: printed as a signed 32-bit number it would come out as
	// -294967296.
	c.renew_time = 4000000000u;
	c.acked = 1;
	// Entries 1 and 2 stay zero between the two codes. The expected [1,121] shows that a zero is
	// skipped and does not end the list.
	c.param_list[0] = 1;
	c.param_list[3] = 121;

	dhcp_snp_server_rec s{};
	set(s.mac_str, "00:11:22:33:44:55");
	set(s.server_ip_str, "192.168.1.1");
	set(s.vlan, "1");
	// The mask is left unset, so the line must still carry the key, as "mask":"".
	s.age = 3;

	dhcp_snp_client_msg bare{}; // no parameter list: an empty array
	set(bare.mac_str, "02:00:00:00:00:01");

	// An acknowledgement is an NLMSG_ERROR message whose error field is 0, which the zero fill
	// already gives.
	Bytes ack(NLMSG_HDRLEN + sizeof(nlmsgerr), 0);
	// The 7 is the sequence number. The header copy inside nlmsgerr stays zero, so a printed seq
	// of 7 can only come from this outer header.
	nlmsghdr ack_hdr{static_cast<u32>(ack.size()), NLMSG_ERROR, 0, 7, 0};
	std::memcpy(ack.data(), &ack_hdr, sizeof ack_hdr);
	Bytes error = ack;
	// Netlink carries an errno value negated, and the JSON keeps that sign.
	const int eopnotsupp = -95;
	// The error is the first field of nlmsgerr, so it sits directly behind the header.
	std::memcpy(error.data() + NLMSG_HDRLEN, &eopnotsupp, sizeof eopnotsupp);

	// The two client cases share this part: 16 bytes of netlink header, 4 of generic netlink
	// header, 4 of attribute header and a record of 256 make 280. A server record of 80 gives 104
	// instead.
	const std::string head = "\"len\":280,\"type\":27,\"flags\":0,\"seq\":0,\"pid\":0,";
	struct Case {
		const char *what;
		Bytes msg;
		std::string want;
	};
	// Attribute type 1 holds a client record here and type 2 a server record. The last case has
	// fewer bytes than a netlink header, so no type can be read from it and 0 is printed.
	const Case cases[] = {
	    {"client changed", family_message(2, 1, c),
	     "{\"kind\":\"client\",\"event\":\"client-changed\"," + head +
	         "\"cmd\":2,\"ver\":1,\"attr\":1,\"mac\":\"00:1a:2b:3c:4d:5e\",\"ip\":\"192.168.1."
	         "10\","
	         "\"host\":\"a\\\"b\\\\c\\td\\u0001\xef\xbf\xbd\",\"uid\":\"01:00:1a\",\"renew\":"
	         "4000000000,"
	         "\"acked\":1,\"vlan\":\"2\",\"vendor\":\"\",\"params\":[1,121]}"},
	    {"client deleted", family_message(3, 1, bare),
	     "{\"kind\":\"client\",\"event\":\"client-deleted\"," + head +
	         "\"cmd\":3,\"ver\":1,\"attr\":1,\"mac\":\"02:00:00:00:00:01\",\"ip\":\"\","
	         "\"host\":\"\","
	         "\"uid\":\"\",\"renew\":0,\"acked\":0,\"vlan\":\"\",\"vendor\":\"\",\"params\":[]"
	         "}"},
	    {"server dump reply", family_message(6, 2, s),
	     "{\"kind\":\"server\",\"event\":\"dump\",\"len\":104,\"type\":27,\"flags\":0,\"seq\":"
	     "0,"
	     "\"pid\":0,\"cmd\":6,\"ver\":1,\"attr\":2,\"mac\":\"00:11:22:33:44:55\","
	     "\"ip\":\"192.168.1.1\",\"mask\":\"\",\"vlan\":\"1\",\"age\":3}"},
	    {"ack", ack, "{\"kind\":\"ack\",\"error\":0,\"seq\":7}"},
	    {"error", error, "{\"kind\":\"error\",\"error\":-95,\"seq\":7}"},
	    {"short", Bytes{1, 2, 3},
	     "{\"kind\":\"other\",\"len\":3,\"type\":0,\"hex\":\"010203\"}"},
	};
	for (const Case &k : cases)
		EXPECT_EQ(nlformat::format_netlink_json(k.msg), k.want) << k.what;
}

// Client texts in JSON: UTF-8 as it is, C1 controls escaped, what is no
// UTF-8 replaced, and a text the client did not send (the module's "NULL")
// null.
TEST(NetlinkJsonTest, ClientTextsAreValidUtf8OrNull)
{
	// The expected value includes its quotes, which keeps null apart from a text "NULL". Some
	// literals are split because a hex escape takes every hex digit after it: "\x9bb" would be a
	// single escape.
	const struct {
		const char *host;
		const char *json;
	} cases[] = {
	    {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
	    {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
	    {"\xff\x41\xfe", "\"\xef\xbf\xbd"
	                     "A\xef\xbf\xbd\""},
	    {"a\xc2\x9b"
	     "b",
	     "\"a\\u009bb\""},
	    {"x\x7f", "\"x\\u007f\""},
	    {"NULL", "null"},
	};
	for (const auto &k : cases) {
		// A new zeroed record for each case, so no bytes of a longer name stay behind a shorter
		// one.
		dhcp_snp_client_msg c{};
		set(c.host_name, k.host);
		set(c.uid, "NULL");
		set(c.vender_id, "NULL");
		const std::string line = nlformat::format_netlink_json(family_message(1, 1, c));
		// The key before and the comma after pin the value at both ends, so extra characters on
		// either side fail the search.
		EXPECT_NE(line.find(std::string("\"host\":") + k.json + ","), std::string::npos)
		    << k.host << "\n"
		    << line;
		EXPECT_NE(line.find("\"uid\":null,"), std::string::npos) << line;
		EXPECT_NE(line.find("\"vendor\":null,"), std::string::npos) << line;
	}
}

} // namespace
