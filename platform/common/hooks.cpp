// Netfilter hook registry and verdict loop.
//
// Readers take a reference to an immutable snapshot of the registrations, so
// frames never wait for each other. Each registration counts the calls in
// flight; unregistering publishes a snapshot without it and then waits until
// that count is zero, so no call of the hook runs once it has returned.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cstring>

#include "common_alloc.h"
#include "common_hooks.h"
#include "platform/errno.h"
#include "platform/netdevice.h"
#include "platform/packet.h"
#include "platform/skbuff.h"

namespace {

struct Registration {
	const nf_hook_ops *ops;
	std::atomic<bool> live{true};
	std::atomic<int> active{0};
	explicit Registration(const nf_hook_ops *o) : ops(o) {}
};

using Snapshot = std::vector<std::shared_ptr<Registration>>;

struct Registry {
	std::mutex writer_mutex;   // serialises changes of the registry
	std::mutex snapshot_mutex; // guards current only
	std::shared_ptr<const Snapshot> current = std::make_shared<const Snapshot>();
	int pending_failure = 0; // armed registration failure (writer_mutex)
};

// Never destroyed: frames may still arrive on other threads at exit.
Registry &registry()
{
	static Registry &r = *new Registry;
	return r;
}

std::shared_ptr<const Snapshot> load_snapshot()
{
	Registry &r = registry();
	std::lock_guard<std::mutex> guard(r.snapshot_mutex);
	return r.current;
}

void publish(std::shared_ptr<const Snapshot> next)
{
	Registry &r = registry();
	std::lock_guard<std::mutex> guard(r.snapshot_mutex);
	r.current = std::move(next);
}

int no_okfn(struct net *, struct sock *, struct sk_buff *)
{
	return 0;
}

} // namespace

// One namespace: net is the module's, whatever the caller names.
int nf_register_net_hook(struct net *net, const struct nf_hook_ops *reg)
{
	(void)net;
	if (!reg || !reg->hook)
		return -EINVAL;
	Registry &r = registry();
	std::lock_guard<std::mutex> guard(r.writer_mutex);
	if (r.pending_failure) {
		int err = r.pending_failure;
		r.pending_failure = 0;
		return err;
	}
	auto next = std::make_shared<Snapshot>(*load_snapshot());
	// After every registration of the same or a lower priority.
	auto pos = std::find_if(next->begin(), next->end(),
	                        [reg](const auto &e) { return reg->priority < e->ops->priority; });
	next->insert(pos, std::make_shared<Registration>(reg));
	publish(std::move(next));
	return 0;
}

void nf_unregister_net_hook(struct net *net, const struct nf_hook_ops *reg)
{
	(void)net;
	std::shared_ptr<Registration> gone;
	{
		std::lock_guard<std::mutex> guard(registry().writer_mutex);
		auto next = std::make_shared<Snapshot>(*load_snapshot());
		auto pos = std::find_if(next->begin(), next->end(),
		                        [reg](const auto &e) { return e->ops == reg; });
		if (pos == next->end())
			return;
		gone = *pos;
		next->erase(pos);
		publish(std::move(next));
	}
	gone->live.store(false, std::memory_order_seq_cst);
	while (gone->active.load(std::memory_order_seq_cst) > 0)
		std::this_thread::yield();
}

namespace platform {

unsigned int nf_run_hooks(u8 pf, unsigned int hooknum, struct sk_buff *skb, struct net_device *in,
                          struct net_device *out)
{
	const struct nf_hook_state state = {
	    .hook = static_cast<u8>(hooknum),
	    .pf = pf,
	    .in = in,
	    .out = out,
	    .sk = nullptr,
	    .net = &init_net,
	    .okfn = no_okfn,
	};
	std::shared_ptr<const Snapshot> snap = load_snapshot();
	for (const auto &r : *snap) {
		if (r->ops->pf != pf || r->ops->hooknum != hooknum)
			continue;
		r->active.fetch_add(1, std::memory_order_seq_cst);
		unsigned int verdict = NF_ACCEPT;
		if (r->live.load(std::memory_order_seq_cst))
			verdict = r->ops->hook(r->ops->priv, skb, &state);
		r->active.fetch_sub(1, std::memory_order_seq_cst);
		if (verdict != NF_ACCEPT)
			return verdict;
	}
	return NF_ACCEPT;
}

int nf_hook_count()
{
	return static_cast<int>(load_snapshot()->size());
}

void nf_fail_next_register(int err)
{
	Registry &r = registry();
	std::lock_guard<std::mutex> guard(r.writer_mutex);
	r.pending_failure = err;
}

void nf_reset()
{
	Registry &r = registry();
	std::lock_guard<std::mutex> guard(r.writer_mutex);
	r.pending_failure = 0;
	publish(std::make_shared<const Snapshot>());
}

unsigned int nf_enter_bridge_frame(struct net_device *in, std::span<const u8> frame,
                                   unsigned int headlen)
{
	// The head ends headlen bytes behind the Ethernet header; the rest of the
	// frame is the fragment.
	size_t in_head = frame.size();
	if (frame.size() >= ETH_HLEN && headlen < frame.size() - ETH_HLEN)
		in_head = ETH_HLEN + headlen;
	struct sk_buff *skb = alloc_platform_skb(static_cast<unsigned int>(in_head));
	if (!skb)
		return NF_ACCEPT;
	if (in_head)
		std::memcpy(skb_put(skb, static_cast<unsigned int>(in_head)), frame.data(),
		            in_head);
	skb->mac_header = skb->head;
	if (frame.size() >= ETH_HLEN) {
		std::memcpy(&skb->protocol, skb->head + 12, sizeof skb->protocol);
		skb->network_header = skb->head + ETH_HLEN;
		skb->data = skb->network_header;
		skb->len = static_cast<unsigned int>(in_head - ETH_HLEN);
	}
	if (in_head < frame.size())
		skb_attach_frag(skb, frame.subspan(in_head));
	skb->dev = in;
	unsigned int verdict = nf_run_hooks(NFPROTO_BRIDGE, NF_BR_PRE_ROUTING, skb, in, nullptr);
	kfree_skb(skb);
	return verdict;
}

} // namespace platform
