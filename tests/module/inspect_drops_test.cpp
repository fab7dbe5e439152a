// Drops counted per port and reason, their reports on the drops group and
// the limits on those, and the counters command.
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "drops.h"
#include "inspect/dhcp_snp_drops.h"
#include "inspect_fixture.h"
#include "netlink/dhcp_snp_drop_reports.h"

namespace inspect_test {
namespace {

using nlformat::DropCounters;
using nlformat::DropReport;

// Distinct sender MACs.
Mac offender(unsigned i)
{
	return {0x02, 0xee, static_cast<u8>(i >> 16), static_cast<u8>(i >> 8), static_cast<u8>(i),
	        1};
}

std::string mac_text(const Mac &m)
{
	char buf[18];
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
	              m[4], m[5]);
	return buf;
}

// The router with both checks on and over the escape time, ra0 secure, only
// kServer trusted on eth1, and a socket on the drops group.
class Drops : public InspectHost {
protected:
	void SetUp() override
	{
		InspectHost::SetUp();
		set_checks(1, 1);
		end_escape();
		set_secure({"ra0"});
		set_trusted({{"eth1", kServer}});
		drops_sock = sim::socket_open({.join_drops = true});
	}

	// The reports the drops socket received since the last call.
	std::vector<DropReport> reports()
	{
		std::vector<DropReport> out;
		for (const auto &m : sim::socket_recv(drops_sock)) {
			auto r = nlformat::decode_drop_report(m);
			EXPECT_TRUE(r.has_value())
			    << "a message on the drops group that is no report";
			if (r)
				out.push_back(*r);
		}
		return out;
	}

	// The counters, asked for from a socket of a user without administrator
	// rights.
	static DropCounters counters()
	{
		const u32 sock = sim::socket_open({.admin = false});
		sim::socket_send(sock, nlformat::drop_counters_request(DHCP_SNP_GENL_ID, 7));
		const auto msgs = sim::socket_recv(sock);
		sim::socket_close(sock);
		EXPECT_EQ(msgs.size(), 2u) << "the counters, then the acknowledgement";
		std::optional<DropCounters> c;
		if (!msgs.empty())
			c = nlformat::decode_drop_counters(msgs[0]);
		EXPECT_TRUE(c.has_value());
		if (msgs.size() > 1) {
			EXPECT_EQ(nlformat::decode_message(msgs[1]).kind,
			          nlformat::Message::Kind::ack);
		}
		return c.value_or(DropCounters{});
	}

	// Drops by (port, reason) as the counters say.
	static std::map<std::pair<std::string, unsigned>, std::uint64_t>
	by_port(const DropCounters &c)
	{
		std::map<std::pair<std::string, unsigned>, std::uint64_t> out;
		for (const auto &p : c.ports)
			for (unsigned r = 0; r < DHCP_SNP_DROP_REASONS; r++)
				if (p.drops[r])
					out[{p.port, r}] = p.drops[r];
		return out;
	}

	static std::vector<u8> rogue_offer(const Mac &server = kServer2)
	{
		frames::DhcpFrame f;
		f.chaddr = kClient;
		f.src = server;
		f.sip = {192, 168, 1, 66};
		f.yiaddr = kClientIp;
		f.msg_type(2);
		return f.build();
	}
	static std::vector<u8> spoofed_arp(const Mac &mac = kClient2, int op = 1)
	{
		frames::ArpFrame f;
		f.op = op;
		f.sha = mac;
		f.spa = {192, 168, 1, 77};
		f.tpa = kServerIp;
		return f.build();
	}
	static std::vector<u8> spoofed_ipv4(const Mac &mac = kClient2)
	{
		frames::Ipv4Frame f;
		f.src = mac;
		f.dst = kEth1Mac;
		f.sip = {192, 168, 1, 88};
		f.dip = kServerIp;
		return f.build();
	}

