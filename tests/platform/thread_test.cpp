// Frames on several threads while timers run, requests are answered, proc
// files are read and hooks come and go. Meant to be run under ThreadSanitizer
// as well; here it checks that every piece of work was done once and that
// nothing is left allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"

namespace {

// Together the frame threads inject 4 * 400 = 1600 frames, the upper bound for hook_calls.
constexpr int FRAME_THREADS = 4;
constexpr int FRAMES = 400;
constexpr int REQUESTS = 200;

// The counters are atomic because callbacks on different threads add to them while the test runs.
// They are globals because the callbacks are plain functions that can capture nothing.
std::atomic<int> hook_calls{0};
std::atomic<int> timer_runs{0};
std::atomic<int> requests_handled{0};
struct genl_family family;
struct timer_list periodic;

// Does what the module's hook does on the way: look devices up, allocate,
// broadcast an event.
unsigned int busy_hook(void *, struct sk_buff *skb, const struct nf_hook_state *state)
{
	hook_calls.fetch_add(1);
	(void)br_get_br_dev_by_dev(state->in);
	// The lookup takes a reference that dev_put gives back. Without the pair, the device_refs
	// check at the end would fail.
	struct net_device *dev = dev_get_by_name(&init_net, skb->dev->name);
	dev_put(dev);
	void *record = kzalloc(80, GFP_ATOMIC);
	// Sized for the generic netlink header and one 80-byte attribute, exactly what is put in
	// below.
	struct sk_buff *msg =
	    alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(80)), GFP_ATOMIC);
	if (record && msg) {
		void *hdr = genlmsg_put(msg, 0, 0, &family, 0, 4);
		nla_put(msg, 1, 80, record);
		genlmsg_end(msg, hdr);
		// The broadcast takes over msg whatever its outcome, so only the other branch frees it.
		// The attribute holds a copy of record, which can be freed either way.
		netlink_broadcast(init_net.genl_sock, msg, 0, 2, 0);
	} else {
		// Either allocation may be the one that failed; kfree_skb and kfree both accept null.
		kfree_skb(msg);
	}
	kfree(record);
	// Reads the tick counter while another thread may be advancing it. The test therefore doesn't
	// check verdicts.
	return jiffies.load() % 2 ? NF_ACCEPT : NF_DROP;
}

void tick(struct timer_list *)
{
	timer_runs.fetch_add(1);
	// Each run arms the next, so the timer is still pending when the test ends and has to be
	// deleted there.
	mod_timer(&periodic, jiffies.load() + 10);
}

int answer(struct sk_buff *, struct genl_info *info)
{
	requests_handled.fetch_add(1);
	// A netlink header of 16 bytes and a generic one of 4 fit in the 24. The unicast takes over
	// the reply, so it isn't freed here.
	struct sk_buff *reply = alloc_skb(24, GFP_KERNEL);
	void *hdr = genlmsg_put(reply, 0, 0, &family, 0, 6);
	genlmsg_end(reply, hdr);
	netlink_unicast(init_net.genl_sock, reply, info->snd_portid, 1);
	return 0;
}

struct genl_ops op = {6, 0, 0, nullptr, answer, nullptr, nullptr, {}};

void *s_start(struct seq_file *m, loff_t *pos)
{
	if (*pos == 0)
		seq_printf(m, "header\n");
	// The iterator is the position pointer itself, and s_show prints the number it points to. Rows
	// 0 to 49 follow the header.
	return *pos < 50 ? pos : nullptr;
}
void *s_next(struct seq_file *, void *, loff_t *pos)
{
	++*pos;
	return *pos < 50 ? pos : nullptr;
}
int s_show(struct seq_file *m, void *v)
{
	return seq_printf(m, "row %lld\n", static_cast<long long>(*static_cast<loff_t *>(v)));
}
void s_stop(struct seq_file *, void *) {}
const struct seq_operations s_ops = {s_start, s_stop, s_next, s_show};
int s_open(struct inode *, struct file *file)
{
	return seq_open(file, &s_ops);
}
const struct proc_ops s_fops = {.proc_open = s_open,
                                .proc_read = seq_read,
                                .proc_lseek = seq_lseek,
                                .proc_release = seq_release};

} // namespace

