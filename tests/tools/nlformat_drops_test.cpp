// The counters reply's clock and offender records, built byte by byte at
// their documented offsets, decoded and printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drops.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The put helpers write in host byte order and do not grow the buffer; the bytes at the offset
// must already exist.
void put16(Bytes &b, std::size_t at, std::uint16_t v)
{
	std::memcpy(b.data() + at, &v, 2);
}
void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
	std::memcpy(b.data() + at, &v, 4);
}
void put64(Bytes &b, std::size_t at, std::uint64_t v)
{
	std::memcpy(b.data() + at, &v, 8);
}

// A counters reply to which attributes are appended.
class Reply {
public:
	Reply()
	{
		// The two bytes written at 16 and 17 start the generic netlink header, right after the
		// 16-byte netlink header. The message length is not set here: the attr call below fills it
		// in.
		b_.resize(NLMSG_HDRLEN + GENL_HDRLEN);
		put16(b_, 4, DHCP_SNP_GENL_ID);
		b_[16] = DHCP_SNP_CMD_DROP_COUNTERS;
		b_[17] = DHCP_SNP_GENL_VERSION;
		attr(DHCP_SNP_ATTR_DROP_TOTALS, 40); // all zero
	}
	// An attribute of len zero bytes; returns the offset of its payload.
	std::size_t attr(std::uint16_t type, std::size_t len)
	{
		// Returns an offset because a later resize may move the buffer. The new bytes are zero.
		// The length field leaves out the alignment padding: a payload of 5 bytes is recorded as 9
		// but takes 12.
		const std::size_t at = b_.size();
		b_.resize(at + NLA_ALIGN(NLA_HDRLEN + len));
		put16(b_, at, static_cast<std::uint16_t>(NLA_HDRLEN + len));
		put16(b_, at + 2, type);
		// Kept up to date on each append, so the message is complete after any call: 20 bytes of
		// headers become 64 with the totals.
		put32(b_, 0, static_cast<std::uint32_t>(b_.size()));
		return at + NLA_HDRLEN;
	}
	void clock(std::uint32_t tick, std::uint32_t hz)
	{
		const std::size_t p = attr(DHCP_SNP_ATTR_DROP_CLOCK, 8);
		put32(b_, p, tick);
		put32(b_, p + 4, hz);
	}
	// The offender record at its offsets: mac 0, reason 6, ip 8, ifindex 12,
	// port 16, bridge 32, first_seen 48, last_seen 52, drops 56.
	void offender(std::uint8_t last_mac_byte, std::uint8_t reason, const char *port,
	              const char *bridge, std::uint32_t first, std::uint32_t last,
	              std::uint64_t drops, std::size_t len = 64)
	{
		const std::size_t p = attr(DHCP_SNP_ATTR_DROP_OFFENDER, len);
		// A shorter record stays zero, since the writes below reach up to byte 63 of the payload.
		if (len < 64)
			return;
		const std::uint8_t mac[6] = {0x02, 0x5e, 0, 0, 0x01, last_mac_byte};
		std::memcpy(b_.data() + p, mac, 6);
		b_[p + 6] = reason;
		const std::uint8_t ip[4] = {192, 168, 1, last_mac_byte};
		std::memcpy(b_.data() + p + 8, ip, 4);
		put32(b_, p + 12, 6);
		// The name is copied without its null; the zeroed field supplies it as long as the name is
		// shorter than 16 bytes.
		std::memcpy(b_.data() + p + 16, port, std::strlen(port));
		std::memcpy(b_.data() + p + 32, bridge, std::strlen(bridge));
		put32(b_, p + 48, first);
		put32(b_, p + 52, last);
		put64(b_, p + 56, drops);
	}
	const Bytes &bytes() const { return b_; }

private:
	Bytes b_;
};