	u32 drops_sock = 0;
};

// Each reason on its port, with the report's every field; the events
// group hears nothing of them.
TEST_F(Drops, EachReasonIsCountedAndReportedWithItsSender)
{
	const struct {
		const char *what;
		const char *port;
		std::vector<u8> frame;
		unsigned reason;
		const char *mac;
		const char *ip;
	} cases[] = {
	    {"rogue offer", "eth1", rogue_offer(), DHCP_SNP_DROP_ROGUE_SERVER, "00:11:22:33:44:66",
	     "192.168.1.66"},
	    {"ARP request", "ra0", spoofed_arp(), DHCP_SNP_DROP_ARP_SENDER, "00:1a:2b:3c:4d:6f",
	     "192.168.1.77"},
	    {"ARP reply", "ra0", spoofed_arp(kClient, 2), DHCP_SNP_DROP_ARP_SENDER,
	     "00:1a:2b:3c:4d:5e", "192.168.1.77"},
	    {"IPv4", "ra0", spoofed_ipv4(), DHCP_SNP_DROP_IP_SENDER, "00:1a:2b:3c:4d:6f",
	     "192.168.1.88"},
	};
	std::map<std::pair<std::string, unsigned>, std::uint64_t> want;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(inject(c.port, c.frame), NF_DROP);
		want[{c.port, c.reason}]++;
		const auto r = reports();
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(r[0].reason, c.reason);
		EXPECT_EQ(r[0].mac, c.mac);
		EXPECT_EQ(r[0].ip, c.ip);
		EXPECT_EQ(r[0].port, c.port);
		EXPECT_EQ(r[0].ifindex, static_cast<u32>(sim::find_device(c.port)->ifindex));
		EXPECT_EQ(r[0].bridge, "br-lan_1");
		EXPECT_EQ(r[0].tick, static_cast<u32>(jiffies));
		EXPECT_EQ(r[0].drops, 1u);
		EXPECT_EQ(r[0].held_back, 0u);
		for (const auto &ev : events())
			EXPECT_LT(ev.cmd, DHCP_SNP_CMD_DUMP) << "only events on the events group";
	}
	const DropCounters c = counters();
	EXPECT_EQ(by_port(c), want);
	EXPECT_EQ(c.reports_sent, std::size(cases));
	EXPECT_EQ(c.reports_held_back, 0u);
	EXPECT_EQ(c.reports_lost, 0u);
}

TEST_F(Drops, AcceptedFramesCountNothing)
{
	bind_client();
	frames::DhcpFrame offer;
	offer.chaddr = kClient;
	offer.src = kServer;
	offer.msg_type(2);
	ASSERT_EQ(inject("eth1", offer.build()), NF_ACCEPT);
	ASSERT_EQ(inject("eth1", spoofed_ipv4()), NF_ACCEPT) << "eth1 is not secure";
	ASSERT_EQ(inject("eth2", spoofed_arp()), NF_ACCEPT);
	EXPECT_TRUE(reports().empty());
	const DropCounters c = counters();
	EXPECT_TRUE(c.ports.empty());
	EXPECT_EQ(c.reports_sent, 0u);
}

// An offender is reported once per gap, its drops in between carried in its
// next report; another reason of the same MAC is an offender of its own.
TEST_F(Drops, OneReportPerOffenderAndReasonPerGap)
{
	ASSERT_EQ(inject("ra0", spoofed_ipv4()), NF_DROP);
	ASSERT_EQ(reports().size(), 1u);
	for (int i = 0; i < 4; i++) {
		sim::advance(HZ);
		ASSERT_EQ(inject("ra0", spoofed_ipv4()), NF_DROP);
	}
	EXPECT_TRUE(reports().empty()) << "within the gap";
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	EXPECT_EQ(reports().size(), 1u) << "the same MAC for another reason";

	sim::advance(DHCP_SNP_DROP_REPORT_GAP - 4 * HZ - 1);
	ASSERT_EQ(inject("ra0", spoofed_ipv4()), NF_DROP);
	EXPECT_TRUE(reports().empty()) << "one tick before the gap ends";
	sim::advance(1);
	ASSERT_EQ(inject("ra0", spoofed_ipv4()), NF_DROP);
	const auto r = reports();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].drops, 6u) << "the five drops since the last report, and this one";
	EXPECT_EQ(r[0].held_back, 0u);

	EXPECT_EQ(by_port(counters()), (std::map<std::pair<std::string, unsigned>, std::uint64_t>{
	                                   {{"ra0", DHCP_SNP_DROP_ARP_SENDER}, 1},
	                                   {{"ra0", DHCP_SNP_DROP_IP_SENDER}, 7}}));
}

