// rtnetlink translation: link messages, built byte by byte as the kernel
// sends them, through the parser into a device table, and the device
// notifications that come out.
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "live/device_table.h"
#include "live/read_section.h"
#include "live_support.h"

namespace {

using Bytes = std::vector<u8>;

// rtnetlink's numbers (linux/rtnetlink.h, linux/if_link.h).
constexpr u16 RTM_NEWLINK_ = 16;
constexpr u16 RTM_DELLINK_ = 17;
constexpr u16 RTM_NEWADDR_ = 20;
constexpr u16 IFLA_ADDRESS_ = 1;
constexpr u16 IFLA_IFNAME_ = 3;
constexpr u16 IFLA_MASTER_ = 10;
constexpr u16 IFLA_LINKINFO_ = 18;
constexpr u16 IFLA_INFO_KIND_ = 1;
constexpr u16 IFLA_AF_SPEC_ = 26;
constexpr u8 AF_BRIDGE_ = 7;
constexpr u32 IFF_UP_ = 1;

// Trailing arguments may be left out: {5, "eth0"} is a link that is down, with no master, no kind
// and a six-byte address. An empty address, a master of 0 and an empty kind each leave their
// attribute out of the message.
struct Link {
	Link(int i, std::string n, bool u = false, int m = 0, std::string k = "", u8 f = 0,
	     Bytes a = {0x02, 0, 0, 0, 0, 1})
	    : ifindex(i), name(std::move(n)), up(u), master(m), kind(std::move(k)), family(f),
	      addr(std::move(a))
	{
	}
	int ifindex;
	std::string name;
	bool up;
	int master;       // IFLA_MASTER, 0 for none
	std::string kind; // IFLA_INFO_KIND, "" for none
	u8 family;        // ifi_family
	Bytes addr;       // IFLA_ADDRESS
};

// Appends one attribute: two bytes of length, two of type, the payload, then zeros up to a
// multiple of 4. The length written leaves the padding out: "eth0" with its NUL is 5 bytes, so the
// length says 9 and the buffer grows by 12.
void put_attr(Bytes &out, u16 type, const void *data, size_t len)
{
	u16 total = static_cast<u16>(4 + len);
	size_t at = out.size();
	out.resize(at + ((total + 3u) & ~3u), 0);
	std::memcpy(&out[at], &total, 2);
	std::memcpy(&out[at + 2], &type, 2);
	std::memcpy(&out[at + 4], data, len);
}

// One RTM_NEWLINK or RTM_DELLINK as the kernel writes it.
Bytes link_msg(u16 type, const Link &l)
{
	// 16 bytes of netlink header, then 16 of link header, so the first attribute starts at offset
	// 32. In the link header the family is at 16, the hardware type at 18, the index at 20 and the
	// flags at 24.
	Bytes m(16 + 16, 0);
	u16 ifi_type = 1; // ARPHRD_ETHER
	u32 flags = l.up ? IFF_UP_ : 0;
	m[16] = l.family;
	std::memcpy(&m[18], &ifi_type, 2);
	std::memcpy(&m[20], &l.ifindex, 4);
	std::memcpy(&m[24], &flags, 4);
	put_attr(m, IFLA_IFNAME_, l.name.c_str(), l.name.size() + 1);
	if (!l.addr.empty())
		put_attr(m, IFLA_ADDRESS_, l.addr.data(), l.addr.size());
	// A link outside any bridge carries no master attribute at all, so leaving a bridge is told by
	// the attribute's absence, not by a 0.
	if (l.master) {
		u32 master = static_cast<u32>(l.master);
		put_attr(m, IFLA_MASTER_, &master, 4);
	}
	if (!l.kind.empty()) {
		// The kind sits inside another attribute and is built in a buffer of its own first,
		// because the outer length must be known when it is written. "bridge" takes 7 bytes, 11
		// with its header and 12 padded, so the outer length is 16.
		Bytes nested;
		put_attr(nested, IFLA_INFO_KIND_, l.kind.c_str(), l.kind.size() + 1);
		put_attr(m, IFLA_LINKINFO_, nested.data(), nested.size());
	}
	Bytes desc(8, 0); // an attribute the translation does not use
	put_attr(m, IFLA_AF_SPEC_, desc.data(), desc.size());
	// The total length can be filled in only after the last attribute has been appended.
	u32 len = static_cast<u32>(m.size());
	std::memcpy(&m[0], &len, 4);
	std::memcpy(&m[4], &type, 2);
	return m;
}

Bytes newlink(const Link &l)
{
	return link_msg(RTM_NEWLINK_, l);
}
Bytes dellink(const Link &l)
{
	return link_msg(RTM_DELLINK_, l);
}

// A notifier that writes down each notification as "EVENT name bridge",
// the bridge being what br_get_br_dev_by_dev says during the call.
struct Recorder {
	struct notifier_block nb = {}; // first member: the callback finds the recorder
	live::DeviceTable *table = nullptr;
	std::vector<std::string> notes;

