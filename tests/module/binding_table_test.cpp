// The binding table: one binding per MAC, the dynamic limit, the update and
// its text rule, deletion by type, bucket order, the counters and the events
// each operation raises.
#include <cstring>
#include <string>
#include <vector>

#include "binding_keys.h"
#include "module_fixture.h"

namespace {

using binding_test::ip_of;
using binding_test::Key;
using binding_test::mac_of;
using binding_test::table_snapshot;

// Drives the table's insert, update, delete, match and find operations through Key and then
// compares three things: the stored entries, the global counters and the events received. Reading
// events consumes them, so the tests drain them after setup, and what is read later belongs to the
// operation under test. Tests that loop over cases either use a new MAC for each case or empty the
// table between them, because a MAC that is still stored makes an insert fail.
// EXPECT_TABLE_CONSISTENT recounts the table to catch a counter that drifted.
const frames::Ip4 kIpA{192, 168, 1, 10};
const frames::Ip4 kIpB{192, 168, 1, 20};
constexpr u32 kUnknownIfindex = 99; // no device has it: the bridge is "NULL"

class BindingTable : public LoadedModule {
protected:
	// The commands of the events received since the last call.
	std::vector<int> event_cmds()
	{
		std::vector<int> out;
		// events() hands over what has arrived and forgets it, so a test can look at either the
		// commands or the full records of one operation, not both in turn.
		for (const ReceivedEvent &ev : events())
			out.push_back(ev.cmd);
		return out;
	}
};

using Cmds = std::vector<int>;

TEST_F(BindingTable, InsertCompletesTheKeyAndAnnouncesOnlyDynamicBindings)
{
	struct Case {
		u16 type;
		Cmds events;
	} cases[] = {
	    {DHCP_SNP_TYPE_DYNAMIC, {DHCP_SNP_CMD_CLIENT_ADD}},
	    {DHCP_SNP_TYPE_STATIC, {}},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		frames::Mac mac = mac_of(++i);
		// The key gives no host name, uid or vendor, and an interface that no bridge owns, so the
		// four "NULL" texts below must have been filled in by the insert.
		ASSERT_EQ(Key(mac, c.type).ip(kIpA).ifindex(kUnknownIfindex).dev("ra0").insert(),
		          1);

		auto e = stored_binding(mac);
		ASSERT_TRUE(e);
		EXPECT_EQ(e->type, c.type);
		EXPECT_EQ(e->ip, ip_of(kIpA));
		EXPECT_STREQ(e->host_name, "NULL");
		EXPECT_STREQ(e->uid, "NULL");
		EXPECT_STREQ(e->vender_id, "NULL");
		EXPECT_STREQ(e->bridge_name, "NULL");
		EXPECT_STREQ(e->vlan, ""); // left alone while the bridge is unknown
		EXPECT_STREQ(e->dev_name, "ra0");

		std::vector<ReceivedEvent> evs = events();
		// Checked for the static case as well, where the expected list is empty and no event may
		// arrive.
		ASSERT_EQ(evs.size(), c.events.size());
		if (!evs.empty()) {
			EXPECT_EQ(evs[0].cmd, DHCP_SNP_CMD_CLIENT_ADD);
			EXPECT_EQ(std::memcmp(client_of(evs[0]).mac, mac.data(), ETH_ALEN), 0);
			EXPECT_STREQ(client_of(evs[0]).host_name, "NULL");
		}
		EXPECT_TABLE_CONSISTENT();
	}
}

// The "NULL" filler is for empty texts; given ones must come through unchanged.
TEST_F(BindingTable, GivenTextsAreKept)
{
	frames::Mac mac = mac_of(1);
	ASSERT_EQ(
	    Key(mac, DHCP_SNP_TYPE_DYNAMIC).host("pc-7").uid("01:aa").vendor("MSFT 5.0").insert(),
	    1);
	auto e = stored_binding(mac);
	ASSERT_TRUE(e);
	EXPECT_STREQ(e->host_name, "pc-7");
	EXPECT_STREQ(e->uid, "01:aa");
	EXPECT_STREQ(e->vender_id, "MSFT 5.0");
}

TEST_F(BindingTable, OneBindingPerMacWhateverTheType)
{
	struct Case {
		u16 existing;
		u16 added;
	} cases[] = {
	    {DHCP_SNP_TYPE_STATIC, DHCP_SNP_TYPE_DYNAMIC},
	    {DHCP_SNP_TYPE_DYNAMIC, DHCP_SNP_TYPE_DYNAMIC},
	    {DHCP_SNP_TYPE_DYNAMIC, DHCP_SNP_TYPE_STATIC},
	    {DHCP_SNP_TYPE_STATIC, DHCP_SNP_TYPE_STATIC},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.existing << " then " << c.added);
		frames::Mac mac = mac_of(++i);
		ASSERT_EQ(Key(mac, c.existing).ip(kIpA).insert(), 1);
		events();

		// The second insert is refused with 0 whichever types meet, and it must not act as an
		// update: the first type and address stay, and nothing is announced.
		EXPECT_EQ(Key(mac, c.added).ip(kIpB).insert(), 0);
		auto e = stored_binding(mac);
		ASSERT_TRUE(e);
		EXPECT_EQ(e->type, c.existing);
		EXPECT_EQ(e->ip, ip_of(kIpA));
		EXPECT_TRUE(event_cmds().empty());
		EXPECT_TABLE_CONSISTENT();
	}
	// Four cases with four MACs leave four bindings, so no refused insert left a second entry
	// behind.
	EXPECT_EQ(table_snapshot().size(), 4u);
}