// Many offenders in one second: the first DHCP_SNP_DROP_REPORTS_PER_SEC are
// reported, and the first report of the next second says how many were held
// back; a flood of forged MACs allocates nothing that stays.
TEST_F(Drops, ReportsPerSecondAreCappedAndTheHeldBackCounted)
{
	const unsigned extra = 7;
	for (unsigned i = 0; i < DHCP_SNP_DROP_REPORTS_PER_SEC + extra; i++)
		ASSERT_EQ(inject("ra0", spoofed_ipv4(offender(i))), NF_DROP);
	EXPECT_EQ(reports().size(), DHCP_SNP_DROP_REPORTS_PER_SEC);

	sim::advance(HZ);
	ASSERT_EQ(inject("ra0", spoofed_ipv4(offender(1000))), NF_DROP);
	auto r = reports();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].held_back, extra);
	ASSERT_EQ(inject("ra0", spoofed_ipv4(offender(1001))), NF_DROP);
	r = reports();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].held_back, 0u) << "counted once";

	const DropCounters c = counters();
	EXPECT_EQ(c.reports_sent, DHCP_SNP_DROP_REPORTS_PER_SEC + 2);
	EXPECT_EQ(c.reports_held_back, extra);

	// Thousands of offenders (ARP, which teaches no binding) over a minute:
	// every report within the cap, no memory kept for them.
	const long before = sim::live_allocations();
	unsigned sent = 0;
	for (unsigned s = 0; s < 50; s++) {
		sim::advance(HZ);
		for (unsigned i = 0; i < 100; i++)
			inject("ra0", spoofed_arp(offender(2000 + s * 100 + i)));
		const auto got = reports().size();
		EXPECT_LE(got, DHCP_SNP_DROP_REPORTS_PER_SEC);
		sent += static_cast<unsigned>(got);
	}
	EXPECT_EQ(sent, 50 * DHCP_SNP_DROP_REPORTS_PER_SEC);
	EXPECT_EQ(sim::live_allocations(), before);
}

// Nobody on the drops group: the drops are counted, no message is built.
TEST_F(Drops, WithoutListenersNothingIsBuilt)
{
	sim::socket_close(drops_sock);
	sim::fail_alloc(1);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	ASSERT_EQ(inject("eth1", rogue_offer()), NF_DROP);
	EXPECT_TRUE(sim::alloc_failure_pending()) << "no allocation was tried";
	sim::clear_failures();
	const DropCounters c = counters();
	EXPECT_EQ(c.reports_sent + c.reports_lost, 0u);
	EXPECT_EQ((by_port(c)), (std::map<std::pair<std::string, unsigned>, std::uint64_t>{
	                            {{"eth1", DHCP_SNP_DROP_ROGUE_SERVER}, 1},
	                            {{"ra0", DHCP_SNP_DROP_ARP_SENDER}, 1}}));
}

// A report without memory for its message is lost and counted.
TEST_F(Drops, AReportWithoutMemoryIsCountedLost)
{
	sim::fail_alloc(1, 1);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	EXPECT_TRUE(reports().empty());
	EXPECT_EQ(counters().reports_lost, 1u);
}