TEST(DropOffenders, DecodedMostRecentFirstWithTheirAgesAcrossTheWrap)
{
	Reply r;
	// Ages are differences modulo 2^32 from this tick. A last_seen of 0xfffffff0 is 116 ticks old,
	// less than a second at 250 per second. The rogue's first_seen lies 2601 ticks back, which is
	// 10 whole seconds.
	r.clock(100, 250); // the counter wrapped 100 ticks ago
	r.offender(0x01, DHCP_SNP_DROP_ARP_SENDER, "ra1", "br-lan_1", 0xffffff00u, 0xfffffff0u, 3);
	r.offender(0x02, DHCP_SNP_DROP_ROGUE_SERVER, "ra1", "NULL", 0xffffffffu - 2500, 50, 12);
	r.offender(0x03, DHCP_SNP_DROP_IP_SENDER, "ra0", "br-lan_1", 1, 2, 1, 60); // short: skipped
	const auto c = nlformat::decode_drop_counters(r.bytes());
	ASSERT_TRUE(c.has_value());
	EXPECT_EQ(c->tick, 100u);
	EXPECT_EQ(c->hz, 250u);
	ASSERT_EQ(c->offenders.size(), 2u);
	// Appended second but listed first: it was seen 50 ticks ago, the other 116. Ordering by the
	// raw last_seen would put 0xfffffff0 ahead of 50, so the order has to go by age.
	const nlformat::Offender &rogue = c->offenders[0];
	EXPECT_EQ(rogue.mac, "02:5e:00:00:01:02");
	EXPECT_EQ(rogue.ip, "192.168.1.2");
	EXPECT_EQ(rogue.reason, unsigned{DHCP_SNP_DROP_ROGUE_SERVER});
	EXPECT_EQ(rogue.bridge, "") << "NULL is the module's unknown bridge";
	EXPECT_EQ(rogue.drops, 12u);
	EXPECT_EQ(c->seconds_ago(rogue.last_seen), 0u);
	EXPECT_EQ(c->seconds_ago(rogue.first_seen), 10u);
	EXPECT_EQ(c->offenders[1].mac, "02:5e:00:00:01:01");
	EXPECT_EQ(c->seconds_ago(c->offenders[1].last_seen), 0u);  // 116 ticks
	EXPECT_EQ(c->seconds_ago(c->offenders[1].first_seen), 1u); // 356 ticks

	// The unknown bridge is an empty value in the text form and null in JSON.
	EXPECT_EQ(nlformat::drop_counters_text(*c),
	          "reports sent 0 held_back 0 lost 0 events_lost 0\n"
	          "offender reason=rogue-server mac=02:5e:00:00:01:02 ip=192.168.1.2 port=ra1 "
	          "ifindex=6 bridge= drops=12 last_seen=0 first_seen=10\n"
	          "offender reason=arp-sender mac=02:5e:00:00:01:01 ip=192.168.1.1 port=ra1 "
	          "ifindex=6 bridge=br-lan_1 drops=3 last_seen=0 first_seen=1\n");
	EXPECT_EQ(nlformat::drop_counters_json(*c),
	          "{\"ports\":[],\"reports_sent\":0,\"reports_held_back\":0,\"reports_lost\":0,"
	          "\"events_lost\":0,\"offenders\":[{\"reason\":\"rogue-server\",\"mac\":"
	          "\"02:5e:00:00:01:02\",\"ip\":\"192.168.1.2\",\"ifindex\":6,\"port\":\"ra1\","
	          "\"bridge\":null,\"drops\":12,\"last_seen\":0,\"first_seen\":10},{\"reason\":"
	          "\"arp-sender\",\"mac\":\"02:5e:00:00:01:01\",\"ip\":\"192.168.1.1\","
	          "\"ifindex\":6,\"port\":\"ra1\",\"bridge\":\"br-lan_1\",\"drops\":3,"
	          "\"last_seen\":0,\"first_seen\":1}]}");
}

// A reply of a module without offender records (only the totals) decodes
// as before: no clock, no offenders, ages 0.
TEST(DropOffenders, AReplyWithoutThemHasNone)
{
	const auto c = nlformat::decode_drop_counters(Reply().bytes());
	ASSERT_TRUE(c.has_value());
	// A rate of 0 marks the missing clock. seconds_ago has to handle it apart, because ticks
	// cannot be divided by it.
	EXPECT_EQ(c->hz, 0u);
	EXPECT_TRUE(c->offenders.empty());
	EXPECT_EQ(c->seconds_ago(12345), 0u);
	EXPECT_EQ(nlformat::drop_counters_text(*c),
	          "reports sent 0 held_back 0 lost 0 events_lost 0\n");
}

} // namespace
