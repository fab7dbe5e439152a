// The bridge pre-routing hook: sorts frames by EtherType (behind up to two
// VLAN tags), holds every server reply to a client to the trusted-server
// check, learns bindings from ordinary IPv4 traffic and from DHCP, and applies
// the ARP and IP checks on secure ports.
//
// Every frame is judged only on the bytes it has: a header that is not wholly
// present makes the frame pass without anything being learned or checked. An
// IPv4 header whose length field is below 5 words or beyond the frame still
// has its address fields, so such a frame is ordinary traffic, never DHCP.
#include "inspect/dhcp_snp_hook.h"

#include <cstddef>
#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_dhcp.h"
#include "inspect/dhcp_snp_drops.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

#define DHCP_SNP_ARP_REQUEST 1
#define DHCP_SNP_ARP_REPLY 2
#define DHCP_SNP_VLAN_TAGS_MAX 2

// How an IPv4 frame goes on once its UDP header (if any) has been looked at.
enum dhcp_snp_ip_path {
	DHCP_SNP_IP_TRAFFIC,     // learned from, then IP-checked
	DHCP_SNP_IP_UNLEARNED,   // IP-checked only
	DHCP_SNP_IP_REFUSED,     // a server reply from a source the port does not trust:
	                         // DHCP_SNP_DROP_UNTRUSTED
	DHCP_SNP_IP_FROM_SERVER, // 67 -> 68: IP-checked, then DHCP handling
	DHCP_SNP_IP_FROM_CLIENT, // 68 -> 67: from 0.0.0.0 or a bound sender, then DHCP handling
};

// The fields of an IPv4 header that the hook reads, each loaded from where
// the header lies (in place in the head, or from a copy of bytes that cross
// into the fragment): no copy of the whole header whose bytes are then read
// back one by one.
struct dhcp_snp_ipv4 {
	u8 ihl; // header length in 32-bit words
	u8 protocol;
	__be16 frag_off;
	__be32 saddr;
	__be32 daddr;
};

// 0 and ip filled, or -1 when the frame ends before the header's 20 bytes.
static __always_inline int dhcp_snp_ipv4_read(const struct sk_buff *skb, int off,
                                              struct dhcp_snp_ipv4 *ip)
{
	u8 buf[sizeof(struct iphdr)] __no_autoinit;
	const u8 *h = static_cast<const u8 *>(
	    skb_header_pointer(skb, off, static_cast<int>(sizeof(struct iphdr)), buf));

	if (unlikely(!h))
		return -1;
	// The header length is the low nibble of the first byte on every host.
	ip->ihl = h[0] & 15;
	ip->protocol = h[offsetof(struct iphdr, protocol)];
	__builtin_memcpy(&ip->frag_off, h + offsetof(struct iphdr, frag_off), sizeof(ip->frag_off));
	__builtin_memcpy(&ip->saddr, h + offsetof(struct iphdr, saddr), sizeof(ip->saddr));
	__builtin_memcpy(&ip->daddr, h + offsetof(struct iphdr, daddr), sizeof(ip->daddr));
	return 0;
}

// Fill a zeroed key with the fields the packet path sets.
static void dhcp_snp_hook_key(struct dhcp_snp_entry *key, const u8 *mac, u32 ip,
                              const struct net_device *dev, u16 type, u32 expires)
{
	std::memcpy(key->mac, mac, ETH_ALEN);
	key->ip = ip;
	key->ifindex = static_cast<u32>(dev->ifindex);
	std::memcpy(key->dev_name, dev->name, IFNAMSIZ);
	key->type = type;
	key->expires = expires;
}

// 1 while a frame from a wired port may give a binding its address: some
// binding lacks one (a word written under hash_lock, read without it) and the
// frame has a destination address to give.
static inline int dhcp_snp_address_wanted(__be32 daddr)
{
	return READ_ONCE(g_ip_zero_num) != 0 && daddr != 0;
}

static inline int dhcp_snp_is_vlan(__be16 proto)
{
	return proto == cpu_to_be16(ETH_P_8021Q) || proto == cpu_to_be16(ETH_P_8021AD);
}