// More ports than the table counts one by one: the rest are counted under
// ifindex 0, and every drop is counted somewhere.
TEST_F(Drops, PortsBeyondTheTableShareOneCounter)
{
	const int ports = DHCP_SNP_DROP_PORTS + 6;
	std::vector<std::string> secure;
	for (int i = 0; i < ports; i++) {
		const std::string name = "wl" + std::to_string(i);
		add_port(name, 100 + i, "br-lan_1", true);
		secure.push_back(name);
	}
	set_secure(secure);
	for (const auto &name : secure)
		ASSERT_EQ(inject(name, spoofed_arp()), NF_DROP) << name;
	const DropCounters c = counters();
	ASSERT_EQ(c.ports.size(), DHCP_SNP_DROP_PORTS + 1u);
	std::uint64_t total = 0;
	for (const auto &p : c.ports) {
		total += p.drops[DHCP_SNP_DROP_ARP_SENDER];
		if (p.ifindex == 0)
			EXPECT_EQ(p.drops[DHCP_SNP_DROP_ARP_SENDER], 6u);
		else
			EXPECT_EQ(p.port, "wl" + std::to_string(p.ifindex - 100));
	}
	EXPECT_EQ(total, static_cast<std::uint64_t>(ports));
}

// The offenders the counters list, against a reference of the drops sent:
// each MAC and reason once, with its last sender address and port, its
// count, and when it was first and last seen, whether or not anyone listens
// (a one-shot status listens to nothing). The clock starts just before the
// tick counter wraps, so the ages are taken across the wrap.
class DropOffenders : public Drops {
protected:
	void SetUp() override
	{
		load_at = 0xffffffffu - 3 * HZ;
		Drops::SetUp();
	}
};

TEST_F(DropOffenders, EachIsListedWithItsCountPortAndLastSeen)
{
	struct Kept {
		std::string ip, port;
		u64 drops = 0;
		u32 first = 0, last = 0;
	};
	enum Kind { offer, arp, ipv4 };
	const struct {
		u32 after; // ticks advanced before the frame
		Kind kind;
		const char *port;
		Mac mac;
		bool listening; // a socket on the drops group
	} steps[] = {
	    {0, arp, "ra0", kClient2, false},        {HZ, arp, "ra0", kClient2, false},
	    {HZ, offer, "eth1", kServer2, false},    {0, ipv4, "ra0", kClient2, false},
	    {2 * HZ, arp, "ra0", offender(1), true}, {HZ / 2, offer, "eth1", kServer2, true},
	    {HZ, arp, "ra0", kClient2, true},        {5 * HZ, offer, "eth2", kServer2, false},
	};
	set_trusted({{"eth1", kServer}, {"eth2", kServer}});
	sim::socket_close(drops_sock);
	(void)counters(); // a reader of the counters watches from now on
	bool listening = false;
	std::map<std::pair<std::string, unsigned>, Kept> want;
	for (const auto &st : steps) {
		if (st.listening != listening) {
			if (st.listening)
				drops_sock = sim::socket_open({.join_drops = true});
			else
				sim::socket_close(drops_sock);
			listening = st.listening;
		}
		sim::advance(st.after);
		const auto frame = st.kind == offer ? rogue_offer(st.mac)
		                   : st.kind == arp ? spoofed_arp(st.mac)
		                                    : spoofed_ipv4(st.mac);
		ASSERT_EQ(inject(st.port, frame), NF_DROP) << st.port;
		const unsigned reason = st.kind == offer ? DHCP_SNP_DROP_ROGUE_SERVER
		                        : st.kind == arp ? DHCP_SNP_DROP_ARP_SENDER
		                                         : DHCP_SNP_DROP_IP_SENDER;
		Kept &k = want[{mac_text(st.mac), reason}];
		k.ip = st.kind == offer ? "192.168.1.66"
		       : st.kind == arp ? "192.168.1.77"
		                        : "192.168.1.88";
		k.port = st.port;
		if (k.drops++ == 0)
			k.first = static_cast<u32>(jiffies);
		k.last = static_cast<u32>(jiffies);
	}
	sim::advance(HZ + HZ / 2);

	const DropCounters c = counters();
	EXPECT_EQ(c.tick, static_cast<u32>(jiffies));
	EXPECT_EQ(c.hz, static_cast<u32>(HZ));
	ASSERT_EQ(c.offenders.size(), want.size());
	for (std::size_t i = 0; i < c.offenders.size(); i++) {
		const auto &o = c.offenders[i];
		SCOPED_TRACE(o.mac + " " + std::string(nlformat::drop_reason_name(o.reason)));
		ASSERT_TRUE(want.count({o.mac, o.reason}));
		const Kept &k = want[{o.mac, o.reason}];
		EXPECT_EQ(o.ip, k.ip);
		EXPECT_EQ(o.port, k.port);
		EXPECT_EQ(o.ifindex, static_cast<u32>(sim::find_device(k.port)->ifindex));
		EXPECT_EQ(o.bridge, k.port == "eth2" ? "br-lan_2" : "br-lan_1");
		EXPECT_EQ(o.drops, k.drops);
		EXPECT_EQ(o.first_seen, k.first);
		EXPECT_EQ(o.last_seen, k.last);
		EXPECT_EQ(c.seconds_ago(o.last_seen), (static_cast<u32>(jiffies) - k.last) / HZ);
		if (i > 0) {
			EXPECT_LE(static_cast<u32>(jiffies) - c.offenders[i - 1].last_seen,
			          static_cast<u32>(jiffies) - o.last_seen)
			    << "the most recent first";
		}
	}
	// The rogue server moved to eth2 last, 1.5 s ago: first in the list.
	EXPECT_EQ(c.offenders[0].mac, "00:11:22:33:44:66");
	EXPECT_EQ(c.offenders[0].port, "eth2");
	EXPECT_EQ(c.seconds_ago(c.offenders[0].last_seen), 1u);
	EXPECT_EQ(c.seconds_ago(c.offenders[0].first_seen), 10u) << "across the wrap";
}

