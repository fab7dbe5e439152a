// The generic netlink family DHCP_SNP: its registration, the client record
// built from a binding, and the multicast events.
//
// Events are sent from the packet path and timers, often under hash_lock or
// server_list_lock, so nothing here sleeps: allocations are atomic and the
// broadcast is made with allocation flags 0.
#include "netlink/dhcp_snp_netlink.h"

#include <cstring>

#include "netlink/dhcp_snp_drop_reports.h"
#include "netlink/dhcp_snp_dump.h"

// An attribute's length field is 16 bits wide, header included.
#define DHCP_SNP_ATTR_PAYLOAD_MAX (0xffffu - NLA_HDRLEN)

struct genl_family dhcp_snp_genl_family = {
    .id = DHCP_SNP_GENL_ID,
    .hdrsize = 0,
    .name = DHCP_SNP_GENL_NAME,
    .version = DHCP_SNP_GENL_VERSION,
    .maxattr = DHCP_SNP_ATTR_MAX,
    .netnsok = false,
    .parallel_ops = false,
    .pre_doit = nullptr,
    .post_doit = nullptr,
    .module = nullptr, // set just before registration
    .ops_list = {},
    .family_list = {},
};

// The dump is open to every requester: it tells no more than the binding
// table that everyone may read and the events that every listener receives.
struct genl_ops dhcp_snp_genl_ops = {
    .cmd = DHCP_SNP_CMD_DUMP,
    .internal_flags = 0,
    .flags = 0,
    .policy = nullptr,
    .doit = dhcp_snp_genl_dump,
    .dumpit = nullptr,
    .done = nullptr,
    .ops_list = {},
};

int dhcp_snp_genl_has_reg;

int netlink_init(void)
{
	if (dhcp_snp_genl_has_reg)
		return 0;
	dhcp_snp_genl_family.module = THIS_MODULE;
	if (genl_register_family(&dhcp_snp_genl_family) != 0)
		return -1;
	if (genl_register_ops(&dhcp_snp_genl_family, &dhcp_snp_genl_ops) != 0 ||
	    genl_register_ops(&dhcp_snp_genl_family, &dhcp_snp_genl_counters_ops) != 0) {
		genl_unregister_family(&dhcp_snp_genl_family);
		return -1;
	}
	dhcp_snp_genl_has_reg = 1;
	return 0;
}

void netlink_exit(void)
{
	if (!dhcp_snp_genl_has_reg)
		return;
	genl_unregister_ops(&dhcp_snp_genl_family, &dhcp_snp_genl_counters_ops);
	genl_unregister_ops(&dhcp_snp_genl_family, &dhcp_snp_genl_ops);
	genl_unregister_family(&dhcp_snp_genl_family);
	dhcp_snp_genl_has_reg = 0;
}

// An event that could not be built; the counters command reports them.
static inline void dhcp_snp_event_lost(void)
{
	__atomic_fetch_add(&dhcp_snp_events_lost, 1UL, __ATOMIC_RELAXED);
}

int anti_attack_trans_msg(u8 cmd, void *payload, u32 len)
{
	struct sk_buff *skb;
	void *hdr;

	if (!payload || len > DHCP_SNP_ATTR_PAYLOAD_MAX) {
		kfree(payload);
		dhcp_snp_event_lost();
		return 0;
	}
	skb = alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(len)), GFP_ATOMIC);
	if (!skb) {
		kfree(payload);
		dhcp_snp_event_lost();
		return 0;
	}
	hdr = genlmsg_put(skb, 0, 0, &dhcp_snp_genl_family, 0, cmd);
	if (!hdr) {
		kfree(payload);
		kfree_skb(skb);
		return 0;
	}
	if (nla_put(skb, DHCP_SNP_ATTR_PAYLOAD, static_cast<int>(len), payload) != 0) {
		kfree_skb(skb);
		kfree(payload);
		return 1;
	}
	genlmsg_end(skb, hdr);
	skb->dst_group = DHCP_SNP_MCAST_GROUP;
	// Consumes the buffer; nobody listening is no error of ours.
	netlink_broadcast(init_net.genl_sock, skb, 0, DHCP_SNP_MCAST_GROUP, 0);
	kfree(payload);
	return 1;
}

int dhcp_snp_notify_add(struct dhcp_snp_client_msg *msg)
{
	return anti_attack_trans_msg(DHCP_SNP_CMD_CLIENT_ADD, msg, sizeof(*msg));
}

u32 dhcp_snp_renew_secs(u32 expires, u32 now)
{
	if (!time_before(now, expires))
		return 0;
	return (expires - now) / HZ;
}

// Copy a text up to and including its NUL, at most size bytes; dst is zeroed.
static void dhcp_snp_copy_text(char *dst, const char *src, size_t size)
{
	const void *nul = std::memchr(src, 0, size);
	size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - src) + 1 : size;

	std::memcpy(dst, src, n);
}

void dhcp_snp_fill_client_msg(const struct dhcp_snp_entry *entry, struct dhcp_snp_client_msg *msg,
                              u32 now)
{
	const u8 *ip = reinterpret_cast<const u8 *>(&entry->ip);
	const u8 *mac = entry->mac;

	std::memcpy(msg->mac, entry->mac, ETH_ALEN);
	std::memcpy(msg->host_name, entry->host_name, sizeof(msg->host_name));
	std::memcpy(msg->uid, entry->uid, sizeof(msg->uid));
	// %pI4 and %pM print what "%d.%d.%d.%d" and "%02x:...:%02x" of the bytes
	// would, one conversion each: records are built on the packet path.
	kernel::snprintf(msg->ip_str, sizeof(msg->ip_str), "%pI4", ip);
	kernel::snprintf(msg->mac_str, sizeof(msg->mac_str), "%pM", mac);
	msg->renew_time = dhcp_snp_renew_secs(entry->expires, now);
	msg->acked = entry->acked;
	dhcp_snp_copy_text(msg->vlan, entry->vlan, sizeof(msg->vlan));
	dhcp_snp_copy_text(msg->vender_id, entry->vender_id, sizeof(msg->vender_id));
	std::memcpy(msg->param_list, entry->param_list, sizeof(msg->param_list));
}

struct dhcp_snp_client_msg *dhcp_snp_build_client_msg(const struct dhcp_snp_entry *entry)
{
	struct dhcp_snp_client_msg *msg;

	if (!entry)
		return nullptr;
	msg = static_cast<struct dhcp_snp_client_msg *>(kmalloc(sizeof(*msg), GFP_ATOMIC));
	if (!msg)
		return nullptr;
	std::memset(msg, 0, sizeof(*msg));
	dhcp_snp_fill_client_msg(entry, msg, jiffies);
	return msg;
}
