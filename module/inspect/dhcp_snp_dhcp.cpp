// DHCP message handling: one walk over the options of a message, collecting
// what it tells about the client in a key and acting on the message type.
//
// The message length is the UDP length field less the UDP header, bounded by
// the bytes the frame holds; the walk and server learning read the message
// only through dhcp_snp_msg_read, never at or beyond that length.
#include "inspect/dhcp_snp_dhcp.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_hook.h"
#include "inspect/dhcp_snp_server.h"
#include "trust/dhcp_snp_trust.h"

#define DHCP_SNP_OPT_HOST_NAME 12
#define DHCP_SNP_OPT_LEASE 51
#define DHCP_SNP_OPT_MSG_TYPE 53
#define DHCP_SNP_OPT_PARAMS 55
#define DHCP_SNP_OPT_T1 58
#define DHCP_SNP_OPT_VENDOR 60
#define DHCP_SNP_OPT_CLIENT_ID 61

#define DHCPDISCOVER 1
#define DHCPOFFER 2
#define DHCPREQUEST 3
#define DHCPACK 5
#define DHCPRELEASE 7

#define DHCP_SNP_HOST_NAME_MAX (DHCP_SNP_HOST_NAME_LEN - 1) // 64 characters
#define DHCP_SNP_PARAM_MAX (DHCP_SNP_PARAM_LIST_LEN - 1)    // 31 codes
#define DHCP_SNP_VENDER_MAX (DHCP_SNP_VENDER_ID_LEN - 1)    // 31 characters
#define DHCP_SNP_TICKS_MAX 0x7FFFFFFFu // longest offset the signed tick compare allows

// What one message has taught so far; lives only while it is handled.
struct dhcp_snp_walk {
	struct dhcp_snp_entry key;    // the client's key, zero-filled at the start
	struct dhcp_snp_msg m;        // the DHCP message
	const struct net_device *dev; // port on which the frame entered
	const u8 *src_mac;            // Ethernet source of the frame
	u32 now;                      // tick read once at the start
	int discover;                 // option 53 said DHCPDISCOVER
	int request;                  // option 53 said DHCPREQUEST
	int ack;                      // option 53 said DHCPACK
	int typed;                    // option 53 was met: later ones do not count
	int reply;                    // the message is a BOOTREPLY
};

// How the handling of a message goes on after one option.
enum dhcp_snp_walk_step {
	DHCP_SNP_WALK_ON,   // with the next option
	DHCP_SNP_WALK_DONE, // processing ends here
};

u32 dhcp_snp_secs_to_ticks(u32 secs)
{
	u64 ticks = static_cast<u64>(secs) * HZ;

	return ticks > DHCP_SNP_TICKS_MAX ? DHCP_SNP_TICKS_MAX : static_cast<u32>(ticks);
}

// Control characters of a client's text become '?', so that a stored text
// can neither break a listing row nor reach a terminal as an escape. The text
// ends at its first NUL, as before.
static void dhcp_snp_walk_clean(char *text, unsigned int n)
{
	for (unsigned int i = 0; i < n && text[i] != '\0'; i++) {
		u8 c = static_cast<u8>(text[i]);
		if (c < 0x20 || c == 0x7f)
			text[i] = '?';
	}
}

// The client fields of the key, as DISCOVER, REQUEST and ACK set them.
static void dhcp_snp_walk_client(struct dhcp_snp_walk *w, const u8 *mac, u32 ip, u32 expires)
{
	std::memcpy(w->key.mac, mac, ETH_ALEN);
	w->key.ip = ip;
	w->key.ifindex = static_cast<u32>(w->dev->ifindex);
	std::memcpy(w->key.dev_name, w->dev->name, IFNAMSIZ);
	w->key.type = DHCP_SNP_TYPE_DYNAMIC;
	w->key.expires = expires;
}

// Client identifier bytes as "xx:xx:...", as many as fit the field with its NUL.
static void dhcp_snp_walk_uid(char *uid, const u8 *data, unsigned int n)
{
	static const char hex[] = "0123456789abcdef";
	unsigned int pos = 0;

	std::memset(uid, 0, DHCP_SNP_UID_LEN);
	for (unsigned int i = 0; i < n; i++) {
		unsigned int need = (i ? 1 : 0) + 2;
		if (pos + need >= DHCP_SNP_UID_LEN)
			break;
		if (i)
			uid[pos++] = ':';
		uid[pos++] = hex[data[i] >> 4];
		uid[pos++] = hex[data[i] & 15];
	}
}