	static int call(struct notifier_block *nb, unsigned long event, void *ptr)
	{
		auto *r = reinterpret_cast<Recorder *>(nb);
		auto *dev = static_cast<struct net_device *>(ptr);
		// Asked while the notification is being delivered, so a note also pins the order of steps
		// in the table: "JOIN ra0 -" means the port is announced before its bridge can be looked
		// up, and "UP ra0 br0" that it can be by then.
		struct net_device *br = r->table->bridge_of(dev);
		r->notes.push_back(std::string(live::netdev_event_name(event)) + " " + dev->name +
		                   " " + (br ? br->name : "-"));
		return NOTIFY_DONE;
	}
};

bool wireless_names(const std::string &name)
{
	// With a start position of 0, rfind can match only at the beginning, so this is a prefix test:
	// "ra0" and "ra9" pass, "eth0" and "br0" do not.
	return name.rfind("ra", 0) == 0;
}

class Translation : public ::testing::Test {
protected:
	void SetUp() override
	{
		rec.nb.notifier_call = Recorder::call;
		// Must be set before the recorder is registered: registering calls back at once for
		// devices already in the table, and the callback goes through this pointer.
		rec.table = &table;
	}
	// Runs before the members are destroyed. The recorder is declared after the table and so goes
	// first; the table must not hold a pointer to it by then. Tests that did not register come
	// through here too.
	void TearDown() override { table.unregister_notifier(&rec.nb); }

	void feed(const Bytes &msg)
	{
		if (auto parsed = live::parse_link_message(msg))
			table.apply(*parsed);
	}
	// The links before the notifier registers: nothing is recorded for them.
	void before(const std::vector<Link> &links)
	{
		for (const Link &l : links)
			feed(newlink(l));
	}
	void listen()
	{
		// Registering replays the devices already present, so the notes are cleared afterwards and
		// a test sees just what follows.
		ASSERT_EQ(table.register_notifier(&rec.nb), 0);
		rec.notes.clear();
	}
	std::string bridge_of(const char *name)
	{
		// A successful lookup takes a reference, which the put below gives back. The bridge's name
		// is copied into a string before that.
		struct net_device *dev = table.get_by_name(name);
		if (!dev)
			return "(no device)";
		struct net_device *br = table.bridge_of(dev);
		std::string out = br ? br->name : "-";
		table.put(dev);
		return out;
	}