TEST_F(BindingTable, DynamicLimitLeavesRoomForStaticAndAfterARemoval)
{
	// These bindings are unacknowledged, and so is the extra key below; such a key pushes nothing
	// out, so it meets the plain limit.
	for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++)
		ASSERT_EQ(Key(mac_of(i), DHCP_SNP_TYPE_DYNAMIC).insert(), 1) << i;
	ASSERT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	events();

	frames::Mac extra = mac_of(1000);
	EXPECT_EQ(Key(extra, DHCP_SNP_TYPE_DYNAMIC).insert(), 0);
	EXPECT_FALSE(stored_binding(extra));
	EXPECT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	EXPECT_TRUE(event_cmds().empty());

	// Static bindings do not count towards the limit, so one still fits in a table full of dynamic
	// ones.
	EXPECT_EQ(Key(mac_of(2000), DHCP_SNP_TYPE_STATIC).insert(), 1);

	// One removal frees exactly one place, and the key refused above now gets it.
	Key(mac_of(5), DHCP_SNP_TYPE_DYNAMIC).del();
	EXPECT_EQ(event_cmds(), Cmds{DHCP_SNP_CMD_CLIENT_DEL});
	EXPECT_EQ(Key(extra, DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	EXPECT_EQ(event_cmds(), Cmds{DHCP_SNP_CMD_CLIENT_ADD});
	EXPECT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	EXPECT_TABLE_CONSISTENT();
}

// With the table full, an acknowledged client takes the place of the
// unacknowledged binding that expires first (wrap-safe), announced as deleted
// before the new one is announced; acknowledged bindings are never pushed out.
TEST_F(BindingTable, AnAcknowledgedKeyTakesThePlaceOfTheOldestPendingBinding)
{
	struct Pending {
		unsigned i; // mac_of(i) is unacknowledged
		u32 expires;
	};
	// Expiries are compared by signed distance: 0xFFFFFF00 lies 512 ticks before 0x00000100, so
	// binding 7 goes although its number is larger. With equal expiries the walk decides: 17
	// (0x11) is in bucket 1 and 34 (0x22) in bucket 2, so 17 goes.
	const struct {
		const char *name;
		std::vector<Pending> pending; // every other binding is acknowledged
		u8 key_acked;
		int gone; // mac_of(gone) made room; -1: the key was refused
	} cases[] = {
	    {"the earliest expiry goes", {{3, 5000}, {70, 4000}, {9, 4500}}, 1, 70},
	    {"earlier across the wrap", {{3, 0x00000100}, {7, 0xFFFFFF00}}, 1, 7},
	    {"equal expiries: the first in bucket order", {{34, 4000}, {17, 4000}}, 1, 17},
	    {"every binding acknowledged", {}, 1, -1},
	    {"an unacknowledged key is refused", {{3, 5000}}, 0, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Each case needs the table filled to the limit with its own mix, so the bindings of the
		// previous case go first.
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++) {
			// Bindings not listed as pending get this expiry and are acknowledged, which must keep
			// them in place however the pending ones compare.
			u32 expires = 9000;
			u8 acked = 1;
			for (const Pending &p : c.pending)
				if (p.i == i) {
					expires = p.expires;
					acked = 0;
				}
			ASSERT_EQ(Key(mac_of(i), DHCP_SNP_TYPE_DYNAMIC)
			              .expires(expires)
			              .acked(acked)
			              .insert(),
			          1);
		}
		events();

		const frames::Mac extra = mac_of(1000);
		EXPECT_EQ(Key(extra, DHCP_SNP_TYPE_DYNAMIC).ip(kIpA).acked(c.key_acked).insert(),
		          c.gone >= 0 ? 1 : 0);
		EXPECT_EQ(stored_binding(extra).has_value(), c.gone >= 0);
		// The count stays at the limit either way: a replacement removes one and adds one, a
		// refusal does neither.
		EXPECT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
		// Looks at every original binding, so pushing out the wrong one, or one too many, shows up
		// by its number.
		for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++)
			EXPECT_EQ(stored_binding(mac_of(i)).has_value(),
			          static_cast<int>(i) != c.gone)
			    << i;
		// The order matters to a listener that mirrors the table: with the delete first it never
		// holds more than the limit.
		const Cmds want =
		    c.gone >= 0 ? Cmds{DHCP_SNP_CMD_CLIENT_DEL, DHCP_SNP_CMD_CLIENT_ADD} : Cmds{};
		EXPECT_EQ(event_cmds(), want);
		EXPECT_TABLE_CONSISTENT();
	}
}