// Keeping offenders for a reader of the counters while nobody listens
// changes no report: the first report of a listener counts the drops of its
// own time only.
TEST_F(Drops, OffendersKeptWithoutListenersChangeNoReport)
{
	sim::socket_close(drops_sock);
	(void)counters();
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	drops_sock = sim::socket_open({.join_drops = true});
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	const auto r = reports();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].drops, 1u);
	EXPECT_EQ(r[0].held_back, 0u);
	const DropCounters c = counters();
	EXPECT_EQ(c.reports_held_back, 0u);
	ASSERT_EQ(c.offenders.size(), 1u);
	EXPECT_EQ(c.offenders[0].drops, 4u);
}

// A flood of forged MACs keeps at most the table's offenders, every record
// fits the one reply, and the newest are there.
TEST_F(Drops, AFloodKeepsAtMostTheTable)
{
	sim::socket_close(drops_sock);
	(void)counters();
	const unsigned n = 3 * DHCP_SNP_DROP_OFFENDERS;
	for (unsigned i = 0; i < n; i++) {
		sim::advance(1);
		ASSERT_EQ(inject("ra0", spoofed_arp(offender(i))), NF_DROP);
	}
	const DropCounters c = counters();
	ASSERT_LE(c.offenders.size(), DHCP_SNP_DROP_OFFENDERS);
	EXPECT_GE(c.offenders.size(), DHCP_SNP_DROP_OFFENDERS / 2);
	EXPECT_EQ(c.offenders[0].mac, mac_text(offender(n - 1)));
	for (const auto &o : c.offenders)
		EXPECT_EQ(o.drops, 1u) << o.mac;
}