	live::DeviceTable table{wireless_names};
	Recorder rec;
};

// The constants share one set of interface indexes. ra0 and ra0_in_br0 are both index 5, so
// sending one after the other changes a single link instead of adding a second.
const Link br0 = {2, "br0", true, 0, "bridge"};
const Link br1 = {3, "br1", true, 0, "bridge"};
const Link bond0 = {4, "bond0", true, 0, "bond"};
const Link ra0 = {5, "ra0", true};
const Link ra0_in_br0 = {5, "ra0", true, 2};

// Works on a copy, so the shared constants keep their values. The lambdas passed here capture
// nothing and therefore convert to a plain function pointer.
Link with(Link l, void (*change)(Link &))
{
	change(l);
	return l;
}

TEST_F(Translation, LinkMessagesGiveTheNotificationsOfTheKernel)
{
	struct Case {
		const char *what;
		std::vector<Link> before;
		std::vector<Bytes> msgs;
		std::vector<std::string> notes;
	};
	// An up link is announced on the change from down to up, not on repetition; going down,
	// leaving a bridge, a new name and a new address give no notification. When ra0 names master 2
	// before that link exists, it registers without a bridge, and its JOIN follows once br0
	// arrives.
	const Case cases[] = {
	    {"a new link that is down", {}, {newlink({5, "eth0"})}, {"REGISTER eth0 -"}},
	    {"a new link that is up",
	     {},
	     {newlink({5, "eth0", true})},
	     {"REGISTER eth0 -", "UP eth0 -"}},
	    {"a link going up, told twice",
	     {{5, "eth0"}},
	     {newlink({5, "eth0", true}), newlink({5, "eth0", true})},
	     {"UP eth0 -"}},
	    {"down and up again", {ra0}, {newlink({5, "ra0"}), newlink(ra0)}, {"UP ra0 -"}},
	    {"a link joining a bridge", {br0, ra0}, {newlink(ra0_in_br0)}, {"JOIN ra0 -"}},
	    {"a new port, up",
	     {br0},
	     {newlink(ra0_in_br0)},
	     {"REGISTER ra0 -", "JOIN ra0 -", "UP ra0 br0"}},
	    {"a master that is no bridge",
	     {bond0},
	     {newlink({5, "eth0", true, 4})},
	     {"REGISTER eth0 -", "UP eth0 -"}},
	    {"leaving the bridge", {br0, ra0_in_br0}, {newlink(ra0)}, {}},
	    {"moving to another bridge",
	     {br0, br1, ra0_in_br0},
	     {newlink({5, "ra0", true, 3})},
	     {"JOIN ra0 -"}},
	    {"the bridge named before it exists",
	     {},
	     {newlink(ra0_in_br0), newlink(br0)},
	     {"REGISTER ra0 -", "UP ra0 -", "REGISTER br0 -", "UP br0 -", "JOIN ra0 -"}},
	    {"a removed link", {br0, ra0_in_br0}, {dellink(ra0_in_br0)}, {"UNREGISTER ra0 br0"}},
	    {"a removed bridge",
	     {br0, ra0_in_br0},
	     {dellink(br0), newlink(ra0)},
	     {"UNREGISTER br0 -"}},
	    {"removing an unknown link", {}, {dellink({9, "x"})}, {}},
	    {"the bridge layer's own port messages",
	     {br0, ra0_in_br0},
	     {dellink(with(ra0_in_br0, [](Link &l) { l.family = AF_BRIDGE_; })),
	      newlink(with(ra0, [](Link &l) { l.family = AF_BRIDGE_; }))},
	     {}},
	    {"a new name", {{5, "veth0", true}}, {newlink({5, "lan0", true})}, {}},
	    {"a new hardware address",
	     {ra0},
	     {newlink(with(ra0, [](Link &l) { l.addr = {2, 9, 9, 9, 9, 9}; }))},
	     {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		live::DeviceTable fresh{wireless_names};
		// Each case on a table of its own.
		rec.table = &fresh;
		// The parser's result is used without a test, so the links in a case's starting state must
		// be ones it accepts. The messages under test are checked, since some of them are meant to
		// be ignored.
		for (const Link &l : c.before)
			fresh.apply(*live::parse_link_message(newlink(l)));
		ASSERT_EQ(fresh.register_notifier(&rec.nb), 0);
		rec.notes.clear();
		for (const Bytes &m : c.msgs)
			if (auto parsed = live::parse_link_message(m))
				fresh.apply(*parsed);
		// The whole list is compared, so an extra notification or a different order fails as well
		// as a missing one.
		EXPECT_EQ(rec.notes, c.notes);
		// The same notifier block goes to the next case's table, and this table is destroyed at
		// the end of the round.
		fresh.unregister_notifier(&rec.nb);
	}
	rec.table = &table;
}

TEST_F(Translation, PortsAndBridgesFollowTheMessages)
{
	before({br0, br1, ra0_in_br0, {6, "eth0", true}});
	EXPECT_EQ(bridge_of("ra0"), "br0");
	EXPECT_EQ(bridge_of("eth0"), "-");
	EXPECT_EQ(bridge_of("br0"), "-");
	{
		// port_by_ifindex hands out a pointer with no reference to put back; the read section is
		// what keeps the record alive. The block ends it before the next messages change the
		// table.
		live::ReadSection section;
		ASSERT_NE(table.port_by_ifindex(5), nullptr);
		EXPECT_STREQ(table.port_by_ifindex(5)->name, "ra0");
		EXPECT_EQ(table.port_by_ifindex(6), nullptr) << "not a bridge port";
		EXPECT_EQ(table.port_by_ifindex(2), nullptr) << "a bridge is no port";
	}
	feed(newlink({5, "ra0", true, 3}));
	EXPECT_EQ(bridge_of("ra0"), "br1");
	// Puts eth0 into br1 beside ra0, so that the removal below finds two ports. No message about
	// the ports themselves follows it; the table has to release them on its own.
	feed(newlink({6, "eth0", true, 3}));
	feed(dellink(br1));
	EXPECT_EQ(bridge_of("ra0"), "-") << "the ports of a removed bridge are ports no more";
	EXPECT_EQ(bridge_of("eth0"), "-");
	live::ReadSection section;
	EXPECT_EQ(table.port_by_ifindex(5), nullptr);
}

TEST_F(Translation, RegisteringReplaysEveryDeviceAndTheUpOnes)
{
	// br0 is down and so gets a REGISTER without an UP. ra0 is already a port, so it is replayed
	// with its bridge in place and without a JOIN.
	before({{1, "lo", true}, {2, "br0", false, 0, "bridge"}, ra0_in_br0});
	ASSERT_EQ(table.register_notifier(&rec.nb), 0);
	EXPECT_EQ(rec.notes, (std::vector<std::string>{"REGISTER lo -", "UP lo -", "REGISTER br0 -",
	                                               "REGISTER ra0 br0", "UP ra0 br0"}));
	// A second registration of the same block is refused.
	EXPECT_EQ(table.register_notifier(&rec.nb), -EEXIST);
}

TEST_F(Translation, ADumpIsReconciledWithTheTable)
{
	before({{1, "lo", true}, br0, ra0_in_br0, {6, "eth0"}});
	listen();
	// While messages were lost, ra0 went away, eth0 came up and eth1 appeared.
	auto parse = [](const Link &l) { return live::parse_link_message(newlink(l))->link; };
	// The list stands for the full set of links. Index 5 is missing from it and is unregistered,
	// still showing its bridge during the call; index 6 changed to up; index 7 is new. lo and br0
	// are unchanged and give no notes.
	table.reconcile({parse({1, "lo", true}), parse(br0), parse({6, "eth0", true}),
	                 parse({7, "eth1", true, 2})});
	EXPECT_EQ(rec.notes,
	          (std::vector<std::string>{"UNREGISTER ra0 br0", "UP eth0 -", "REGISTER eth1 -",
	                                    "JOIN eth1 -", "UP eth1 br0"}));
	EXPECT_EQ(table.names(), (std::vector<std::string>{"lo", "br0", "eth0", "eth1"}));
}

TEST_F(Translation, DeviceRecordsCarryWhatTheLinkSays)
{
	before({ra0, {6, "eth0", true, 0, "", 0, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}});
	struct net_device *ra = table.get_by_name("ra0");
	struct net_device *eth = table.get_by_name("eth0");
	ASSERT_TRUE(ra && eth);
	EXPECT_NE(ra->wireless_handlers, nullptr);
	EXPECT_EQ(eth->wireless_handlers, nullptr);
	EXPECT_EQ(eth->ifindex, 6);
	EXPECT_EQ(eth->type, ARPHRD_ETHER);
	ASSERT_EQ(eth->addr_len, 6);
	// The address begins with a zero byte, so it is compared as six bytes and not as a string,
	// which would end at the first one.
	EXPECT_EQ(std::memcmp(eth->dev_addr, "\x00\x1a\x2b\x3c\x4d\x5e", 6), 0);
	table.put(ra);
	table.put(eth);
	// Renamed into a wireless name: wireless from then on; the old name is gone.
	feed(newlink({6, "ra9", true}));
	EXPECT_EQ(table.get_by_name("eth0"), nullptr);
	struct net_device *renamed = table.get_by_name("ra9");
	ASSERT_NE(renamed, nullptr);
	EXPECT_NE(renamed->wireless_handlers, nullptr);
	// The index identifies the link, so the message with a new name changed this record's name and
	// wireless state and did not create another device.
	EXPECT_EQ(renamed->ifindex, 6);
	table.put(renamed);
}

TEST_F(Translation, RecordsOutliveTheirLinkWhileReferencedOrRead)
{
	before({br0, ra0_in_br0});
	struct net_device *held = table.get_by_name("ra0");
	ASSERT_NE(held, nullptr);
	feed(dellink(ra0_in_br0));
	// Reclaiming may free records whose link is gone, but the reference taken above must hold this
	// one back. It can no longer be found by name, while refs still counts it.
	table.reclaim();
	EXPECT_EQ(table.get_by_name("ra0"), nullptr);
	EXPECT_EQ(table.departed(), 1) << "kept while referenced";
	EXPECT_EQ(table.refs("ra0"), 1);
	EXPECT_STREQ(held->name, "ra0");
	EXPECT_EQ(table.bridge_of(held), nullptr);
	table.put(held);
	table.put(held); // one put too many is refused, not counted
	EXPECT_EQ(table.refs("ra0"), 0);
	table.reclaim();
	EXPECT_EQ(table.departed(), 0);

	// A reader inside a section on another thread keeps what it looked up.
	feed(newlink(ra0_in_br0));
	// The two flags fix the order between the threads: the reader looks the port up, the link is
	// then removed and a reclaim tried, and only afterwards does the reader use its pointer.
	std::atomic<bool> looked{false}, removed{false};
	std::string seen;
	std::thread reader([&] {
		live::ReadSection section;
		struct net_device *dev = table.port_by_ifindex(5);
		looked = true;
		while (!removed)
			std::this_thread::yield();
		// Reads through the pointer after the removal and the reclaim, which works only if the
		// open section kept the record. A failed lookup would leave an empty string and fail the
		// comparison below.
		seen = dev ? dev->name : "";
	});
	// Without this wait the link could be removed before the reader had looked it up, and nothing
	// would be held.
	while (!looked)
		std::this_thread::yield();
	feed(dellink(ra0_in_br0));
	table.reclaim();
	// An EXPECT, not an ASSERT: returning here would skip the release and the join, and destroying
	// a thread that is still joinable ends the program.
	EXPECT_EQ(table.departed(), 1) << "a reader is still inside";
	removed = true;
	// The join also makes the string written by the reader visible here, and its section has ended
	// by then, so the next reclaim can free the record.
	reader.join();
	EXPECT_EQ(seen, "ra0");
	table.reclaim();
	EXPECT_EQ(table.departed(), 0);
}

TEST(LinkParser, MalformedAndForeignMessagesAreIgnored)
{
	Bytes good = newlink(ra0_in_br0);
	// Cuts bytes off the end but leaves the length in the header as it was, so the message claims
	// more than it holds.
	auto truncate_by = [&good](size_t n) {
		return Bytes(good.begin(), good.end() - static_cast<long>(n));
	};
	auto set_u32 = [](Bytes m, size_t at, u32 v) {
		std::memcpy(&m[at], &v, 4);
		return m;
	};
	auto set_u16 = [](Bytes m, size_t at, u16 v) {
		std::memcpy(&m[at], &v, 2);
		return m;
	};
	Bytes no_nul = newlink({5, "ra0"});
	// 32 bytes of headers, 4 of attribute header and 3 letters lead to offset 39, the last byte of
	// the name attribute, whose length is 8.
	no_nul[32 + 4 + 3] = 'x'; // the name's terminating NUL overwritten
	// Each message breaks one rule and otherwise stays plausible. The 20-byte one has its length
	// set to 20, so it fails for want of a full link header and not for its length. The attribute
	// lengths 200 and 2 go to offset 32, where the name starts. A name may have 15 characters, as
	// its NUL must fit in 16 bytes.
	struct {
		const char *what;
		Bytes msg;
	} const cases[] = {
	    {"shorter than a header", Bytes(12, 0)},
	    {"length beyond the bytes", truncate_by(4)},
	    {"no link header", set_u32(Bytes(good.begin(), good.begin() + 20), 0, 20)},
	    {"an attribute longer than the message", set_u16(good, 32, 200)},
	    {"an attribute shorter than its header", set_u16(good, 32, 2)},
	    {"a name without its NUL", no_nul},
	    {"a name of 16 characters", newlink({5, "abcdefghijklmnop"})},
	    {"no name", newlink({5, ""})},
	    {"an address message", set_u16(good, 4, RTM_NEWADDR_)},
	    {"interface index 0", set_u32(good, 20, 0)},
	    {"the bridge layer's family",
	     newlink(with(ra0, [](Link &l) { l.family = AF_BRIDGE_; }))},
	};
	for (const auto &c : cases)
		EXPECT_FALSE(live::parse_link_message(c.msg).has_value()) << c.what;

	// The unaltered message has to parse, or the rejections above would prove nothing about the
	// single change made in each.
	auto parsed = live::parse_link_message(good);
	ASSERT_TRUE(parsed.has_value());
	EXPECT_FALSE(parsed->removed);
	EXPECT_EQ(parsed->link.ifindex, 5);
	EXPECT_EQ(parsed->link.name, "ra0");
	EXPECT_EQ(parsed->link.master, 2);
	EXPECT_TRUE(parsed->link.up);
	EXPECT_FALSE(parsed->link.is_bridge);
	auto bridge = live::parse_link_message(newlink(br0));
	ASSERT_TRUE(bridge.has_value());
	EXPECT_TRUE(bridge->link.is_bridge);
	auto removed = live::parse_link_message(dellink(ra0));
	ASSERT_TRUE(removed.has_value());
	EXPECT_TRUE(removed->removed);
}

// The messages a kernel sent while a bridge port was made, brought up,
// taken out of its bridge, renamed and removed.
std::vector<Bytes> recorded_messages()
{
	std::vector<Bytes> out;
	// A file that cannot be opened gives no lines and so an empty list, which the caller's check
	// on the number of messages catches.
	std::ifstream in(LIVE_TEST_DATA "/link_messages.hex");
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		Bytes m;
		// Two hex digits make one byte: "1400" becomes 0x14 and 0x00. A single digit left over at
		// the end of a line is dropped.
		for (size_t i = 0; i + 1 < line.size(); i += 2)
			m.push_back(static_cast<u8>(std::stoi(line.substr(i, 2), nullptr, 16)));
		out.push_back(std::move(m));
	}
	return out;
}

TEST_F(Translation, RecordedKernelMessagesGiveTheBridgePortsLife)
{
	auto msgs = recorded_messages();
	ASSERT_EQ(msgs.size(), 22u);
	listen();
	int parsed = 0;
	for (const Bytes &m : msgs) {
		// Parsed here instead of through feed, so that the accepted messages can be counted: 22
		// less the four of the bridge layer are 18.
		if (auto link = live::parse_link_message(m)) {
			++parsed;
			table.apply(*link);
		}
	}
	EXPECT_EQ(parsed, 18) << "all but the four AF_BRIDGE messages";
	// wlan0 is unregistered without having been registered under that name, because the renaming
	// of ra0 is silent. It shows no bridge at that point, as it had left br-lan_1 earlier, also
	// without a note.
	EXPECT_EQ(rec.notes, (std::vector<std::string>{"REGISTER br-lan_1 -", "REGISTER ra0p -",
	                                               "REGISTER ra0 -", "UP br-lan_1 -",
	                                               "JOIN ra0 -", "UP ra0 br-lan_1",
	                                               "UNREGISTER wlan0 -", "UNREGISTER ra0p -"}));
	EXPECT_EQ(table.names(), (std::vector<std::string>{"br-lan_1"}));
}

} // namespace
