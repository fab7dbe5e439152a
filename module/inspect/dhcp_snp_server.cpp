// DHCP server learning: servers seen in offers and acknowledgements, one
// record per server MAC and VLAN label, announced on every learning and
// refresh and aged out by a timer.
#include "inspect/dhcp_snp_server.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_dhcp.h"
#include "inspect/dhcp_snp_options.h"
#include "intf/dhcp_snp_intf.h"
#include "netlink/dhcp_snp_netlink.h"
#include "trust/dhcp_snp_trust.h"

#define DHCP_SNP_OPT_MASK 1
#define DHCP_SNP_OPT_SERVER_ID 54
#define DHCP_SNP_SERVER_REC_LEN sizeof(struct dhcp_snp_server_rec)

struct list_head dhcp_snp_server = LIST_HEAD_INIT(dhcp_snp_server);
spinlock_t server_list_lock;

// Dotted decimal of four bytes; %pI4 prints exactly what "%d.%d.%d.%d" of the
// four bytes would, in one conversion (this runs for every offer and ack).
void dhcp_snp_ip_to_str(const u8 *ip, char *out16)
{
	kernel::snprintf(out16, 16, "%pI4", ip);
}

int dhcp_snp_server_fill(const u8 *server_mac, const struct dhcp_snp_msg *m,
                         struct dhcp_snp_server_rec *rec)
{
	struct dhcp_snp_opt_walk options;
	struct dhcp_snp_opt o;
	const u8 *mac = server_mac;
	u8 value[4];
	int found = 0;

	if (!server_mac || !m || m->len == 0 || !rec)
		return -1;
	std::memcpy(rec->mac, server_mac, ETH_ALEN);
	// %pM: the six bytes as lower-case "%02x" pairs joined by colons.
	kernel::snprintf(rec->mac_str, sizeof(rec->mac_str), "%pM", mac);
	rec->age = 0;

	// An address is four bytes; an option of another length is passed over,
	// as the client passes it over. A later option overwrites an earlier one.
	dhcp_snp_opt_begin(&options, m);
	while (dhcp_snp_opt_next(&options, &o)) {
		if ((o.code != DHCP_SNP_OPT_MASK && o.code != DHCP_SNP_OPT_SERVER_ID) ||
		    o.len != sizeof(value) || dhcp_snp_msg_read(m, o.data, value, sizeof(value)))
			continue;
		if (o.code == DHCP_SNP_OPT_MASK) {
			std::memset(rec->mask_str, 0, sizeof(rec->mask_str));
			dhcp_snp_ip_to_str(value, rec->mask_str);
		} else {
			std::memcpy(&rec->server_ip, value, sizeof(value));
			std::memset(rec->server_ip_str, 0, sizeof(rec->server_ip_str));
			dhcp_snp_ip_to_str(value, rec->server_ip_str);
		}
		found = 1;
	}
	return found ? 0 : -1;
}

struct dhcp_snp_server_node *dhcp_snp_find_server(const struct dhcp_snp_server_rec *key)
{
	struct dhcp_snp_server_node *node;

	if (!key)
		return nullptr;
	list_for_each_entry(node, &dhcp_snp_server, list) {
		if (ether_addr_equal(node->rec.mac, key->mac) &&
		    std::strncmp(node->rec.vlan, key->vlan, sizeof(node->rec.vlan)) == 0)
			return node;
	}
	return nullptr;
}

int dhcp_snp_server_room(const struct dhcp_snp_server_rec *key)
{
	struct dhcp_snp_server_node *node;
	int all = 0, label = 0;

	list_for_each_entry(node, &dhcp_snp_server, list) {
		all++;
		if (std::strncmp(node->rec.vlan, key->vlan, sizeof(node->rec.vlan)) == 0)
			label++;
	}
	return all < DHCP_SNP_SERVER_MAX && label < DHCP_SNP_SERVER_LABEL_MAX;
}

// A new record filled from the message, with the port's label, and its event
// payload; both null when either cannot be had.
static struct dhcp_snp_server_node *dhcp_snp_server_new(const struct dhcp_snp_msg *m,
                                                        const struct net_device *dev,
                                                        const u8 *src_mac, void **payload)
{
	struct dhcp_snp_server_node *node;
	char br_name[IFNAMSIZ];

	*payload = nullptr;
	node = static_cast<struct dhcp_snp_server_node *>(kmalloc(sizeof(*node), GFP_ATOMIC));
	void *p = kmalloc(DHCP_SNP_SERVER_REC_LEN, GFP_ATOMIC);
	if (!node || !p) {
		kfree(node);
		kfree(p);
		return nullptr;
	}
	std::memset(node, 0, sizeof(*node));
	if (dhcp_snp_server_fill(src_mac, m, &node->rec) < 0) {
		kfree(node);
		kfree(p);
		return nullptr;
	}
	dhcp_snp_get_br_name_by_ifindex(dev->ifindex, br_name);
	dhcp_snp_get_vlan(dev->name, br_name, node->rec.vlan);
	INIT_LIST_HEAD(&node->list);
	*payload = p;
	return node;
}