// Offenders are kept only while somebody watches: nobody listening and no
// reader of the counters, a drop is counted and nothing else; a reader
// watches for DHCP_SNP_OFFENDERS_WATCH_SECS, a listener while it listens.
TEST_F(Drops, OffendersAreKeptWhileSomebodyWatches)
{
	sim::socket_close(drops_sock);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	DropCounters c = counters();
	EXPECT_TRUE(c.offenders.empty()) << "nobody watched";
	ASSERT_FALSE(c.ports.empty());
	EXPECT_EQ(c.ports[0].drops[DHCP_SNP_DROP_ARP_SENDER], 1u) << "counted all the same";

	sim::advance(DHCP_SNP_OFFENDERS_WATCH_SECS * HZ - 1);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	sim::advance(1);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP); // the reader's time is over
	c = counters();
	ASSERT_EQ(c.offenders.size(), 1u);
	EXPECT_EQ(c.offenders[0].drops, 1u) << "kept within the reader's time only";

	sim::advance(DHCP_SNP_OFFENDERS_WATCH_SECS * HZ);
	drops_sock = sim::socket_open({.join_drops = true});
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	EXPECT_EQ(counters().offenders[0].drops, 2u) << "kept while a listener listens";
}

// The message on the wire: type, command, one attribute of the record.
TEST_F(Drops, ReportMessageBytes)
{
	ASSERT_EQ(inject("eth1", rogue_offer()), NF_DROP);
	const auto msgs = sim::socket_recv(drops_sock);
	ASSERT_EQ(msgs.size(), 1u);
	const nlformat::Message m = nlformat::decode_message(msgs[0]);
	EXPECT_EQ(m.len, 88u);
	EXPECT_EQ(msgs[0].size(), 88u);
	EXPECT_EQ(m.type, DHCP_SNP_GENL_ID);
	EXPECT_EQ(m.cmd, DHCP_SNP_CMD_DROP_REPORT);
	EXPECT_EQ(m.version, DHCP_SNP_GENL_VERSION);
	EXPECT_EQ(m.attr_type, DHCP_SNP_ATTR_DROP_REPORT);
	EXPECT_EQ(m.attr_len, 4u + sizeof(struct dhcp_snp_drop_report));
}

// The counters reply on the wire: the totals, the ports, the clock, the
// offenders, each attribute of its record's size in that order.
TEST_F(Drops, CountersReplyAttributesInOrder)
{
	ASSERT_EQ(inject("eth1", rogue_offer()), NF_DROP);
	ASSERT_EQ(inject("ra0", spoofed_arp()), NF_DROP);
	const u32 sock = sim::socket_open({.admin = false});
	sim::socket_send(sock, nlformat::drop_counters_request(DHCP_SNP_GENL_ID, 7));
	const auto msgs = sim::socket_recv(sock);
	sim::socket_close(sock);
	ASSERT_FALSE(msgs.empty());
	const auto &m = msgs[0];
	std::vector<std::pair<unsigned, unsigned>> attrs; // type, payload length
	for (std::size_t at = NLMSG_HDRLEN + GENL_HDRLEN; at + NLA_HDRLEN <= m.size();) {
		nlattr nla;
		std::memcpy(&nla, m.data() + at, sizeof nla);
		ASSERT_GE(nla.nla_len, NLA_HDRLEN);
		attrs.emplace_back(nla.nla_type, nla.nla_len - NLA_HDRLEN);
		at += NLA_ALIGN(nla.nla_len);
	}
	const std::vector<std::pair<unsigned, unsigned>> want = {
	    {DHCP_SNP_ATTR_DROP_TOTALS, sizeof(dhcp_snp_drop_totals)},
	    {DHCP_SNP_ATTR_DROP_PORT, sizeof(dhcp_snp_drop_port_rec)},
	    {DHCP_SNP_ATTR_DROP_PORT, sizeof(dhcp_snp_drop_port_rec)},
	    {DHCP_SNP_ATTR_DROP_CLOCK, sizeof(dhcp_snp_drop_clock)},
	    {DHCP_SNP_ATTR_DROP_OFFENDER, sizeof(dhcp_snp_drop_offender_rec)},
	    {DHCP_SNP_ATTR_DROP_OFFENDER, sizeof(dhcp_snp_drop_offender_rec)},
	};
	EXPECT_EQ(attrs, want);
}

} // namespace
} // namespace inspect_test