// The binding every update case starts from.
Key base_binding(const frames::Mac &mac)
{
	// Address, expiry and texts are all filled, so a case can show that a field its key leaves
	// empty is kept.
	return Key(mac, DHCP_SNP_TYPE_DYNAMIC)
	    .ip(kIpA)
	    .expires(1000)
	    .ifindex(kUnknownIfindex)
	    .host("printer-2")
	    .uid("01:aa")
	    .vendor("MSFT 5.0")
	    .params({1, 3, 6});
}

// The text rule compares over the length of the key's text. "printer" matches the start of the
// stored "printer-2" and changes nothing, while "pc-7" differs and replaces it. An empty key text
// matches anything, so it never erases. Changes of expiry, interface or acknowledgement are stored
// without an event.
TEST_F(BindingTable, UpdateAnnouncesOnlyAddressAndTextChanges)
{
	struct Case {
		const char *what;
		void (*prepare)(Key &stored); // changes to the base binding
		void (*key)(Key &key);        // the update key (starts all zero)
		bool event;
		int ip_zero_delta;
		void (*check)(const dhcp_snp_entry &e);
	} cases[] = {
	    {"expires, ifindex and acked only", [](Key &) {},
	     [](Key &k) { k.expires(5000).ifindex(7).acked(1); }, false, 0,
	     [](const dhcp_snp_entry &e) {
		     EXPECT_EQ(e.expires, 5000u);
		     EXPECT_EQ(e.ifindex, 7u);
		     EXPECT_EQ(e.acked, 1);
		     EXPECT_EQ(e.ip, ip_of(kIpA)); // a key address of 0 leaves it
	     }},
	    {"acked never goes back to 0", [](Key &s) { s.acked(1); }, [](Key &k) { k.acked(0); },
	     false, 0, [](const dhcp_snp_entry &e) { EXPECT_EQ(e.acked, 1); }},
	    {"expires 0 in the key keeps the expiry", [](Key &) {}, [](Key &k) { k.ifindex(7); },
	     false, 0, [](const dhcp_snp_entry &e) { EXPECT_EQ(e.expires, 1000u); }},
	    {"address given to an address-less binding", [](Key &s) { s.e.ip = 0; },
	     [](Key &k) { k.ip(kIpA); }, true, -1,
	     [](const dhcp_snp_entry &e) { EXPECT_EQ(e.ip, ip_of(kIpA)); }},
	    {"the same address", [](Key &) {}, [](Key &k) { k.ip(kIpA); }, false, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_EQ(e.ip, ip_of(kIpA)); }},
	    {"another address", [](Key &) {}, [](Key &k) { k.ip(kIpB); }, true, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_EQ(e.ip, ip_of(kIpB)); }},
	    {"host name the stored one begins with", [](Key &) {},
	     [](Key &k) { k.host("printer"); }, false, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_STREQ(e.host_name, "printer-2"); }},
	    {"other host name: replaces the old text, no old bytes left behind it", [](Key &) {},
	     [](Key &k) { k.host("pc-7"); }, true, 0,
	     [](const dhcp_snp_entry &e) {
		     // The array is zero beyond "pc-7", and the whole field is compared, so a leftover
		     // "ter-2" from the longer name would fail here.
		     char want[sizeof e.host_name] = "pc-7";
		     EXPECT_EQ(std::memcmp(e.host_name, want, sizeof want), 0);
	     }},
	    {"host name replaces NULL", [](Key &s) { s.e.host_name[0] = 0; },
	     [](Key &k) { k.host("pc-7"); }, true, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_STREQ(e.host_name, "pc-7"); }},
	    {"host name that NULL begins with", [](Key &s) { s.e.host_name[0] = 0; },
	     [](Key &k) { k.host("NU"); }, false, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_STREQ(e.host_name, "NULL"); }},
	    {"other client identifier", [](Key &) {}, [](Key &k) { k.uid("01:bb"); }, true, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_STREQ(e.uid, "01:bb"); }},
	    {"vendor class the stored one begins with", [](Key &) {},
	     [](Key &k) { k.vendor("MSFT"); }, false, 0,
	     [](const dhcp_snp_entry &e) { EXPECT_STREQ(e.vender_id, "MSFT 5.0"); }},
	    {"longer parameter list", [](Key &) {},
	     [](Key &k) {
		     k.params({1, 3, 6, 15});
	     },
	     true, 0,
	     [](const dhcp_snp_entry &e) {
		     // The closing 0 is compared too, which shows that the list ends after the fourth
		     // code.
		     const u8 want[] = {1, 3, 6, 15, 0};
		     EXPECT_EQ(std::memcmp(e.param_list, want, sizeof want), 0);
	     }},
	    {"parameter list the stored one begins with", [](Key &) {},
	     [](Key &k) {
		     k.params({1, 3});
	     },
	     false, 0,
	     [](const dhcp_snp_entry &e) {
		     // The shorter key list {1, 3} is the start of the stored one, so 6 must still be
		     // there, followed by the closing 0.
		     const u8 want[] = {1, 3, 6, 0};
		     EXPECT_EQ(std::memcmp(e.param_list, want, sizeof want), 0);
	     }},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		frames::Mac mac = mac_of(++i);
		Key s = base_binding(mac);
		// prepare runs before the insert, so a host name it clears is stored as "NULL", which the
		// text rule then treats like any other text: "NU" matches its start and changes nothing.
		c.prepare(s);
		ASSERT_EQ(s.insert(), 1);
		events();
		// Taken after the insert, so the difference below is the update's alone: -1 when an
		// address-less binding gets its address, 0 when one address replaces another.
		s32 ip_zero = g_ip_zero_num;

		Key k(mac, DHCP_SNP_TYPE_DYNAMIC);
		// Repeats the stored interface, so it counts as a change only in the cases whose key()
		// sets another one afterwards.
		k.ifindex(kUnknownIfindex);
		c.key(k);
		k.update();

		auto e = stored_binding(mac);
		ASSERT_TRUE(e);
		c.check(*e);
		std::vector<ReceivedEvent> evs = events();
		ASSERT_EQ(evs.size(), c.event ? 1u : 0u);
		if (c.event) {
			// The record shows the binding as changed.
			EXPECT_EQ(evs[0].cmd, DHCP_SNP_CMD_CLIENT_UPDATE);
			dhcp_snp_client_msg msg = client_of(evs[0]);
			// Compares the full field rather than the string, so old bytes behind a shorter name
			// would show in the event as well.
			EXPECT_EQ(std::memcmp(msg.host_name, e->host_name, sizeof msg.host_name),
			          0);
			EXPECT_STREQ(msg.uid, e->uid);
		}
		EXPECT_EQ(g_ip_zero_num - ip_zero, c.ip_zero_delta);
		EXPECT_TABLE_CONSISTENT();
	}
}