// A client that is new on a wireless port gets an address-less binding; one
// that has a binding keeps it as it is (traffic does not renew it). As the
// bridge learns: the caller has looked the client up without a lock, found
// none and seen room for it; only then is a key built and the insert (which
// tests both again under hash_lock) called. 1 when a binding was stored.
static int dhcp_snp_learn_wireless(const struct net_device *dev, const struct ethhdr *eth)
{
	struct dhcp_snp_entry key;
	u32 now = jiffies; // read only for a client to be stored

	std::memset(&key, 0, sizeof(key));
	dhcp_snp_hook_key(&key, eth->h_source, 0, dev, DHCP_SNP_TYPE_DYNAMIC,
	                  now + DHCP_SNP_TRAFFIC_LEARN_TICKS);
	return dhcp_snp_anti_attack_insert(&key);
}

// An address-less binding takes the destination address of the first frame
// addressed to its MAC from a non-wireless port. The binding is looked up
// without a lock; only one still without an address is looked up again
// under hash_lock and changed. Caller is inside a read-side section.
static void dhcp_snp_learn_address(const struct net_device *dev, const struct ethhdr *eth,
                                   __be32 daddr)
{
	struct dhcp_snp_entry key;
	struct dhcp_snp_entry *found;

	if (!dhcp_snp_address_wanted(daddr))
		return;
	found = __dhcp_snp_binding_of(eth->h_dest, DHCP_SNP_TYPE_DYNAMIC);
	if (!found || READ_ONCE(found->ip) != 0)
		return;

	std::memset(&key, 0, sizeof(key));
	dhcp_snp_hook_key(&key, eth->h_dest, 0, dev, DHCP_SNP_TYPE_DYNAMIC, 0);
	spin_lock_bh(&hash_lock);
	found = dhcp_snp_anti_attack_find(&key);
	if (found) {
		std::memcpy(&key, found, sizeof(key));
		// The copy is a key: it must not carry the stored entry's links.
		INIT_LIST_HEAD(&key.list);
	}
	spin_unlock_bh(&hash_lock);

	if (!found || key.ip != 0 || daddr == 0)
		return;
	key.ip = daddr;
	key.expires = static_cast<u32>(jiffies) + DHCP_SNP_ADDR_LEARN_TICKS;
	dhcp_snp_anti_attack_update(&key);
}

// A reply that reaches a client's port from a server: refused unless the
// trusted-server check accepts its Ethernet source on the port.
static inline int dhcp_snp_reply_refused(const struct dhcp_snp_frame *f)
{
	return !dhcp_snp_match_trust_server(f->dev->ifindex, f->eth->h_source);
}

// A UDP datagram (ip: its IPv4 header, whose length field is sound; uoff: the
// offset of its UDP header): how it goes on.
//
// Whatever reaches a client's port 68 as a server's reply gets the
// trusted-server check on its Ethernet source alone, before anything in the
// message is read: clients accept a BOOTREPLY from any source port, a reply in
// fragments shows its options to nobody before reassembly, and no option a
// server may shape decides whether its reply passes.
static __always_inline enum dhcp_snp_ip_path
dhcp_snp_udp_path(const struct dhcp_snp_frame *f, const struct dhcp_snp_ipv4 *ip, int uoff)
{
	const struct sk_buff *skb = f->skb;
	u16 frag = be16_to_cpu(ip->frag_off);
	struct udphdr udp __no_autoinit;
	u8 op __no_autoinit;

	// Only the first fragment of a datagram has the UDP header. A datagram
	// cut before the end of its UDP header has no ports to judge, but its
	// addresses are there: traffic like any other, so that a spoofed source
	// cannot pass the IP check by cutting the header short.
	if (frag & IP_OFFSET)
		return DHCP_SNP_IP_TRAFFIC;
	if (dhcp_snp_skb_read(skb, uoff, &udp, sizeof(udp)))
		return DHCP_SNP_IP_TRAFFIC;
	u16 sport = be16_to_cpu(udp.source);
	u16 dport = be16_to_cpu(udp.dest);
	int more = (frag & IP_MF) != 0;

	if (dport == DHCP_SNP_BOOTPC) {
		int reply =
		    more || sport == DHCP_SNP_BOOTPS ||
		    (!dhcp_snp_skb_read(skb, uoff + static_cast<int>(sizeof(udp)), &op, 1) &&
		     op == DHCP_SNP_BOOTREPLY);
		if (reply && dhcp_snp_reply_refused(f))
			return DHCP_SNP_IP_REFUSED;
		// A first fragment's options come later: it is only IP-checked.
		if (more)
			return DHCP_SNP_IP_UNLEARNED;
		return sport == DHCP_SNP_BOOTPS ? DHCP_SNP_IP_FROM_SERVER : DHCP_SNP_IP_TRAFFIC;
	}
	if (sport == DHCP_SNP_BOOTPC && dport == DHCP_SNP_BOOTPS)
		return DHCP_SNP_IP_FROM_CLIENT;
	return DHCP_SNP_IP_TRAFFIC;
}