// An acknowledged server's stored record brought up to date by the new one:
// age 0, the address when it changed, the mask when the new one has one.
static void dhcp_snp_server_refresh(struct dhcp_snp_server_rec *rec,
                                    const struct dhcp_snp_server_rec *acked)
{
	u32 new_ip = acked->server_ip;

	rec->age = 0;
	if (rec->server_ip != new_ip) {
		rec->server_ip = new_ip;
		std::memset(rec->server_ip_str, 0, sizeof(rec->server_ip_str));
		dhcp_snp_ip_to_str(reinterpret_cast<const u8 *>(&new_ip), rec->server_ip_str);
	}
	if (std::memcmp(rec->mask_str, acked->mask_str, sizeof(rec->mask_str)) != 0 &&
	    acked->mask_str[0] != '\0')
		std::memcpy(rec->mask_str, acked->mask_str, sizeof(rec->mask_str));
}

// Learns the server that sent message m on dev: a new record and its event
// payload, given under the server list's lock to store with the record of
// the same server and label (or null); store returns whether the new one
// was taken in (put in the list, or merged into the old one and freed), and
// the event announces it. A record that found no room is dropped with its
// payload, and nothing is said.
template <typename Store>
static void dhcp_snp_server_learn(const struct dhcp_snp_msg *m, const struct net_device *dev,
                                  const u8 *src_mac, u8 cmd, Store store)
{
	struct dhcp_snp_server_node *node;
	void *payload;
	int taken;

	node = dhcp_snp_server_new(m, dev, src_mac, &payload);
	if (!node)
		return;
	// The event shows this message's values, whatever is stored.
	std::memcpy(payload, &node->rec, DHCP_SNP_SERVER_REC_LEN);

	spin_lock_bh(&server_list_lock);
	taken = store(node, dhcp_snp_find_server(&node->rec));
	spin_unlock_bh(&server_list_lock);

	if (!taken) {
		kfree(node);
		kfree(payload);
		return;
	}
	anti_attack_trans_msg(cmd, payload, DHCP_SNP_SERVER_REC_LEN);
}

void dhcp_snp_server_offer(const struct dhcp_snp_msg *m, const struct net_device *dev,
                           const u8 *src_mac)
{
	struct dhcp_snp_entry key;
	u8 client_mac[ETH_ALEN];
	int bound;

	// An offer sent to the server port never met the hook's check.
	if (!dev || !dhcp_snp_match_trust_server(dev->ifindex, src_mac))
		return;
	if (!m || dhcp_snp_msg_read(m, DHCP_SNP_CHADDR_OFF, client_mac, ETH_ALEN))
		return;

	std::memset(&key, 0, sizeof(key));
	std::memcpy(key.mac, client_mac, ETH_ALEN);
	key.type = DHCP_SNP_TYPE_ANY;
	rcu_read_lock_bh();
	bound = dhcp_snp_anti_attack_find(&key) != nullptr;
	rcu_read_unlock_bh();
	// A port without an address never matches the client.
	if (!bound && (!dev->addr_len || !ether_addr_equal(client_mac, dev->dev_addr)))
		return;

	// An offer replaces the server's record.
	dhcp_snp_server_learn(
	    m, dev, src_mac, DHCP_SNP_CMD_SERVER_OFFER,
	    [](struct dhcp_snp_server_node *node, struct dhcp_snp_server_node *old) {
		    int room = old || dhcp_snp_server_room(&node->rec);
		    if (old) {
			    list_del(&old->list);
			    kfree(old);
		    }
		    if (room)
			    list_add(&node->list, &dhcp_snp_server);
		    return room;
	    });
}

void dhcp_snp_server_ack(const struct dhcp_snp_msg *m, const struct net_device *dev,
                         const u8 *src_mac)
{
	if (!dev)
		return;
	// An acknowledgement refreshes the server's record: its age, and the
	// address and mask when they changed.
	dhcp_snp_server_learn(
	    m, dev, src_mac, DHCP_SNP_CMD_SERVER_ACK,
	    [](struct dhcp_snp_server_node *node, struct dhcp_snp_server_node *old) {
		    if (!old) {
			    if (!dhcp_snp_server_room(&node->rec))
				    return 0;
			    list_add(&node->list, &dhcp_snp_server);
			    return 1;
		    }
		    dhcp_snp_server_refresh(&old->rec, &node->rec);
		    kfree(node);
		    return 1;
	    });
}

void dhcp_snp_server_timer_handler(struct timer_list *timer)
{
	struct dhcp_snp_server_node *node, *next;
	u32 now = jiffies;

	(void)timer;
	spin_lock_bh(&server_list_lock);
	list_for_each_entry_safe(node, next, &dhcp_snp_server, list) {
		u32 age = node->rec.age + 1;
		node->rec.age = age;
		if (age >= DHCP_SNP_SERVER_AGE_MAX) {
			list_del(&node->list);
			kfree(node);
		}
	}
	spin_unlock_bh(&server_list_lock);

	if (dhcp_snp_server_timer)
		mod_timer(dhcp_snp_server_timer, now + DHCP_SNP_SERVER_TIMER_TICKS);
}