TEST_F(BindingTable, UpdateWithoutDynamicBindingInsertsButNeverTouchesAStaticOne)
{
	frames::Mac fresh = mac_of(1);
	// With no binding for the MAC, an update acts as an insert, and listeners see an add rather
	// than an update.
	Key(fresh, DHCP_SNP_TYPE_DYNAMIC).host("pc-7").update();
	auto e = stored_binding(fresh);
	ASSERT_TRUE(e);
	EXPECT_EQ(e->type, DHCP_SNP_TYPE_DYNAMIC);
	EXPECT_STREQ(e->host_name, "pc-7");
	EXPECT_EQ(event_cmds(), Cmds{DHCP_SNP_CMD_CLIENT_ADD});

	frames::Mac fixed = mac_of(2);
	ASSERT_EQ(Key(fixed, DHCP_SNP_TYPE_STATIC).ip(kIpA).insert(), 1);
	// The key differs from the static binding in address, host name and expiry, so an update that
	// reached it would show in one of the checks below.
	Key(fixed, DHCP_SNP_TYPE_DYNAMIC).ip(kIpB).host("pc-8").expires(77).update();
	e = stored_binding(fixed);
	ASSERT_TRUE(e);
	EXPECT_EQ(e->type, DHCP_SNP_TYPE_STATIC);
	EXPECT_EQ(e->ip, ip_of(kIpA));
	EXPECT_STREQ(e->host_name, "NULL");
	EXPECT_EQ(e->expires, 0u);
	EXPECT_TRUE(event_cmds().empty());
	EXPECT_TABLE_CONSISTENT();
}