// Caller is inside a read-side section: DHCP_SNP_PASS when the sender's MAC
// is bound to its address, else DHCP_SNP_DROP_UNBOUND.
static __always_inline enum dhcp_snp_verdict __dhcp_snp_sender_verdict(const u8 *mac, u32 ip)
{
	return __dhcp_snp_binding_holds(mac, DHCP_SNP_TYPE_ANY, ip) ? DHCP_SNP_PASS
	                                                            : DHCP_SNP_DROP_UNBOUND;
}

// The check of a sender on a secure port: it passes when the port is not
// secure or the sender's MAC is bound to its address. A port that is not
// secure takes no read-side section.
static __always_inline enum dhcp_snp_verdict dhcp_snp_sender_check(const struct net_device *dev,
                                                                   const u8 *mac, u32 ip)
{
	enum dhcp_snp_verdict v;

	if (!dhcp_snp_sercure_port(dev->ifindex))
		return DHCP_SNP_PASS;
	rcu_read_lock_hook();
	v = __dhcp_snp_sender_verdict(mac, ip);
	rcu_read_unlock_hook();
	return v;
}

// 1 when the IP check applies to the frame: it is on, the escape time is
// over, the EtherType right before the IPv4 header (the innermost of a tagged
// frame: the hook found it) is IPv4's, and the port is secure.
static __always_inline int dhcp_snp_ip_checked(const struct dhcp_snp_frame *f)
{
	if (!READ_ONCE(dhcp_snp_ip_check))
		return 0;
	if (dhcp_snp_in_escape())
		return 0;
	if (f->type != cpu_to_be16(ETH_P_IP))
		return 0;
	return dhcp_snp_sercure_port(f->dev->ifindex);
}

static __always_inline enum dhcp_snp_verdict
__dhcp_snp_ip_check_frame(const struct dhcp_snp_frame *f, __be32 saddr)
{
	enum dhcp_snp_verdict v;

	if (!dhcp_snp_ip_checked(f))
		return DHCP_SNP_PASS;
	rcu_read_lock_hook();
	v = __dhcp_snp_sender_verdict(f->eth->h_source, saddr);
	rcu_read_unlock_hook();
	return v;
}

// Ordinary traffic: learned from, then IP-checked (the check sees what the
// learning stored), all lookups in one read-side section. A frame that has
// nothing to learn and no check to pass (from a wired port while every
// binding has its address, or to no address; the port not secure) enters
// none.
//
// On a wireless port the learning step's lookup of the sender serves the
// check too: the binding it found holding the sender's address passes the
// frame, and no binding found and none stored drops it. Only a binding of
// another address, or one just stored, has the bucket walked again.
static __always_inline enum dhcp_snp_verdict dhcp_snp_ip_traffic(const struct dhcp_snp_frame *f,
                                                                 const struct dhcp_snp_ipv4 *ip)
{
	const struct net_device *dev = f->dev;
	const u8 *mac = f->eth->h_source;
	int wireless = dhcp_snp_dev_is_wireless(dev);
	int checked = dhcp_snp_ip_checked(f);
	enum dhcp_snp_verdict v = DHCP_SNP_PASS;

	if (!wireless && !checked && !dhcp_snp_address_wanted(ip->daddr))
		return DHCP_SNP_PASS;
	rcu_read_lock_hook();
	if (wireless) {
		const struct dhcp_snp_entry *known = __dhcp_snp_binding_of(mac, DHCP_SNP_TYPE_ANY);
		int stored = 0;

		if (!known && READ_ONCE(dhcp_snp_dyn_num) < DHCP_SNP_MAX_DYN)
			stored = dhcp_snp_learn_wireless(dev, f->eth);

		if (!checked)
			v = DHCP_SNP_PASS;
		else if (known && READ_ONCE(known->ip) == ip->saddr)
			v = DHCP_SNP_PASS;
		else if (!known && !stored)
			v = DHCP_SNP_DROP_UNBOUND;
		else
			v = __dhcp_snp_sender_verdict(mac, ip->saddr);
	} else {
		dhcp_snp_learn_address(dev, f->eth, ip->daddr);
		if (checked)
			v = __dhcp_snp_sender_verdict(mac, ip->saddr);
	}
	rcu_read_unlock_hook();
	return v;
}