TEST(Threads, FramesTimersRequestsAndReadsTogether)
{
	sim::reset();
	hook_calls = timer_runs = requests_handled = 0;
	ASSERT_EQ(sim::add_device({.name = "br-lan_1"}), 0);
	ASSERT_EQ(sim::add_device({.name = "ra0", .wireless = true}), 0);
	ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
	family = {};
	family.id = 27;
	std::strcpy(family.name, "DHCP_SNP");
	family.version = 1;
	ASSERT_EQ(genl_register_family(&family), 0);
	ASSERT_EQ(genl_register_ops(&family, &op), 0);
	ASSERT_NE(proc_create_data("table", 0444, nullptr, &s_fops, nullptr), nullptr);
	// The hook is local to the test, so it must be unregistered before the function returns.
	struct nf_hook_ops hook = {.hook = busy_hook,
	                           .pf = NFPROTO_BRIDGE,
	                           .hooknum = NF_BR_PRE_ROUTING,
	                           .priority = -240};
	ASSERT_EQ(nf_register_net_hook(&init_net, &hook), 0);
	timer_setup(&periodic, tick, 0);
	// First due at tick 10 and then every 10 ticks, so the 100 advances of 10 give runs at 10, 20,
	// up to 1000: 100 in all.
	mod_timer(&periodic, 10);
	u32 listener = sim::socket_open({.join_group = true, .rcvbuf = 4096});
	u32 requester = sim::socket_open({});

	std::atomic<int> frames_done{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < FRAME_THREADS; ++t)
		threads.emplace_back([&] {
			std::vector<u8> frame(60, 0);
			for (int i = 0; i < FRAMES; ++i) {
				sim::inject_frame("ra0", frame);
				frames_done.fetch_add(1);
			}
		});
	threads.emplace_back([] {
		for (int i = 0; i < 100; ++i)
			sim::advance(10);
	});
	threads.emplace_back([&] {
		std::vector<u8> req(20, 0);
		// The length of 20 covers this 16-byte header and the 4-byte generic one, and type 27 is
		// the family's id. Byte 16 is the first after this header, the command, which has to match
		// the 6 in op.
		const nlmsghdr nlh = {20, 27, NLM_F_REQUEST, 1, 0};
		std::memcpy(req.data(), &nlh, sizeof nlh);
		req[16] = 6;
		size_t replies = 0;
		for (int i = 0; i < REQUESTS; ++i) {
			sim::socket_send(requester, req);
			// Replies are collected right after each send, so the count only comes out if the last
			// request has been answered by the time socket_send returns.
			replies += sim::socket_recv(requester).size();
			sim::socket_recv(listener);
		}
		EXPECT_EQ(replies, static_cast<size_t>(REQUESTS));
	});
	threads.emplace_back([] {
		for (int i = 0; i < 50; ++i) {
			ssize_t err = 1;
			// The whole text is 347 bytes, so a 100-byte buffer needs several reads, during which
			// the other threads go on.
			std::string text = sim::proc_read_all("table", 100, &err);
			EXPECT_EQ(err, 0);
			EXPECT_EQ(text.substr(0, 7), "header\n");
		}
	});
	// Meanwhile the hook is taken away and put back, and devices are notified.
	for (int i = 0; i < 20; ++i) {
		nf_unregister_net_hook(&init_net, &hook);
		ASSERT_EQ(nf_register_net_hook(&init_net, &hook), 0);
		sim::notify("ra0", NETDEV_UP);
	}
	for (auto &t : threads)
		t.join();

	EXPECT_EQ(frames_done.load(), FRAME_THREADS * FRAMES);
	// Only an upper bound: frames that arrive while the hook is unregistered don't reach it.
	EXPECT_LE(hook_calls.load(), FRAME_THREADS * FRAMES);
	EXPECT_EQ(timer_runs.load(), 100) << "one run per 10 ticks over 1000 ticks";
	EXPECT_EQ(requests_handled.load(), REQUESTS);
	// The hook and the timer go first, so neither is still registered or armed when references and
	// allocations are counted.
	nf_unregister_net_hook(&init_net, &hook);
	del_timer(&periodic);
	EXPECT_EQ(sim::device_refs("ra0"), 0);
	EXPECT_EQ(sim::live_allocations(), 0);
	sim::reset();
}