// An ACK enters on the server's port. A client that has a binding keeps the
// port it was learned on, where its RELEASE is honoured; a new client's
// binding can only take the port the ACK came in on.
static void dhcp_snp_walk_keep_port(struct dhcp_snp_walk *w)
{
	const struct dhcp_snp_entry *found;

	spin_lock_bh(&hash_lock);
	found = dhcp_snp_anti_attack_find(&w->key);
	if (found)
		w->key.ifindex = found->ifindex;
	spin_unlock_bh(&hash_lock);
}

// A RELEASE (its sender as the client, the address it gives up in ciaddr)
// removes the client's binding only on the binding's own port and for the
// bound address: another client cannot end a binding by naming its MAC.
static void dhcp_snp_walk_release(struct dhcp_snp_walk *w)
{
	u32 ciaddr;

	if (dhcp_snp_msg_read(&w->m, DHCP_SNP_CIADDR_OFF, &ciaddr, sizeof(ciaddr)))
		return;
	dhcp_snp_walk_client(w, w->src_mac, ciaddr, 0);
	dhcp_snp_anti_attack_release(&w->key);
}

// Option 53, whose first data byte is the message type; only the first
// option 53 of a message counts, as for the client that reads it.
static enum dhcp_snp_walk_step dhcp_snp_walk_type(struct dhcp_snp_walk *w, u8 type)
{
	u8 chaddr[ETH_ALEN];
	u32 yiaddr;

	if (w->typed)
		return DHCP_SNP_WALK_ON;
	w->typed = 1;
	// The walk has met options behind the cookie, so the fixed header is there.
	if (dhcp_snp_msg_read(&w->m, DHCP_SNP_CHADDR_OFF, chaddr, sizeof(chaddr)) ||
	    dhcp_snp_msg_read(&w->m, DHCP_SNP_YIADDR_OFF, &yiaddr, sizeof(yiaddr)))
		return DHCP_SNP_WALK_DONE;
	switch (type) {
	case DHCPDISCOVER:
	case DHCPREQUEST:
		if (!dhcp_snp_dev_is_wireless(w->dev))
			return DHCP_SNP_WALK_DONE;
		dhcp_snp_walk_client(w, chaddr, 0, w->now + DHCP_SNP_DHCP_PENDING_TICKS);
		if (type == DHCPDISCOVER)
			w->discover = 1;
		else
			w->request = 1;
		return DHCP_SNP_WALK_ON;
	case DHCPOFFER:
		if (w->reply)
			dhcp_snp_server_offer(&w->m, w->dev, w->src_mac);
		return DHCP_SNP_WALK_DONE;
	case DHCPACK:
		// Only a server's reply teaches, and only one the port trusts: an
		// ACK sent to the server port never met the hook's check.
		if (!w->reply || !dhcp_snp_match_trust_server(w->dev->ifindex, w->src_mac))
			return DHCP_SNP_WALK_DONE;
		dhcp_snp_walk_client(w, chaddr, yiaddr, 0);
		dhcp_snp_walk_keep_port(w);
		w->key.acked = 1;
		dhcp_snp_server_ack(&w->m, w->dev, w->src_mac);
		w->ack = 1;
		return DHCP_SNP_WALK_ON;
	case DHCPRELEASE:
		dhcp_snp_walk_release(w);
		return DHCP_SNP_WALK_DONE;
	default:
		return DHCP_SNP_WALK_ON;
	}
}

// The lease (halved) or the renewal time of an ACK sets the expiry and ends
// the processing.
static enum dhcp_snp_walk_step dhcp_snp_walk_expiry(struct dhcp_snp_walk *w, u32 secs)
{
	w->key.expires = w->now + dhcp_snp_secs_to_ticks(secs);
	dhcp_snp_anti_attack_update(&w->key);
	return DHCP_SNP_WALK_DONE;
}

// At most max data bytes of an option, copied into a zeroed field; the
// option's data lies within the message.
static unsigned int dhcp_snp_walk_copy(const struct dhcp_snp_walk *w, const struct dhcp_snp_opt *o,
                                       void *field, unsigned int size, unsigned int max)
{
	unsigned int n = o->len < max ? o->len : max;

	std::memset(field, 0, size);
	if (dhcp_snp_msg_read(&w->m, o->data, field, n))
		return 0;
	return n;
}