// A key type of ANY removes either kind; otherwise the types must agree. Removing a static binding
// raises no event.
TEST_F(BindingTable, DeleteOneHonoursTheTypeAndIgnoresTheAddress)
{
	struct Case {
		u16 stored_type;
		u16 key_type;
		bool removed;
		Cmds events;
	} cases[] = {
	    {DHCP_SNP_TYPE_DYNAMIC, DHCP_SNP_TYPE_DYNAMIC, true, {DHCP_SNP_CMD_CLIENT_DEL}},
	    {DHCP_SNP_TYPE_DYNAMIC, DHCP_SNP_TYPE_STATIC, false, {}},
	    {DHCP_SNP_TYPE_DYNAMIC, DHCP_SNP_TYPE_ANY, true, {DHCP_SNP_CMD_CLIENT_DEL}},
	    {DHCP_SNP_TYPE_STATIC, DHCP_SNP_TYPE_DYNAMIC, false, {}},
	    {DHCP_SNP_TYPE_STATIC, DHCP_SNP_TYPE_STATIC, true, {}},
	    {DHCP_SNP_TYPE_STATIC, DHCP_SNP_TYPE_ANY, true, {}},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message()
		             << "stored " << c.stored_type << ", key " << c.key_type);
		frames::Mac mac = mac_of(++i);
		frames::Mac neighbour = mac_of(i + 0x100);      // same bucket, stays
		ASSERT_EQ(Key(mac, c.stored_type).insert(), 1); // address-less
		ASSERT_EQ(Key(neighbour, c.stored_type).insert(), 1);
		events();

		// The stored binding has no address while the key carries one, so a delete that compared
		// addresses would leave it.
		Key(mac, c.key_type).ip(kIpB).del();
		EXPECT_EQ(!stored_binding(mac), c.removed);
		EXPECT_TRUE(stored_binding(neighbour));
		std::vector<ReceivedEvent> evs = events();
		ASSERT_EQ(evs.size(), c.events.size());
		if (!evs.empty()) {
			EXPECT_EQ(evs[0].cmd, DHCP_SNP_CMD_CLIENT_DEL);
			EXPECT_EQ(std::memcmp(client_of(evs[0]).mac, mac.data(), ETH_ALEN), 0);
		}
		EXPECT_TABLE_CONSISTENT();
		// Cases that remove nothing leave their binding behind, and the neighbour stays in all of
		// them; clearing both here starts the next case empty.
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		events();
	}
}

