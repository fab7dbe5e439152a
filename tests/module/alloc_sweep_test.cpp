// Allocation-failure sweeps: every operation is run again and again with its
// 1st, 2nd, 3rd ... allocation failing, until it completes without reaching
// the injected failure. Each run must leave the tables consistent and, after
// unload, no allocation behind, none waiting for a grace period either.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/dhcp_snp_main.h"
#include "frames.h"
#include "invariants.h"
#include "netlink/dhcp_snp_netlink.h"
#include "router.h"
#include "sim/sim.h"

namespace {

// Fails one allocation per round, chosen by nth, in three settings: an operation on a loaded
// router, the module's load and its unload. Each round arms the failure with fail_alloc, does the
// work, and then asks alloc_failure_pending whether the failure was left unused, which means the
// work finished with all its memory and ends the sweep. That question has to come before
// clear_failures, and clear_failures before the invariant checks, so that these run with memory
// available. sim::reset separates the rounds.
constexpr unsigned max_sweep = 400; // far more allocations than any operation makes

const frames::Mac server_mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const frames::Mac new_client{0x00, 0x42, 0x42, 0x00, 0x00, 0x09};

std::vector<u8> dhcp_from_client(int type)
{
	frames::DhcpFrame f;
	f.chaddr = new_client;
	f.msg_type(type).hostname("sweep").clientid({1, 2, 3}).vendor("v").params({1, 3, 6});
	return f.build();
}

std::vector<u8> dhcp_from_server(int type)
{
	frames::DhcpFrame f;
	f.src = server_mac;
	f.chaddr = new_client;
	f.yiaddr = {10, 9, 9, 9};
	f.msg_type(type).server_id({10, 0, 0, 1}).mask({255, 255, 0, 0}).lease(7200);
	return f.build();
}

// The full DHCP handshake by message type: discover (1) and request (3) enter at ra0, offer (2)
// and acknowledgement (5) at eth1.
void exchange()
{
	sim::inject_frame("ra0", dhcp_from_client(1));
	sim::inject_frame("eth1", dhcp_from_server(2));
	sim::inject_frame("ra0", dhcp_from_client(3));
	sim::inject_frame("eth1", dhcp_from_server(5));
}

void write_file(const char *file, const char *text)
{
	sim::proc_write(std::string("dhcp_snp/") + file, text);
}

void read_file(const char *file)
{
	ssize_t err = 0;
	// Pieces of 100 bytes make a longer listing take several reads. The error is not judged here,
	// as a read may fail when its allocation does.
	sim::proc_read_all(std::string("dhcp_snp/") + file, 100, &err);
}

void device_event()
{
	sim::DeviceSpec desc;
	desc.name = "ra1";
	desc.wireless = true;
	sim::add_device(desc);
	sim::set_up("ra1");
	sim::join_bridge("ra1", "br-lan_1");
	sim::advance(15000); // the join timer's run
	sim::unregister_device("ra1");
}

void dump()
{
	u32 port = sim::socket_open({});
	nlmsghdr nlh{};
	// The request is a bare 20 bytes: the 16-byte netlink header and the 4-byte generic header,
	// whose command is byte 16 and version byte 17.
	nlh.nlmsg_len = 20;
	nlh.nlmsg_type = DHCP_SNP_GENL_ID;
	nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	nlh.nlmsg_pid = port;
	std::vector<u8> req(20);
	std::memcpy(req.data(), &nlh, sizeof nlh);
	req[16] = DHCP_SNP_CMD_DUMP;
	req[17] = 1;
	sim::socket_send(port, req);
	sim::socket_close(port);
}

struct SweepCase {
	const char *name;
	std::function<void()> op;
};

const SweepCase sweep_cases[] = {
    {"a DHCP exchange of a new client", exchange},
    {"an offer and an acknowledgement",
     [] {
	     sim::inject_frame("eth1", dhcp_from_server(2));
	     sim::inject_frame("eth1", dhcp_from_server(5));
     }},
    {"trusted servers write",
     [] { write_file("dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:66\n"); }},
    {"secure interfaces write", [] { write_file("dhcp_snp_sercure_intf", "br-lan_1\n"); }},
    {"static bindings write",
     [] {
	     write_file("dhcp_snp_static_ipmac",
	                "00:aa:bb:cc:dd:01 10.2.0.1 00:aa:bb:cc:dd:02 10.2.0.2\n");
     }},
    {"deletion write", [] { write_file("dhcp_snp_del_ipmac", "00:1a:2b:00:00:01 -d -all\n"); }},
    {"listing reads",
     [] {
	     for (const char *f : {"dhcp_snp_table", "dhcp_snp_server", "dhcp_snp_trust_intf",
	                           "dhcp_snp_sercure_intf", "dhcp_snp_static_ipmac",
	                           "dhcp_snp_enable", "dhcp_snp_escap_time"})
		     read_file(f);
     }},
    {"aging of every dynamic binding", [] { sim::advance(250u * 86400u); }},
    // Unload finds the released binding still waiting for its grace period.
    {"a release left waiting for its grace period",
     [] {
	     exchange();
	     // Type 7 is a DHCP release.
	     sim::inject_frame("ra0", dhcp_from_client(7));
     }},
    {"a device joining a bridge and going", device_event},
    {"a dump request", dump},
};

class AllocSweep : public ::testing::TestWithParam<SweepCase> {};

// Loads a fresh router for each round, so a binding changed or lost in one round cannot hide an
// allocation in the next.
TEST_P(AllocSweep, EveryFailurePointLeavesTablesConsistentAndNothingLeaked)
{
	const SweepCase &c = GetParam();
	bool completed = false;
	unsigned nth = 1;
	for (; nth <= max_sweep && !completed; nth++) {
		router::load_router(4, 2);
		// The listener joins the group so that events raised by the operation have a receiver.
		u32 listener = sim::socket_open({.join_group = true});
		// Armed after the load and the listener's setup, so nth counts from the operation's own
		// first allocation.
		sim::fail_alloc(nth);
		c.op();
		completed = sim::alloc_failure_pending();
		sim::clear_failures();
		fuzz::check_invariants();
		sim::socket_close(listener);
		cleanup_module();
		// Checked after unload: a callback still waiting would run after the module is gone.
		ASSERT_EQ(sim::rcu_callbacks_waiting(), 0) << c.name << ", allocation " << nth;
		ASSERT_EQ(sim::live_allocations(), 0)
		    << c.name << ", allocation " << nth << " failing";
		sim::reset();
	}
	EXPECT_TRUE(completed) << c.name << " still reached a failure after " << max_sweep
	                       << " allocations";
	// Every operation here allocates: the first run must have met its failure.
	EXPECT_GT(nth, 2u) << c.name << " made no allocation";
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocSweep, ::testing::ValuesIn(sweep_cases),
                         [](const auto &info) {
	                         std::string name = info.param.name;
	                         // GoogleTest takes letters, digits and underscores in parameter
	                         // names, so "a dump request" becomes "a_dump_request". Case names
	                         // must stay distinct after this replacement.
	                         for (char &ch : name)
		                         if (!std::isalnum(static_cast<unsigned char>(ch)))
			                         ch = '_';
	                         return name;
                         });

void add_router_devices()
{
	for (auto [name, ifindex, wireless] :
	     {std::tuple{"br-lan_1", 2, false}, {"ra0", 3, true}, {"eth1", 4, false}}) {
		sim::DeviceSpec desc;
		desc.name = name;
		desc.ifindex = ifindex;
		desc.wireless = wireless;
		sim::add_device(desc);
		sim::set_up(name);
	}
	// Both ends must exist before a join, so the bridge and its ports are added first.
	sim::join_bridge("ra0", "br-lan_1");
	sim::join_bridge("eth1", "br-lan_1");
}

// Here the failure hits init_module. The devices are added before the failure is armed, so they do
// not use up the count.
TEST(AllocSweepStartup, EveryFailurePointUnwindsCompletely)
{
	bool completed = false;
	for (unsigned nth = 1; nth <= max_sweep && !completed; nth++) {
		sim::reset();
		add_router_devices();
		sim::fail_alloc(nth);
		int r = init_module();
		completed = sim::alloc_failure_pending();
		sim::clear_failures();
		// Success does not prove that the failure was missed: a load may survive one, and then it
		// must pass the same checks and unload normally.
		if (r == 0) {
			fuzz::check_invariants();
			cleanup_module();
		} else {
			// If the failure is still pending, the load gave up for some other reason.
			EXPECT_FALSE(completed) << "load failed without an injected failure";
		}
		// Both paths meet here: a refused load must have undone its registrations itself, just as
		// cleanup_module does after a successful one.
		sim::Stat st = sim::stat();
		ASSERT_EQ(st.allocs, 0) << "allocation " << nth << " failing";
		ASSERT_EQ(st.hook + st.notifier + st.genl + st.timers + st.proc, 0)
		    << "allocation " << nth;
	}
	EXPECT_TRUE(completed);
	sim::reset();
}

TEST(AllocSweepShutdown, UnloadWithoutMemoryStillFreesEverything)
{
	bool completed = false;
	for (unsigned nth = 1; nth <= max_sweep && !completed; nth++) {
		router::load_router(6, 2);
		u32 listener = sim::socket_open({.join_group = true});
		// Armed after loading, so the failure can strike nothing but the unload. Freeing the
		// bindings must not depend on getting memory for their delete events.
		sim::fail_alloc(nth);
		cleanup_module();
		completed = sim::alloc_failure_pending();
		sim::clear_failures();
		// Each dynamic binding is announced unless its event could not be built.
		EXPECT_LE(sim::socket_recv(listener).size(), 6u);
		ASSERT_EQ(sim::live_allocations(), 0) << "allocation " << nth << " failing";
		sim::reset();
	}
	EXPECT_TRUE(completed);
}

} // namespace
