// The drops of the packet path, counted per port and reason, and handed to
// the drop reports.
#include "inspect/dhcp_snp_drops.h"

#include <cstring>

struct dhcp_snp_drop_port dhcp_snp_drop_ports[DHCP_SNP_DROP_PORTS];
unsigned long dhcp_snp_drop_other[DHCP_SNP_DROP_REASONS];

void dhcp_snp_drops_clear(void)
{
	std::memset(dhcp_snp_drop_ports, 0, sizeof(dhcp_snp_drop_ports));
	std::memset(dhcp_snp_drop_other, 0, sizeof(dhcp_snp_drop_other));
}

// The slot of ifindex, claimed when the port drops for the first time; null
// when every slot holds another port.
static struct dhcp_snp_drop_port *dhcp_snp_drop_slot(const struct net_device *dev)
{
	unsigned int start = static_cast<unsigned int>(dev->ifindex) % DHCP_SNP_DROP_PORTS;
	unsigned int i;

	for (i = 0; i < DHCP_SNP_DROP_PORTS; i++) {
		struct dhcp_snp_drop_port *p =
		    &dhcp_snp_drop_ports[(start + i) % DHCP_SNP_DROP_PORTS];
		int seen = __atomic_load_n(&p->ifindex, __ATOMIC_ACQUIRE);

		if (seen == 0) {
			if (__atomic_compare_exchange_n(&p->ifindex, &seen, dev->ifindex, false,
			                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
				strscpy_pad(p->name, dev->name, IFNAMSIZ);
				__atomic_store_n(&p->ready, 1, __ATOMIC_RELEASE);
				return p;
			}
			// Another processor took it: for this port or another one.
		}
		if (seen == dev->ifindex)
			return p;
	}
	return nullptr;
}

void dhcp_snp_count_drop_probe(const struct net_device *dev, int reason)
{
	struct dhcp_snp_drop_port *p = dhcp_snp_drop_slot(dev);

	__atomic_fetch_add(p ? &p->drops[reason] : &dhcp_snp_drop_other[reason], 1UL,
	                   __ATOMIC_RELAXED);
}

// The sender of a dropped frame: for ARP the sender hardware and protocol
// addresses, else the Ethernet source and the IPv4 source address. 0, or -1
// when the frame's bytes end before them (the hook read them before, so only
// a frame changed meanwhile could).
static int dhcp_snp_drop_sender(const struct sk_buff *skb, const struct net_device *dev, int nhoff,
                                int reason, u8 *mac, __be32 *ip)
{
	if (reason == DHCP_SNP_DROP_ARP_SENDER) {
		int sha = nhoff + static_cast<int>(sizeof(struct arphdr));

		if (dhcp_snp_skb_read(skb, sha, mac, ETH_ALEN))
			return -1;
		return dhcp_snp_skb_read(skb, sha + dev->addr_len, ip, sizeof(*ip));
	}
	// The Ethernet header lies right before the (outer) network header.
	if (dhcp_snp_skb_read(skb, skb_network_offset(skb) - ETH_HLEN + ETH_ALEN, mac, ETH_ALEN))
		return -1;
	return dhcp_snp_skb_read(skb, nhoff + static_cast<int>(offsetof(struct iphdr, saddr)), ip,
	                         sizeof(*ip));
}

void dhcp_snp_drop_report_frame(const struct sk_buff *skb, const struct net_device *dev, int nhoff,
                                int reason)
{
	u8 mac[ETH_ALEN];
	__be32 ip = 0;

	if (dhcp_snp_drop_sender(skb, dev, nhoff, reason, mac, &ip))
		return;
	dhcp_snp_drop_report(dev, reason, mac, ip);
}