// DHCP handling of a datagram gets a copy of the frame's record, so that the
// hook's own never escapes and stays in registers for every other frame.
static __always_inline void dhcp_snp_ip_dhcp(const struct dhcp_snp_frame *f, int uoff)
{
	struct dhcp_snp_frame copy = *f;

	dhcp_snp_dhcp_rcv(&copy, uoff);
}

static __always_inline enum dhcp_snp_verdict __dhcp_snp_ip_rcv(const struct dhcp_snp_frame *f)
{
	enum dhcp_snp_ip_path path = DHCP_SNP_IP_TRAFFIC;
	struct dhcp_snp_ipv4 ip;
	int uoff = 0;

	if (dhcp_snp_ipv4_read(f->skb, f->nhoff, &ip))
		return DHCP_SNP_PASS;
	unsigned int avail = f->skb->len - static_cast<unsigned int>(f->nhoff);
	if (ip.protocol == IPPROTO_UDP && ip.ihl >= 5 && ip.ihl * 4u <= avail) {
		uoff = f->nhoff + ip.ihl * 4;
		path = dhcp_snp_udp_path(f, &ip, uoff);
	}

	// DHCP datagrams are checked before DHCP handling sees them, so that
	// nothing is learned from one the check drops, and are never learned
	// from as traffic. A client may speak before it has an address.
	switch (path) {
	case DHCP_SNP_IP_REFUSED:
		return DHCP_SNP_DROP_UNTRUSTED;
	case DHCP_SNP_IP_FROM_CLIENT:
		if (ip.saddr != 0 && __dhcp_snp_ip_check_frame(f, ip.saddr) != DHCP_SNP_PASS)
			return DHCP_SNP_DROP_UNBOUND;
		dhcp_snp_ip_dhcp(f, uoff);
		return DHCP_SNP_PASS;
	case DHCP_SNP_IP_FROM_SERVER:
		if (__dhcp_snp_ip_check_frame(f, ip.saddr) != DHCP_SNP_PASS)
			return DHCP_SNP_DROP_UNBOUND;
		dhcp_snp_ip_dhcp(f, uoff);
		return DHCP_SNP_PASS;
	case DHCP_SNP_IP_TRAFFIC:
		return dhcp_snp_ip_traffic(f, &ip);
	case DHCP_SNP_IP_UNLEARNED:
		break;
	}
	return __dhcp_snp_ip_check_frame(f, ip.saddr);
}

static __always_inline enum dhcp_snp_verdict
__dhcp_snp_arp_check_frame(const struct dhcp_snp_frame *f)
{
	const struct net_device *dev = f->dev;
	int off = f->nhoff;
	struct arphdr hdr __no_autoinit;
	u8 sha_buf[ETH_ALEN] __no_autoinit;
	const u8 *sha;
	u32 spa __no_autoinit;

	if (!READ_ONCE(dhcp_snp_arp_check))
		return DHCP_SNP_PASS;
	if (dhcp_snp_in_escape())
		return DHCP_SNP_PASS;
	// Sender MAC behind the fixed header; sender address behind as many
	// hardware-address bytes as the port's addresses have.
	if (dhcp_snp_skb_read(f->skb, off, &hdr, sizeof(hdr)))
		return DHCP_SNP_PASS;
	sha = static_cast<const u8 *>(
	    skb_header_pointer(f->skb, off + static_cast<int>(sizeof(hdr)), ETH_ALEN, sha_buf));
	if (!sha || dhcp_snp_skb_read(f->skb, off + static_cast<int>(sizeof(hdr)) + dev->addr_len,
	                              &spa, sizeof(spa)))
		return DHCP_SNP_PASS;
	if (hdr.ar_pro != cpu_to_be16(ETH_P_IP))
		return DHCP_SNP_PASS;
	if (be16_to_cpu(hdr.ar_hrd) != dev->type)
		return DHCP_SNP_PASS;
	// A forged reply poisons caches as well as a request does; a reply never
	// comes from 0.0.0.0, which only a probe (a request) may use.
	switch (be16_to_cpu(hdr.ar_op)) {
	case DHCP_SNP_ARP_REQUEST:
		return dhcp_snp_sender_check(dev, sha, spa);
	case DHCP_SNP_ARP_REPLY:
		if (spa == 0)
			return dhcp_snp_sercure_port(dev->ifindex) ? DHCP_SNP_DROP_UNBOUND
			                                           : DHCP_SNP_PASS;
		return dhcp_snp_sender_check(dev, sha, spa);
	default:
		return DHCP_SNP_PASS;
	}
}

