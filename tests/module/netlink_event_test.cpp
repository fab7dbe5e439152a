// Events of the DHCP_SNP family: the exact message bytes, the 256-byte client
// record, the remaining lease rule, ownership of the payload and registration.
#include <cstring>
#include <string>
#include <vector>

#include "binding_keys.h"
#include "module_fixture.h"

namespace {

using binding_test::Key;

// Copies the value out with memcpy because an offset into the byte vector need not be aligned for
// T. The result is in host byte order, and nothing checks the bounds, so a test must assert the
// message size first.
template <typename T>
T at(const std::vector<u8> &m, size_t off)
{
	T v;
	std::memcpy(&v, m.data() + off, sizeof v);
	return v;
}

// A number's bytes in host order, as the records carry it.
std::vector<u8> host_order(u32 v)
{
	std::vector<u8> out(sizeof v);
	std::memcpy(out.data(), &v, sizeof v);
	return out;
}

// The expected image of a text field: the text, cut at size, then zeros to the end. bytes("pc-7",
// 65) is 4 characters and 61 zeros, so a comparison also covers the padding. A text of size or
// more characters would leave no terminator.
std::vector<u8> bytes(const char *text, size_t size)
{
	std::vector<u8> out(size, 0);
	std::memcpy(out.data(), text, std::min(size, std::strlen(text)));
	return out;
}

class NetlinkEvents : public LoadedModule {};

TEST_F(NetlinkEvents, ClientAddedMessageBytes)
{
	const frames::Mac mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
	ASSERT_EQ(Key(mac, DHCP_SNP_TYPE_DYNAMIC)
	              .ip({192, 168, 1, 10})
	              .expires(1000) // 4 s from tick 0
	              .host("pc-7")
	              .uid("01:aa")
	              .vendor("MSFT 5.0")
	              .params({1, 3, 6})
	              .acked(1)
	              .insert(),
	          1);
	std::vector<std::vector<u8>> msgs = sim::socket_recv(listener);
	ASSERT_EQ(msgs.size(), 1u);
	const std::vector<u8> &m = msgs[0];
	// Fatal on a mismatch, since the reads below index up to byte 279 without a check.
	ASSERT_EQ(m.size(), 280u);

	EXPECT_EQ(at<u32>(m, 0), 280u); // length
	EXPECT_EQ(at<u16>(m, 4), 27);   // type: the family id
	EXPECT_EQ(at<u16>(m, 6), 0);    // flags
	EXPECT_EQ(at<u32>(m, 8), 0u);   // sequence
	EXPECT_EQ(at<u32>(m, 12), 0u);  // port id
	EXPECT_EQ(m[16], DHCP_SNP_CMD_CLIENT_ADD);
	EXPECT_EQ(m[17], 1); // version
	EXPECT_EQ(at<u16>(m, 18), 0);
	// The attribute length counts its own 4-byte header: 4 + 256 = 260. With 16 bytes of netlink
	// header and 4 of generic netlink header before it, the message comes to 280.
	EXPECT_EQ(at<u16>(m, 20), 260); // attribute length
	EXPECT_EQ(at<u16>(m, 22), 1);   // attribute type

	// The fields follow each other without gaps, each offset being the previous offset plus the
	// previous size (6 + 65 = 71, 71 + 65 = 136), up to 248 + 8 = 256. A field added or resized in
	// the record must keep this chain, or some bytes go unchecked.
	struct Field {
		const char *name;
		size_t offset; // in the record
		std::vector<u8> want;
	} fields[] = {
	    {"mac", 0, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
	    {"host_name", 6, bytes("pc-7", 65)},
	    {"uid", 71, bytes("01:aa", 65)},
	    {"ip_str", 136, bytes("192.168.1.10", 16)},
	    {"mac_str", 152, bytes("00:1a:2b:3c:4d:5e", 18)},
	    {"reserved", 170, {0, 0}},
	    {"renew_time", 172, host_order(4)},
	    {"acked", 176, {1}},
	    {"vlan", 177, bytes("", 7)}, // the bridge is unknown
	    {"vender_id", 184, bytes("MSFT 5.0", 32)},
	    {"param_list", 216, {1, 3, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
	    {"list", 248, std::vector<u8>(8, 0)},
	};
	for (const Field &f : fields) {
		// The record starts at byte 24, after the 16-, 4- and 4-byte headers.
		std::vector<u8> got(m.begin() + 24 + f.offset,
		                    m.begin() + 24 + f.offset + f.want.size());
		EXPECT_EQ(got, f.want) << f.name;
	}
}

// Needs no loaded module, as both tick values are arguments. 250 ticks make a second and the
// remainder is dropped, so 249 gives 0. Across the wrap, 0x100 - 0xffffff00 is 0x200 in 32 bits,
// that is 512 ticks or 2 s; the reverse difference is negative as a signed number and gives 0.
TEST(ClientRecord, RemainingLeaseInWholeSeconds)
{
	struct Case {
		u32 expires;
		u32 now;
		u32 want;
	} cases[] = {
	    {1000, 0, 4},
	    {0, 0, 0},
	    {5, 10, 0}, // due now or past: 0
	    {249, 0, 0},
	    {250, 0, 1},
	    {225000, 0, 900},
	    {0x100, 0xffffff00u, 2}, // across the wrap
	    {0xffffff00u, 0x100, 0}, // long past, across the wrap
	};
	for (const Case &c : cases)
		EXPECT_EQ(dhcp_snp_renew_secs(c.expires, c.now), c.want)
		    << "expires " << c.expires << " now " << c.now;
}

TEST(ClientRecord, TextsStopAtTheirFieldsAndTheirTerminators)
{
	const std::string long_vendor(31, 'v'); // fills the field with its terminator
	struct Case {
		const char *vlan;
		const char *vendor;
		frames::Ip4 ip;
		frames::Mac mac;
		const char *ip_str;
		const char *mac_str;
	} cases[] = {
	    {"123456",
	     "",
	     {255, 255, 255, 255},
	     {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
	     "255.255.255.255",
	     "aa:bb:cc:dd:ee:ff"},
	    {"",
	     long_vendor.c_str(),
	     {0, 0, 0, 0},
	     {0, 0, 0, 0, 0, 1},
	     "0.0.0.0",
	     "00:00:00:00:00:01"},
	    {"2", "NULL", {10, 0, 0, 1}, {0x02, 0, 0, 0, 0, 0x0a}, "10.0.0.1", "02:00:00:00:00:0a"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ip_str);
		dhcp_snp_entry e{};
		std::memcpy(e.mac, c.mac.data(), ETH_ALEN);
		std::memcpy(&e.ip, c.ip.data(), 4);
		std::strcpy(e.vlan, c.vlan);
		std::strcpy(e.vender_id, c.vendor);
		// Bytes after a terminator are not part of the text.
		std::memset(e.vlan + std::strlen(c.vlan) + 1, 'x',
		            sizeof e.vlan - std::strlen(c.vlan) - 1);
		// Four bytes go in: 'a', NUL, 'b', NUL. A copy that stopped at the first NUL would lose
		// the 'b' that the last check looks for.
		std::memcpy(e.host_name, "a\0b", 4); // host names are copied whole

		dhcp_snp_client_msg msg{};
		dhcp_snp_fill_client_msg(&e, &msg, 0);
		// Whole fields are compared, not strings, so an 'x' carried over from behind the
		// terminator would show.
		EXPECT_EQ(std::memcmp(msg.vlan, bytes(c.vlan, 7).data(), 7), 0);
		EXPECT_EQ(std::memcmp(msg.vender_id, bytes(c.vendor, 32).data(), 32), 0);
		EXPECT_EQ(std::memcmp(msg.ip_str, bytes(c.ip_str, 16).data(), 16), 0);
		EXPECT_EQ(std::memcmp(msg.mac_str, bytes(c.mac_str, 18).data(), 18), 0);
		EXPECT_EQ(std::memcmp(msg.host_name, "a\0b", 4), 0);
	}
}

TEST_F(NetlinkEvents, AServerSizedRecordMakesA104ByteMessage)
{
	long before = sim::live_allocations();
	// The payload has to come from kmalloc, because anti_attack_trans_msg takes it over and frees
	// it; the test must not touch rec after the call.
	auto *rec = static_cast<u8 *>(kmalloc(80, GFP_KERNEL));
	ASSERT_NE(rec, nullptr);
	// The bytes run from 1 to 80, none zero and no two alike, so a lost, shifted or cleared byte
	// is noticed.
	for (int i = 0; i < 80; i++)
		rec[i] = static_cast<u8>(i + 1);
	EXPECT_EQ(anti_attack_trans_msg(DHCP_SNP_CMD_SERVER_OFFER, rec, 80), 1);
	EXPECT_EQ(sim::live_allocations(), before); // the payload was freed

	std::vector<std::vector<u8>> msgs = sim::socket_recv(listener);
	ASSERT_EQ(msgs.size(), 1u);
	const std::vector<u8> &m = msgs[0];
	ASSERT_EQ(m.size(), 104u);
	EXPECT_EQ(at<u32>(m, 0), 104u);
	EXPECT_EQ(m[16], DHCP_SNP_CMD_SERVER_OFFER);
	EXPECT_EQ(at<u16>(m, 20), 84);
	EXPECT_EQ(at<u16>(m, 22), 1); // attribute 1, not 2
	for (int i = 0; i < 80; i++)
		EXPECT_EQ(m[24 + i], i + 1) << i;
}

TEST_F(NetlinkEvents, ThePayloadIsFreedOnEveryPath)
{
	struct Case {
		const char *what;
		bool fail_buffer;
		int result;
		size_t delivered;
	} cases[] = {
	    {"no message buffer", true, 0, 0},
	    {"sent", false, 1, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		long before = sim::live_allocations();
		void *rec = kmalloc(256, GFP_KERNEL);
		ASSERT_NE(rec, nullptr);
		std::memset(rec, 0, 256);
		// Armed only after the payload is allocated, so the next allocation, the message buffer,
		// is the one that fails.
		if (c.fail_buffer)
			sim::fail_alloc(1);
		EXPECT_EQ(anti_attack_trans_msg(DHCP_SNP_CMD_CLIENT_UPDATE, rec, 256), c.result);
		sim::clear_failures();
		EXPECT_EQ(sim::live_allocations(), before);
		// Reading also empties the listener's queue, so the next case counts only its own message.
		EXPECT_EQ(sim::socket_recv(listener).size(), c.delivered);
	}
}

TEST_F(NetlinkEvents, WithNobodyListeningEventsAreDiscarded)
{
	sim::socket_close(listener);
	long before = sim::live_allocations();
	ASSERT_EQ(Key({0x02, 0, 0, 0, 0, 1}, DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	Key({0x02, 0, 0, 0, 0, 1}, DHCP_SNP_TYPE_DYNAMIC).host("pc-7").update();
	EXPECT_EQ(sim::live_allocations() - before, 1); // the binding itself
	Key({0x02, 0, 0, 0, 0, 1}, DHCP_SNP_TYPE_DYNAMIC).del();
	// The unlinked binding waits for its grace period, counted until freed.
	EXPECT_EQ(sim::rcu_callbacks_waiting(), 1);
	EXPECT_EQ(sim::live_allocations() - before, 1);
	// Waits until the queued callbacks have run; only then is the binding freed and the count back
	// at its start.
	rcu_barrier();
	EXPECT_EQ(sim::live_allocations(), before);
}

TEST_F(NetlinkEvents, RegistrationIsKeptOnceAndUndoneOnce)
{
	ASSERT_EQ(dhcp_snp_genl_has_reg, 1);
	EXPECT_EQ(dhcp_snp_genl_family.module, THIS_MODULE);
	// The module load has already registered the family, so this second call reports success and
	// leaves the count at 1.
	EXPECT_EQ(netlink_init(), 0);
	EXPECT_EQ(sim::families_registered(), 1);

	netlink_exit();
	EXPECT_EQ(sim::families_registered(), 0);
	EXPECT_EQ(dhcp_snp_genl_has_reg, 0);
	netlink_exit(); // nothing registered: nothing to do
	EXPECT_EQ(sim::families_registered(), 0);

	sim::fail_genl();
	EXPECT_EQ(netlink_init(), -1);
	EXPECT_EQ(dhcp_snp_genl_has_reg, 0);
	EXPECT_EQ(sim::families_registered(), 0);

	// The failure was for one registration only, and it left the flag at 0, so this attempt
	// registers again. The test thus ends in the state SetUp left, which TearDown then unloads.
	EXPECT_EQ(netlink_init(), 0);
	EXPECT_EQ(dhcp_snp_genl_has_reg, 1);
	EXPECT_EQ(sim::families_registered(), 1);
}

} // namespace
