// The dump request (command 6): one unicast reply per dynamic client binding,
// then one per learned server. The replies are built from copies taken under
// the tables' locks, so no table is locked while sending; the bindings are
// copied one bucket per hold of hash_lock, so that writers wait for one
// bucket at most.
#include "netlink/dhcp_snp_dump.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"

// Requests of the family run one at a time, so the queues need no lock.
struct list_head trans_client_head = LIST_HEAD_INIT(trans_client_head);
struct list_head trans_server_head = LIST_HEAD_INIT(trans_server_head);

struct list_head *dhcp_snp_get_client_list_to_netlink(void)
{
	struct dhcp_snp_client_copy *copy;
	struct dhcp_snp_entry *entry;
	u32 now = jiffies;
	int i;

	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		spin_lock_bh(&hash_lock);
		list_for_each_entry(entry, &dhcp_snp_hash[i], list) {
			if (entry->type != DHCP_SNP_TYPE_DYNAMIC)
				continue;
			copy = static_cast<struct dhcp_snp_client_copy *>(
			    kmalloc(sizeof(*copy), GFP_ATOMIC));
			if (!copy)
				continue;
			std::memset(copy, 0, sizeof(*copy));
			dhcp_snp_fill_client_msg(entry, &copy->msg, now);
			list_add(&copy->list, &trans_client_head);
		}
		spin_unlock_bh(&hash_lock);
	}
	return &trans_client_head;
}

struct list_head *dhcp_snp_get_server_list_to_netlink(void)
{
	struct dhcp_snp_server_copy *copy;
	struct dhcp_snp_server_node *node;

	spin_lock_bh(&server_list_lock);
	list_for_each_entry(node, &dhcp_snp_server, list) {
		copy =
		    static_cast<struct dhcp_snp_server_copy *>(kmalloc(sizeof(*copy), GFP_ATOMIC));
		if (!copy)
			continue;
		std::memcpy(&copy->rec, &node->rec, sizeof(copy->rec));
		// The record's link words mean nothing to the receiver: sent as zero.
		std::memset(copy->rec.reserved2, 0, sizeof(copy->rec.reserved2));
		list_add(&copy->list, &trans_server_head);
	}
	spin_unlock_bh(&server_list_lock);
	return &trans_server_head;
}

// One reply carrying rec as attribute attr to portid; 0, or -1 when it could
// not be built (nothing sent then).
static int dhcp_snp_dump_reply(u32 portid, int attr, const void *rec, unsigned int len)
{
	struct sk_buff *skb;
	void *hdr;

	skb = alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(len)), GFP_KERNEL);
	if (!skb)
		return -1;
	hdr = genlmsg_put(skb, 0, 0, &dhcp_snp_genl_family, 0, DHCP_SNP_CMD_DUMP);
	if (!hdr || nla_put(skb, attr, static_cast<int>(len), rec) != 0) {
		kfree_skb(skb);
		return -1;
	}
	genlmsg_end(skb, hdr);
	// A reply that does not fit the requester's queue is lost; go on.
	netlink_unicast(init_net.genl_sock, skb, portid, 1);
	return 0;
}

static void dhcp_snp_dump_discard(void)
{
	struct dhcp_snp_client_copy *c, *cn;
	struct dhcp_snp_server_copy *s, *sn;

	list_for_each_entry_safe(c, cn, &trans_client_head, list) {
		list_del(&c->list);
		kfree(c);
	}
	list_for_each_entry_safe(s, sn, &trans_server_head, list) {
		list_del(&s->list);
		kfree(s);
	}
}

int dhcp_snp_genl_dump(struct sk_buff *skb, struct genl_info *info)
{
	struct list_head *clients, *servers;
	struct dhcp_snp_client_copy *c;
	struct dhcp_snp_server_copy *s;
	u32 portid = info->snd_portid;

	(void)skb;
	clients = dhcp_snp_get_client_list_to_netlink();
	servers = dhcp_snp_get_server_list_to_netlink();

	while (!list_empty(clients)) {
		c = list_first_entry(clients, struct dhcp_snp_client_copy, list);
		if (dhcp_snp_dump_reply(portid, DHCP_SNP_ATTR_PAYLOAD, &c->msg, sizeof(c->msg)))
			goto discard;
		list_del(&c->list);
		kfree(c);
	}
	while (!list_empty(servers)) {
		s = list_first_entry(servers, struct dhcp_snp_server_copy, list);
		if (dhcp_snp_dump_reply(portid, DHCP_SNP_ATTR_SERVER, &s->rec, sizeof(s->rec)))
			goto discard;
		list_del(&s->list);
		kfree(s);
	}
	return 0;

discard:
	dhcp_snp_dump_discard();
	return 0;
}