TEST_F(BindingTable, DeleteAllRemovesOneTypeOrEverything)
{
	// Dynamic bindings in buckets 1, 1 and 9 (one address-less), static in 2 and 9.
	const frames::Mac dyn[] = {mac_of(0x01), mac_of(0x11), mac_of(0x09)};
	const frames::Mac fixed[] = {mac_of(0x02), mac_of(0x19)};
	struct Case {
		u16 type;
		size_t dynamic_left;
		size_t static_left;
		std::vector<frames::Mac> deleted; // delete events, in walk order
	} cases[] = {
	    {DHCP_SNP_TYPE_DYNAMIC, 0, 2, {dyn[1], dyn[0], dyn[2]}},
	    {DHCP_SNP_TYPE_STATIC, 3, 0, {}},
	    {DHCP_SNP_TYPE_ANY, 0, 0, {dyn[1], dyn[0], dyn[2]}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		ASSERT_EQ(Key(dyn[0], DHCP_SNP_TYPE_DYNAMIC).ip(kIpA).insert(), 1);
		ASSERT_EQ(Key(dyn[1], DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
		ASSERT_EQ(Key(dyn[2], DHCP_SNP_TYPE_DYNAMIC).ip(kIpB).insert(), 1);
		ASSERT_EQ(Key(fixed[0], DHCP_SNP_TYPE_STATIC).insert(), 1);
		ASSERT_EQ(Key(fixed[1], DHCP_SNP_TYPE_STATIC).ip(kIpA).insert(), 1);
		events();

		dhcp_snp_anti_attack_del_all(c.type);
		// Counts the entries themselves, so what is left is judged apart from the module's
		// counters.
		binding_test::Census left = binding_test::census();
		EXPECT_EQ(static_cast<size_t>(left.dynamic), c.dynamic_left);
		EXPECT_EQ(static_cast<size_t>(left.statics), c.static_left);
		std::vector<ReceivedEvent> evs = events();
		ASSERT_EQ(evs.size(), c.deleted.size());
		for (size_t j = 0; j < evs.size(); j++) {
			EXPECT_EQ(evs[j].cmd, DHCP_SNP_CMD_CLIENT_DEL);
			EXPECT_EQ(std::memcmp(client_of(evs[j]).mac, c.deleted[j].data(), ETH_ALEN),
			          0)
			    << j;
		}
		EXPECT_TABLE_CONSISTENT();
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		events();
	}
	// After three rounds of filling and emptying, a counter missed on any path would have left a
	// remainder.
	EXPECT_EQ(dhcp_snp_dyn_num, 0);
	EXPECT_EQ(g_ip_zero_num, 0);
}

TEST_F(BindingTable, ABucketListsItsNewestBindingFirst)
{
	// 0x23 and 0x03 share bucket 3; 0x09 is alone in bucket 9.
	ASSERT_EQ(Key(mac_of(0x09), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	ASSERT_EQ(Key(mac_of(0x03), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	ASSERT_EQ(Key(mac_of(0x23), DHCP_SNP_TYPE_STATIC).insert(), 1);

	std::vector<dhcp_snp_entry> t = table_snapshot();
	ASSERT_EQ(t.size(), 3u);
	// Walk order: bucket 3 with its newer entry 0x23 first, then 0x03, then bucket 9, though 0x09
	// was inserted before both.
	const u8 want_last[] = {0x23, 0x03, 0x09};
	for (size_t j = 0; j < t.size(); j++)
		EXPECT_EQ(t[j].mac[5], want_last[j]) << j;

	// Find takes the key's type into account while walking the bucket.
	dhcp_snp_entry key{};
	std::memcpy(key.mac, mac_of(0x03).data(), ETH_ALEN);
	key.type = DHCP_SNP_TYPE_STATIC;
	// Find expects the caller to hold hash_lock, and the entry it returns is read before the lock
	// is released. The checks in between are EXPECTs, because a failing ASSERT would return from
	// the test with the lock still held.
	spin_lock_bh(&hash_lock);
	EXPECT_EQ(dhcp_snp_anti_attack_find(&key), nullptr);
	key.type = DHCP_SNP_TYPE_DYNAMIC;
	dhcp_snp_entry *found = dhcp_snp_anti_attack_find(&key);
	EXPECT_TRUE(found && found->mac[5] == 0x03);
	spin_unlock_bh(&hash_lock);
}

TEST_F(BindingTable, MatchNeedsTheMacTheAddressAndTheType)
{
	frames::Mac dyn = mac_of(0x04);
	frames::Mac fixed = mac_of(0x14); // same bucket
	ASSERT_EQ(Key(dyn, DHCP_SNP_TYPE_DYNAMIC).ip(kIpA).insert(), 1);
	ASSERT_EQ(Key(fixed, DHCP_SNP_TYPE_STATIC).ip(kIpB).insert(), 1);

	struct Case {
		frames::Mac mac;
		u16 type;
		frames::Ip4 ip;
		int want;
	} cases[] = {
	    {dyn, DHCP_SNP_TYPE_DYNAMIC, kIpA, 1},         {dyn, DHCP_SNP_TYPE_ANY, kIpA, 1},
	    {dyn, DHCP_SNP_TYPE_DYNAMIC, kIpB, 0},         {dyn, DHCP_SNP_TYPE_STATIC, kIpA, 0},
	    {dyn, DHCP_SNP_TYPE_DYNAMIC, {0, 0, 0, 0}, 0}, {fixed, DHCP_SNP_TYPE_ANY, kIpB, 1},
	    {fixed, DHCP_SNP_TYPE_STATIC, kIpB, 1},        {fixed, DHCP_SNP_TYPE_DYNAMIC, kIpB, 0},
	    {mac_of(0x24), DHCP_SNP_TYPE_ANY, kIpA, 0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Key(c.mac, c.type).ip(c.ip).match(), c.want)
		    << "mac ..." << std::hex << int(c.mac[5]) << " type " << c.type << " ip ."
		    << std::dec << int(c.ip[3]);
}

TEST_F(BindingTable, AbsentKeysChangeNothing)
{
	ASSERT_EQ(Key(mac_of(1), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	events();
	// A null key is allowed in all five operations: insert and match return 0, find returns null,
	// and update and delete do nothing.
	EXPECT_EQ(dhcp_snp_anti_attack_insert(nullptr), 0);
	dhcp_snp_anti_attack_update(nullptr);
	dhcp_snp_anti_attack_del_ipmac(nullptr);
	EXPECT_EQ(dhcp_snp_anti_attack_match(nullptr), 0);
	spin_lock_bh(&hash_lock);
	EXPECT_EQ(dhcp_snp_anti_attack_find(nullptr), nullptr);
	spin_unlock_bh(&hash_lock);
	EXPECT_EQ(table_snapshot().size(), 1u);
	EXPECT_TRUE(event_cmds().empty());
}

// Allocations of a dynamic insert, in order: the entry, its event record, the
// message buffer.
TEST_F(BindingTable, InsertWithoutMemory)
{
	// failing is the number of the allocation that fails. An insert makes three, so 4 is never
	// reached and that case shows the undisturbed result.
	struct Case {
		unsigned failing;
		int result;
		bool event;
	} cases[] = {
	    {1, 0, false}, // no entry: refused
	    {2, 1, false}, // no record: stored without event
	    {3, 1, false}, // no message buffer: stored without event
	    {4, 1, true},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.failing);
		frames::Mac mac = mac_of(++i);
		// Taken anew for each case, since the entries of earlier cases stay stored and allocated.
		long before = sim::live_allocations();
		sim::fail_alloc(c.failing);
		EXPECT_EQ(Key(mac, DHCP_SNP_TYPE_DYNAMIC).insert(), c.result);
		// Clears the failure that the last case leaves unused, before anything else can run into
		// it.
		sim::clear_failures();
		EXPECT_EQ(stored_binding(mac).has_value(), c.result == 1);
		EXPECT_EQ(event_cmds().size(), c.event ? 1u : 0u);
		// Only the stored entry stays allocated.
		EXPECT_EQ(sim::live_allocations() - before, c.result);
		EXPECT_TABLE_CONSISTENT();
	}
}

TEST_F(BindingTable, ChangesWithoutMemoryForTheirEventStillHappen)
{
	frames::Mac mac = mac_of(1);
	ASSERT_EQ(Key(mac, DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	events();

	// The binding is changed in place, so the first allocation an update makes is for its event.
	sim::fail_alloc(1);
	Key(mac, DHCP_SNP_TYPE_DYNAMIC).ip(kIpA).update();
	sim::clear_failures();
	EXPECT_EQ(stored_binding(mac)->ip, ip_of(kIpA));
	EXPECT_TRUE(event_cmds().empty());

	// Armed again, because the earlier failure was used up by the update; the delete must free the
	// binding without needing memory.
	sim::fail_alloc(1);
	Key(mac, DHCP_SNP_TYPE_DYNAMIC).del();
	sim::clear_failures();
	EXPECT_FALSE(stored_binding(mac));
	EXPECT_TRUE(event_cmds().empty());
	EXPECT_TABLE_CONSISTENT();
}

// ra0 is a port of br-lan_2 before the module loads.
class BindingOnBridgePort : public BindingTable {
protected:
	// Two bridges with one port each let the test move a client from one to the other. The bridges
	// are added first, as a join needs both devices.
	void AddDevices() override
	{
		add_dev("br-lan_2", 10);
		add_dev("ra0", 11, true);
		add_dev("eth0.5", 12);
		add_dev("br-wan", 13);
		ASSERT_EQ(sim::join_bridge("ra0", "br-lan_2"), 0);
		ASSERT_EQ(sim::join_bridge("eth0.5", "br-wan"), 0);
	}
};

TEST_F(BindingOnBridgePort, BridgeAndLabelComeFromTheInterfaceTable)
{
	frames::Mac mac = mac_of(1);
	// Index 11 is ra0, a port of br-lan_2, so the insert fills in that bridge and the label "2",
	// the digits after the underscore.
	ASSERT_EQ(Key(mac, DHCP_SNP_TYPE_DYNAMIC).ifindex(11).dev("ra0").insert(), 1);
	auto e = stored_binding(mac);
	ASSERT_TRUE(e);
	EXPECT_STREQ(e->bridge_name, "br-lan_2");
	EXPECT_STREQ(e->vlan, "2");
	EXPECT_STREQ(client_of(events().at(0)).vlan, "2");

	// The client shows up behind the WAN port: the bridge follows the port,
	// the label is computed from the device the binding was created on, and
	// neither is announced.
	Key(mac, DHCP_SNP_TYPE_DYNAMIC).ifindex(12).dev("eth0.5").update();
	e = stored_binding(mac);
	EXPECT_STREQ(e->bridge_name, "br-wan");
	EXPECT_STREQ(e->vlan, "");
	EXPECT_STREQ(e->dev_name, "ra0");
	EXPECT_EQ(e->ifindex, 12u);
	EXPECT_TRUE(events().empty());
}

// The helpers that expect hash_lock held say so: called without it they
// report the lock and its place, and with it they report nothing.
TEST_F(BindingTable, HelpersThatNeedTheTableLockAssertIt)
{
	std::vector<std::string> reports;
	// Collects the reports instead of failing on them, and has to be in place before checking is
	// switched on.
	sim::on_lock_failure([&reports](const std::string &what) { reports.push_back(what); });
	sim::lock_checking(true);
	Key k(mac_of(1), DHCP_SNP_TYPE_STATIC);
	ASSERT_EQ(k.insert(), 1);

	spin_lock_bh(&hash_lock);
	struct dhcp_snp_entry *stored = dhcp_snp_anti_attack_find(&k.e);
	spin_unlock_bh(&hash_lock);
	ASSERT_NE(stored, nullptr);
	// Insert takes the lock by itself and find was called with it held, so nothing may have been
	// reported up to here.
	EXPECT_TRUE(reports.empty());

	EXPECT_EQ(dhcp_snp_anti_attack_find(&k.e), stored);
	__dhcp_snp_anti_attack_remove(stored);
	// Checking ends before the handler is removed. The handler refers to the local reports vector,
	// so it must not stay installed once the test returns.
	sim::lock_checking(false);
	sim::on_lock_failure(nullptr);
	ASSERT_EQ(reports.size(), 2u);
	for (const std::string &r : reports)
		EXPECT_NE(r.find("hash_lock not held at"), std::string::npos) << r;
	EXPECT_TRUE(table_snapshot().empty());
}

} // namespace
