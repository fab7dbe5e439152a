// The bridge pre-routing hook: sorts frames by EtherType, learns bindings from
// ordinary IPv4 traffic and applies the ARP and IP checks on secure ports.
//
// Every frame is judged only on the bytes it has: a header that is not wholly
// present makes the frame pass without anything being learned or checked.
// Headers are read through local copies, since a frame's network header need
// not be aligned for its 32-bit fields.
#include "inspect/dhcp_snp_hook.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_dhcp.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

#define DHCP_SNP_BOOTPS 67
#define DHCP_SNP_BOOTPC 68
#define DHCP_SNP_ARP_REQUEST 1

// The Ethernet header lies right before the network header; the hook has
// checked that all 14 bytes of it are present.
static inline const struct ethhdr *dhcp_snp_eth_of(const void *nh)
{
	return reinterpret_cast<const struct ethhdr *>(static_cast<const u8 *>(nh) - ETH_HLEN);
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

unsigned int dhcp_snp_hook_func(unsigned int hooknum, struct sk_buff *skb,
                                const struct net_device *in, const struct net_device *out,
                                int (*okfn)(struct sk_buff *))
{
	(void)hooknum;
	(void)in;
	(void)out;
	(void)okfn;
	if (!skb || !skb->dev)
		return NF_ACCEPT;
	unsigned char *nh = skb_network_header(skb);
	unsigned char *mh = skb_mac_header(skb);
	if (!nh || !mh || nh < mh || nh - mh < ETH_HLEN)
		return NF_ACCEPT;
	unsigned char *tail = skb_tail_pointer(skb);
	if (tail < nh)
		return NF_ACCEPT;

	if (skb->protocol == cpu_to_be16(ETH_P_IP))
		return dhcp_snp_ip_rcv(skb, reinterpret_cast<struct iphdr *>(nh)) ? NF_DROP
		                                                                  : NF_ACCEPT;
	if (skb->protocol == cpu_to_be16(ETH_P_ARP)) {
		unsigned int avail = static_cast<unsigned int>(tail - nh);
		return dhcp_snp_arp_check_frame(skb->dev, reinterpret_cast<struct arphdr *>(nh),
		                                avail)
		           ? NF_DROP
		           : NF_ACCEPT;
	}
	return NF_ACCEPT;
}

// A client that is new on a wireless port gets an address-less binding; one
// that has a binding keeps it as it is (traffic does not renew it).
static void dhcp_snp_learn_wireless(const struct net_device *dev, const struct ethhdr *eth, u32 now)
{
	struct dhcp_snp_entry key;

	std::memset(&key, 0, sizeof(key));
	dhcp_snp_hook_key(&key, eth->h_source, 0, dev, DHCP_SNP_TYPE_DYNAMIC,
	                  now + DHCP_SNP_TRAFFIC_LEARN_TICKS);
	dhcp_snp_anti_attack_insert(&key);
}

// An address-less binding takes the destination address of the first frame
// addressed to its MAC from a non-wireless port.
static void dhcp_snp_learn_address(const struct net_device *dev, const struct ethhdr *eth,
                                   __be32 daddr, u32 now)
{
	struct dhcp_snp_entry key;
	struct dhcp_snp_entry *found;
	s32 zero;

	spin_lock_bh(&hash_lock);
	zero = g_ip_zero_num;
	spin_unlock_bh(&hash_lock);
	if (zero == 0)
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
	key.expires = now + DHCP_SNP_ADDR_LEARN_TICKS;
	dhcp_snp_anti_attack_update(&key);
}

int dhcp_snp_ip_rcv(struct sk_buff *skb, struct iphdr *iph)
{
	const struct net_device *dev = skb->dev;
	const u8 *nh = reinterpret_cast<const u8 *>(iph);
	const u8 *tail = skb_tail_pointer(skb);
	u32 now = jiffies;
	struct iphdr ip;

	if (tail < nh || static_cast<size_t>(tail - nh) < sizeof(ip))
		return 0;
	unsigned int avail = static_cast<unsigned int>(tail - nh);
	std::memcpy(&ip, nh, sizeof(ip));
	unsigned int ihl = static_cast<unsigned int>(ip.ihl) * 4;
	if (ip.ihl < 5 || ihl > avail)
		return 0;

	if (ip.protocol == IPPROTO_UDP) {
		struct udphdr udp;
		if (avail - ihl < sizeof(udp))
			return 0;
		std::memcpy(&udp, nh + ihl, sizeof(udp));
		u16 sport = be16_to_cpu(udp.source);
		u16 dport = be16_to_cpu(udp.dest);
		if ((sport == DHCP_SNP_BOOTPS && dport == DHCP_SNP_BOOTPC) ||
		    (sport == DHCP_SNP_BOOTPC && dport == DHCP_SNP_BOOTPS))
			return dhcp_snp_dhcp_rcv(reinterpret_cast<const struct udphdr *>(nh + ihl),
			                         avail - ihl, dev, iph);
	}

	const struct ethhdr *eth = dhcp_snp_eth_of(iph);
	if (dhcp_snp_dev_is_wireless(dev))
		dhcp_snp_learn_wireless(dev, eth, now);
	else
		dhcp_snp_learn_address(dev, eth, ip.daddr, now);

	return dhcp_snp_ip_check_frame(dev, iph);
}

int dhcp_snp_ip_check_frame(const struct net_device *dev, const struct iphdr *iph)
{
	struct dhcp_snp_entry key;
	const u8 *nh = reinterpret_cast<const u8 *>(iph);
	__be32 saddr;

	if (!READ_ONCE(dhcp_snp_ip_check))
		return 0;
	if (dhcp_snp_in_escape())
		return 0;
	if (nh[-2] != 0x08 || nh[-1] != 0x00)
		return 0;
	if (!dhcp_snp_sercure_intf_find_intf(dev->ifindex))
		return 0;

	std::memcpy(&saddr, nh + offsetof(struct iphdr, saddr), sizeof(saddr));
	std::memset(&key, 0, sizeof(key));
	dhcp_snp_hook_key(&key, dhcp_snp_eth_of(iph)->h_source, saddr, dev, DHCP_SNP_TYPE_ANY, 0);
	return dhcp_snp_anti_attack_match(&key) ? 0 : 1;
}

int dhcp_snp_arp_check_frame(const struct net_device *dev, const struct arphdr *arp,
                             unsigned int avail)
{
	struct dhcp_snp_entry key;
	const u8 *p = reinterpret_cast<const u8 *>(arp);
	// Sender MAC behind the fixed header; sender address behind as many
	// hardware-address bytes as the port's addresses have.
	unsigned int sha_end = sizeof(struct arphdr) + ETH_ALEN;
	unsigned int spa_end = sizeof(struct arphdr) + dev->addr_len + 4;
	struct arphdr hdr;
	u32 spa;

	if (!READ_ONCE(dhcp_snp_arp_check))
		return 0;
	if (dhcp_snp_in_escape())
		return 0;
	if (avail < sizeof(struct arphdr) || avail < sha_end || avail < spa_end)
		return 0;
	std::memcpy(&hdr, p, sizeof(hdr));
	if (hdr.ar_pro != cpu_to_be16(ETH_P_IP))
		return 0;
	if (be16_to_cpu(hdr.ar_hrd) != dev->type)
		return 0;
	if (be16_to_cpu(hdr.ar_op) != DHCP_SNP_ARP_REQUEST)
		return 0;
	if (!dhcp_snp_sercure_intf_find_intf(dev->ifindex))
		return 0;

	std::memcpy(&spa, p + sizeof(struct arphdr) + dev->addr_len, sizeof(spa));
	std::memset(&key, 0, sizeof(key));
	dhcp_snp_hook_key(&key, p + sizeof(struct arphdr), spa, dev, DHCP_SNP_TYPE_ANY, 0);
	return dhcp_snp_anti_attack_match(&key) ? 0 : 1;
}
