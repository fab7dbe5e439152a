// What the lock-free checks see while a writer's grace period runs. Each
// writer below leaves a dynamic and a static client bound, ra0 secure and
// the trusted server trusted, before and after; a reader preempted in the
// middle of the write (in the kernel, for as long as the writer waits) must
// see the same. The simulated platform runs the readers' checks each time
// the writer starts a grace period (call_rcu or synchronize_rcu), so the
// interleaving is forced, not left to the scheduler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "procfs_test_helpers.h"
#include "sim/sim.h"

namespace {

using procfs_test::insert_binding;

const frames::Mac kServer{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const frames::Mac kRogue{0x00, 0xde, 0xad, 0xbe, 0xef, 0x00};
// Kept bound by every writer: a dynamic and a static client in one bucket,
// with other bindings of that bucket around them.
const std::string kDynamic = "02:00:00:00:00:11", kDynamicIp = "10.0.0.11";
const std::string kStatic = "02:00:00:00:00:21", kStaticIp = "10.0.1.21";
// Dynamic clients that go: one deleted, one released.
const std::string kOther = "02:00:00:00:00:31", kLeaving = "02:00:00:00:00:51";
const std::string kStatics =
    "02:00:00:00:00:01 10.0.1.1 " + kStatic + " " + kStaticIp + " 02:00:00:00:00:41 10.0.1.41\n";

std::vector<u8> arp_from(const std::string &mac, const std::string &ip)
{
	frames::ArpFrame f;
	f.sha = *frames::parse_mac(mac);
	f.spa = *frames::parse_ip(ip);
	f.tpa = {10, 0, 0, 1};
	return f.build();
}

std::vector<u8> dhcp_from(const frames::Mac &src, const std::string &client, int type)
{
	frames::DhcpFrame f;
	f.src = src;
	f.chaddr = *frames::parse_mac(client);
	f.yiaddr = {10, 0, 0, 99};
	f.msg_type(type).server_id({10, 0, 0, 1}).lease(86400);
	return f.build();
}

class RcuWriterStates : public LoadedModule {
protected:
	void AddDevices() override
	{
		add_dev("br-lan_1", 2);
		add_dev("ra0", 3, true);
		add_dev("eth1", 4);
		add_dev("br-lan_2", 5);
		add_dev("ra1", 6, true);
		ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
		ASSERT_EQ(sim::join_bridge("eth1", "br-lan_1"), 0);
		ASSERT_EQ(sim::join_bridge("ra1", "br-lan_2"), 0);
	}

	void SetUp() override
	{
		LoadedModule::SetUp();
		write("dhcp_snp_sercure_intf", "br-lan_1\n");
		write("dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:55\n");
		write("dhcp_snp_arp_check", "1\n");
		write("dhcp_snp_escap_time", "0\n");
		write("dhcp_snp_static_ipmac", kStatics);
		ASSERT_TRUE(insert_binding(kDynamic, kDynamicIp, DHCP_SNP_TYPE_DYNAMIC, "ra0"));
		ASSERT_TRUE(insert_binding(kOther, "10.0.0.31", DHCP_SNP_TYPE_DYNAMIC, "ra0"));
		// The leaving client gets its binding on ra0 as a real client does,
		// so that its RELEASE from there counts.
		frames::DhcpFrame discover, ack;
		discover.src = discover.chaddr = *frames::parse_mac(kLeaving);
		discover.msg_type(1);
		ASSERT_EQ(sim::inject_frame("ra0", discover.build()), NF_ACCEPT);
		ack.src = kServer;
		ack.chaddr = discover.chaddr;
		ack.yiaddr = {10, 0, 0, 51};
		ack.msg_type(5).server_id({10, 0, 0, 1}).lease(86400);
		ASSERT_EQ(sim::inject_frame("eth1", ack.build()), NF_ACCEPT);
		ASSERT_EQ(verdicts_wrong(), "") << "before any write";
	}

	static void write(const std::string &file, const std::string &text)
	{
		ASSERT_EQ(sim::proc_write("dhcp_snp/" + file, text),
		          static_cast<ssize_t>(text.size()))
		    << file;
	}

	// The checks a reader makes, against what the rules say for the clients
	// every writer keeps: each wrong verdict named, or "". ARP requests and
	// server replies only: neither takes a lock the writer may hold.
	static std::string verdicts_wrong()
	{
		struct Check {
			const char *what;
			const char *dev;
			std::vector<u8> frame;
			unsigned int want;
		};
		const Check checks[] = {
		    {"dynamic client", "ra0", arp_from(kDynamic, kDynamicIp), NF_ACCEPT},
		    {"dynamic client, other address", "ra0", arp_from(kDynamic, "10.0.9.9"),
		     NF_DROP},
		    {"static client", "ra0", arp_from(kStatic, kStaticIp), NF_ACCEPT},
		    {"static client, other address", "ra0", arp_from(kStatic, "10.0.9.9"), NF_DROP},
		    {"trusted server's offer", "eth1", dhcp_from(kServer, kDynamic, 2), NF_ACCEPT},
		    {"rogue server's offer", "eth1", dhcp_from(kRogue, kDynamic, 2), NF_DROP},
		};
		std::string wrong;
		for (const Check &c : checks)
			if (sim::inject_frame(c.dev, c.frame) != c.want)
				wrong += std::string(c.what) + "; ";
		return wrong;
	}
};

TEST_F(RcuWriterStates, ClientsKeptByAWriteStayBoundForReadersThroughoutIt)
{
	struct Case {
		const char *writer;
		std::function<void()> write;
	} cases[] = {
	    {"static set written again", [] { write("dhcp_snp_static_ipmac", kStatics); }},
	    {"static set changed around the kept client",
	     [] {
		     write("dhcp_snp_static_ipmac",
		           "02:00:00:00:00:61 10.0.1.61 " + kStatic + " " + kStaticIp + "\n");
	     }},
	    {"static set given in another order",
	     [] {
		     write("dhcp_snp_static_ipmac",
		           kStatic + " " + kStaticIp + " 02:00:00:00:00:41 10.0.1.99\n");
	     }},
	    {"another binding deleted", [] { write("dhcp_snp_del_ipmac", "-d " + kOther + "\n"); }},
	    {"another client released",
	     [] {
		     // A RELEASE counts on the binding's port, naming its address.
		     std::vector<u8> release = [] {
			     frames::DhcpFrame f;
			     f.chaddr = *frames::parse_mac(kLeaving);
			     f.src = f.chaddr;
			     f.ciaddr = {10, 0, 0, 51};
			     f.msg_type(7).server_id({10, 0, 0, 1});
			     return f.build();
		     }();
		     sim::inject_frame("ra0", release);
	     }},
	    {"trusted servers rewritten",
	     [] {
		     write("dhcp_snp_trust_intf",
		           "br-lan_2 00:11:22:33:44:66 br-lan_1 00:11:22:33:44:55\n");
	     }},
	    {"secure interfaces rewritten",
	     [] { write("dhcp_snp_sercure_intf", "br-lan_2 br-lan_1\n"); }},
	};
	for (const Case &c : cases) {
		std::string seen;
		int looks = 0;
		sim::on_grace_period([&] {
			looks++;
			seen += verdicts_wrong();
		});
		c.write();
		sim::on_grace_period(nullptr);
		EXPECT_GT(looks, 0) << c.writer << ": no grace period started";
		EXPECT_EQ(seen, "") << c.writer << ": wrong verdicts while its grace period ran";
		EXPECT_EQ(verdicts_wrong(), "") << c.writer << ": after the write";
	}
}

} // namespace