// One option of the message.
static enum dhcp_snp_walk_step dhcp_snp_walk_option(struct dhcp_snp_walk *w,
                                                    const struct dhcp_snp_opt *o)
{
	u8 uid_bytes[DHCP_SNP_UID_LEN / 3]; // as many as the text can show
	unsigned int n;
	__be32 secs;
	u8 type;

	switch (o->code) {
	case DHCP_SNP_OPT_HOST_NAME:
		n = dhcp_snp_walk_copy(w, o, w->key.host_name, sizeof(w->key.host_name),
		                       DHCP_SNP_HOST_NAME_MAX);
		dhcp_snp_walk_clean(w->key.host_name, n);
		return DHCP_SNP_WALK_ON;
	case DHCP_SNP_OPT_LEASE:
	case DHCP_SNP_OPT_T1:
		// A time is four bytes; another length is no time at all.
		if (!w->ack || o->len != sizeof(secs) ||
		    dhcp_snp_msg_read(&w->m, o->data, &secs, sizeof(secs)))
			return DHCP_SNP_WALK_ON;
		// The lease is halved: the binding is renewed when the client renews.
		return dhcp_snp_walk_expiry(
		    w, o->code == DHCP_SNP_OPT_LEASE ? be32_to_cpu(secs) >> 1 : be32_to_cpu(secs));
	case DHCP_SNP_OPT_MSG_TYPE:
		if (o->len < 1 || dhcp_snp_msg_read(&w->m, o->data, &type, 1))
			return DHCP_SNP_WALK_ON;
		return dhcp_snp_walk_type(w, type);
	case DHCP_SNP_OPT_PARAMS:
		if (w->discover || w->request)
			dhcp_snp_walk_copy(w, o, w->key.param_list, sizeof(w->key.param_list),
			                   DHCP_SNP_PARAM_MAX);
		return DHCP_SNP_WALK_ON;
	case DHCP_SNP_OPT_VENDOR:
		if (w->request) {
			n = dhcp_snp_walk_copy(w, o, w->key.vender_id, sizeof(w->key.vender_id),
			                       DHCP_SNP_VENDER_MAX);
			dhcp_snp_walk_clean(w->key.vender_id, n);
		}
		return DHCP_SNP_WALK_ON;
	case DHCP_SNP_OPT_CLIENT_ID:
		if ((!w->discover && !w->request) || o->len == 0)
			return DHCP_SNP_WALK_ON;
		n = dhcp_snp_walk_copy(w, o, uid_bytes, sizeof(uid_bytes), sizeof(uid_bytes));
		dhcp_snp_walk_uid(w->key.uid, uid_bytes, n);
		return DHCP_SNP_WALK_ON;
	default:
		return DHCP_SNP_WALK_ON;
	}
}

// End of the options.
static void dhcp_snp_walk_end(struct dhcp_snp_walk *w)
{
	if (w->ack) {
		w->key.expires = w->now + DHCP_SNP_DHCP_ACK_DEFAULT_TICKS;
		dhcp_snp_anti_attack_update(&w->key);
	} else if (w->discover) {
		dhcp_snp_anti_attack_insert(&w->key);
	} else if (w->request) {
		dhcp_snp_anti_attack_update(&w->key);
	}
}

void dhcp_snp_dhcp_rcv(const struct dhcp_snp_frame *f, int udpoff)
{
	struct dhcp_snp_opt_walk options;
	struct dhcp_snp_opt o;
	struct dhcp_snp_walk w;
	struct udphdr udp;
	u32 ulen, avail;
	u8 op;

	if (!f || !f->dev || dhcp_snp_skb_read(f->skb, udpoff, &udp, sizeof(udp)))
		return;
	ulen = be16_to_cpu(udp.len);
	avail = f->skb->len - static_cast<u32>(udpoff) - sizeof(udp);

	std::memset(&w, 0, sizeof(w));
	w.m.skb = f->skb;
	w.m.off = udpoff + static_cast<int>(sizeof(udp));
	w.m.len = ulen < sizeof(udp) ? 0 : ulen - sizeof(udp);
	if (w.m.len > avail)
		w.m.len = avail;
	w.dev = f->dev;
	w.src_mac = f->eth->h_source;
	w.now = jiffies;
	w.reply =
	    dhcp_snp_msg_read(&w.m, DHCP_SNP_BOOTP_OP, &op, 1) == 0 && op == DHCP_SNP_BOOTREPLY;

	dhcp_snp_opt_begin(&options, &w.m);
	while (dhcp_snp_opt_next(&options, &o)) {
		if (dhcp_snp_walk_option(&w, &o) == DHCP_SNP_WALK_DONE)
			return;
	}
	dhcp_snp_walk_end(&w);
}