// The checks inline in the hook, so that the frame's record stays in
// registers on the packet path; the same checks as functions of their own,
// for a caller in a hook function (their sections are the hook's).
enum dhcp_snp_verdict dhcp_snp_ip_rcv(const struct dhcp_snp_frame *f)
{
	return __dhcp_snp_ip_rcv(f);
}

enum dhcp_snp_verdict dhcp_snp_ip_check_frame(const struct dhcp_snp_frame *f, __be32 saddr)
{
	return __dhcp_snp_ip_check_frame(f, saddr);
}

enum dhcp_snp_verdict dhcp_snp_arp_check_frame(const struct dhcp_snp_frame *f)
{
	return __dhcp_snp_arp_check_frame(f);
}

unsigned int dhcp_snp_hook_func(void *priv, struct sk_buff *skb, const struct nf_hook_state *state)
{
	struct ethhdr eth_buf __no_autoinit;
	__be16 proto;
	int nhoff, tags;

	(void)priv;
	(void)state;
	if (!skb || !skb->dev)
		return NF_ACCEPT;
	const unsigned char *nh = skb_network_header(skb);
	const unsigned char *mh = skb_mac_header(skb);
	if (!nh || !mh || nh < mh || nh - mh < ETH_HLEN)
		return NF_ACCEPT;

	// A tagged frame is judged by what it carries; the tags stay as they are.
	nhoff = skb_network_offset(skb);
	proto = skb->protocol;
	for (tags = 0; tags < DHCP_SNP_VLAN_TAGS_MAX && dhcp_snp_is_vlan(proto); tags++) {
		u8 tag_buf[VLAN_HLEN] __no_autoinit;
		const u8 *tag =
		    static_cast<const u8 *>(skb_header_pointer(skb, nhoff, VLAN_HLEN, tag_buf));
		if (!tag)
			return NF_ACCEPT;
		std::memcpy(&proto, tag + 2, sizeof(proto));
		nhoff += VLAN_HLEN;
	}

	// One record per branch: the ARP one never escapes and stays in registers.
	if (proto == cpu_to_be16(ETH_P_IP)) {
		struct dhcp_snp_frame f = {skb, skb->dev, nullptr, nhoff, 0};
		// The Ethernet header lies right before the network header.
		f.eth = static_cast<const struct ethhdr *>(skb_header_pointer(
		    skb, skb_network_offset(skb) - ETH_HLEN, ETH_HLEN, &eth_buf));
		if (!f.eth)
			return NF_ACCEPT;
		f.type = tags ? proto : f.eth->h_proto;
		enum dhcp_snp_verdict v = __dhcp_snp_ip_rcv(&f);
		if (likely(v == DHCP_SNP_PASS))
			return NF_ACCEPT;
		dhcp_snp_dropped(skb, skb->dev, nhoff,
		                 v == DHCP_SNP_DROP_UNTRUSTED ? DHCP_SNP_DROP_ROGUE_SERVER
		                                              : DHCP_SNP_DROP_IP_SENDER);
		return NF_DROP;
	}
	if (proto == cpu_to_be16(ETH_P_ARP)) {
		const struct dhcp_snp_frame f = {skb, skb->dev, nullptr, nhoff, 0};
		if (likely(__dhcp_snp_arp_check_frame(&f) == DHCP_SNP_PASS))
			return NF_ACCEPT;
		dhcp_snp_dropped(skb, skb->dev, nhoff, DHCP_SNP_DROP_ARP_SENDER);
		return NF_DROP;
	}
	return NF_ACCEPT;
}
