// Drop reports on the drops group, limited in rate, and the drop counters
// command.
//
// The packet path reaches this only for a dropped frame. It keeps the
// offender and, while somebody listens to the group, decides whether to
// report it under drop_report_lock, which it only tries to take; it builds
// and broadcasts the report after letting the lock go, as the events are
// sent: atomic allocation, no sleeping.
#include "netlink/dhcp_snp_drop_reports.h"

#include <cstring>

#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_drops.h"
#include "intf/dhcp_snp_intf.h"
#include "netlink/dhcp_snp_netlink.h"

spinlock_t drop_report_lock;
unsigned long dhcp_snp_events_lost;
u32 dhcp_snp_offenders_watched_until;

// Guarded by drop_report_lock.
static struct dhcp_snp_drop_offender dhcp_snp_offenders[DHCP_SNP_DROP_OFFENDERS];
static u32 dhcp_snp_report_second; // first tick of the second being counted
static u32 dhcp_snp_report_sent;   // reports sent in that second
static u32 dhcp_snp_report_held;   // held back since the last report sent

// Totals, atomically incremented; read without a lock.
static unsigned long dhcp_snp_reports_sent;
static unsigned long dhcp_snp_reports_held_back;
static unsigned long dhcp_snp_reports_lost;

// Every user may read the counters: they tell what the drop reports and the
// table listing already tell.
struct genl_ops dhcp_snp_genl_counters_ops = {
    .cmd = DHCP_SNP_CMD_DROP_COUNTERS,
    .internal_flags = 0,
    .flags = 0,
    .policy = nullptr,
    .doit = dhcp_snp_genl_drop_counters,
    .dumpit = nullptr,
    .done = nullptr,
    .ops_list = {},
};

void dhcp_snp_drop_reports_init(void)
{
	spin_lock_init(&drop_report_lock);
	std::memset(dhcp_snp_offenders, 0, sizeof(dhcp_snp_offenders));
	dhcp_snp_report_second = jiffies;
	dhcp_snp_report_sent = 0;
	dhcp_snp_report_held = 0;
	dhcp_snp_reports_sent = 0;
	dhcp_snp_reports_held_back = 0;
	dhcp_snp_reports_lost = 0;
	dhcp_snp_events_lost = 0;
	dhcp_snp_offenders_watched_until = 0;
}

static inline void dhcp_snp_total_inc(unsigned long *total)
{
	__atomic_fetch_add(total, 1UL, __ATOMIC_RELAXED);
}

static inline unsigned long dhcp_snp_total(const unsigned long *total)
{
	return __atomic_load_n(total, __ATOMIC_RELAXED);
}

static unsigned int dhcp_snp_offender_hash(const u8 *mac, int reason)
{
	unsigned int h = static_cast<unsigned int>(reason) * 0x9e3779b1u;
	int i;

	for (i = 0; i < ETH_ALEN; i++)
		h = (h ^ mac[i]) * 0x01000193u;
	return h;
}

// The slot of the offender, taken when it is new (a free one of its probe
// run, else the one reported longest ago). Caller holds drop_report_lock.
static struct dhcp_snp_drop_offender *dhcp_snp_offender(const u8 *mac, int reason, u32 now)
{
	unsigned int start = dhcp_snp_offender_hash(mac, reason);
	struct dhcp_snp_drop_offender *victim = nullptr;
	unsigned int i;

	for (i = 0; i < DHCP_SNP_DROP_PROBE; i++) {
		struct dhcp_snp_drop_offender *o =
		    &dhcp_snp_offenders[(start + i) % DHCP_SNP_DROP_OFFENDERS];

		if (o->used && o->reason == reason && ether_addr_equal(o->mac, mac))
			return o;
		if (!o->used) {
			if (!victim || victim->used)
				victim = o;
		} else if (!victim || (victim->used && time_before(o->last, victim->last))) {
			victim = o;
		}
	}
	std::memcpy(victim->mac, mac, ETH_ALEN);
	victim->reason = static_cast<u8>(reason);
	victim->used = 1;
	victim->last = now - DHCP_SNP_DROP_REPORT_GAP; // due at once
	victim->drops = 0;
	victim->ifindex = 0;
	victim->seen = 0;
	return victim;
}

// The drop of o's sender on dev from ip at now, kept for the counters
// command. Caller holds drop_report_lock.
static void dhcp_snp_offender_seen(struct dhcp_snp_drop_offender *o, const struct net_device *dev,
                                   __be32 ip, u32 now)
{
	if (o->seen == 0)
		o->first_seen = now;
	o->seen++;
	o->last_seen = now;
	o->ip = ip;
	if (o->ifindex != dev->ifindex) {
		o->ifindex = dev->ifindex;
		strscpy_pad(o->port, dev->name, IFNAMSIZ);
	}
}

// Under drop_report_lock: 1 with rep filled when the drop of offender o is
// to be reported now, 0 when it is counted into a later report.
static int dhcp_snp_report_due(struct dhcp_snp_drop_offender *o, u32 now,
                               struct dhcp_snp_drop_report *rep)
{
	o->drops++;
	if (time_before(now, o->last + DHCP_SNP_DROP_REPORT_GAP))
		return 0;
	if (!time_before(now, dhcp_snp_report_second + HZ)) {
		dhcp_snp_report_second = now;
		dhcp_snp_report_sent = 0;
	}
	if (dhcp_snp_report_sent >= DHCP_SNP_DROP_REPORTS_PER_SEC) {
		dhcp_snp_report_held++;
		dhcp_snp_total_inc(&dhcp_snp_reports_held_back);
		return 0;
	}
	dhcp_snp_report_sent++;
	std::memset(rep, 0, sizeof(*rep));
	rep->drops = o->drops;
	rep->held_back = dhcp_snp_report_held;
	o->last = now;
	o->drops = 0;
	dhcp_snp_report_held = 0;
	return 1;
}

// Broadcast rep as one message to the drops group: 0, or -1 when no message
// could be built.
static int dhcp_snp_send_report(const struct dhcp_snp_drop_report *rep)
{
	struct sk_buff *skb;
	void *hdr;

	skb = alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(sizeof(*rep))), GFP_ATOMIC);
	if (!skb)
		return -1;
	hdr = genlmsg_put(skb, 0, 0, &dhcp_snp_genl_family, 0, DHCP_SNP_CMD_DROP_REPORT);
	if (!hdr || nla_put(skb, DHCP_SNP_ATTR_DROP_REPORT, sizeof(*rep), rep) != 0) {
		kfree_skb(skb);
		return -1;
	}
	genlmsg_end(skb, hdr);
	skb->dst_group = DHCP_SNP_DROPS_GROUP;
	netlink_broadcast(init_net.genl_sock, skb, 0, DHCP_SNP_DROPS_GROUP, 0);
	return 0;
}

void dhcp_snp_drop_report(const struct net_device *dev, int reason, const u8 *mac, __be32 ip)
{
	struct dhcp_snp_drop_report rep;
	struct dhcp_snp_drop_offender *o;
	u32 now = jiffies;
	int wanted = dhcp_snp_drop_reports_wanted();
	int due = 0;

	if (!spin_trylock_bh(&drop_report_lock)) {
		if (wanted)
			dhcp_snp_total_inc(&dhcp_snp_reports_held_back);
		return;
	}
	o = dhcp_snp_offender(mac, reason, now);
	dhcp_snp_offender_seen(o, dev, ip, now);
	if (wanted)
		due = dhcp_snp_report_due(o, now, &rep);
	spin_unlock_bh(&drop_report_lock);
	if (!due)
		return;

	std::memcpy(rep.mac, mac, ETH_ALEN);
	rep.reason = static_cast<u8>(reason);
	rep.ip = ip;
	rep.ifindex = static_cast<u32>(dev->ifindex);
	strscpy_pad(rep.port, dev->name, IFNAMSIZ);
	dhcp_snp_get_br_name_by_ifindex(dev->ifindex, rep.bridge);
	rep.bridge[IFNAMSIZ - 1] = 0;
	rep.tick = now;
	if (dhcp_snp_send_report(&rep) != 0)
		dhcp_snp_total_inc(&dhcp_snp_reports_lost);
	else
		dhcp_snp_total_inc(&dhcp_snp_reports_sent);
}

// --- the counters command ---

// Counters of one port into a zeroed rec.
static void dhcp_snp_port_rec(struct dhcp_snp_drop_port_rec *rec, const unsigned long *drops)
{
	int r;

	for (r = 0; r < DHCP_SNP_DROP_REASONS; r++)
		rec->drops[r] = __atomic_load_n(&drops[r], __ATOMIC_RELAXED);
}

static int dhcp_snp_port_counted(const struct dhcp_snp_drop_port *p)
{
	return __atomic_load_n(&p->ready, __ATOMIC_ACQUIRE);
}

static int dhcp_snp_other_counted(void)
{
	int r;

	for (r = 0; r < DHCP_SNP_DROP_REASONS; r++)
		if (__atomic_load_n(&dhcp_snp_drop_other[r], __ATOMIC_RELAXED))
			return 1;
	return 0;
}

// Put the records of the first n ports counted; the number put, or -1 when
// the buffer had no room.
static int dhcp_snp_put_ports(struct sk_buff *skb, unsigned int n)
{
	struct dhcp_snp_drop_port_rec rec;
	unsigned int put = 0, i;

	for (i = 0; i < DHCP_SNP_DROP_PORTS && put < n; i++) {
		const struct dhcp_snp_drop_port *p = &dhcp_snp_drop_ports[i];

		if (!dhcp_snp_port_counted(p))
			continue;
		std::memset(&rec, 0, sizeof(rec));
		rec.ifindex = static_cast<u32>(p->ifindex);
		std::memcpy(rec.port, p->name, IFNAMSIZ);
		dhcp_snp_port_rec(&rec, p->drops);
		if (nla_put(skb, DHCP_SNP_ATTR_DROP_PORT, sizeof(rec), &rec) != 0)
			return -1;
		put++;
	}
	if (put < n && dhcp_snp_other_counted()) {
		std::memset(&rec, 0, sizeof(rec));
		dhcp_snp_port_rec(&rec, dhcp_snp_drop_other);
		if (nla_put(skb, DHCP_SNP_ATTR_DROP_PORT, sizeof(rec), &rec) != 0)
			return -1;
		put++;
	}
	return static_cast<int>(put);
}

// The record of offender o.
static void dhcp_snp_offender_rec(const struct dhcp_snp_drop_offender *o,
                                  struct dhcp_snp_drop_offender_rec *rec)
{
	std::memset(rec, 0, sizeof(*rec));
	std::memcpy(rec->mac, o->mac, ETH_ALEN);
	rec->reason = o->reason;
	rec->ip = o->ip;
	rec->ifindex = static_cast<u32>(o->ifindex);
	std::memcpy(rec->port, o->port, IFNAMSIZ);
	dhcp_snp_get_br_name_by_ifindex(o->ifindex, rec->bridge);
	rec->bridge[IFNAMSIZ - 1] = 0;
	rec->first_seen = o->first_seen;
	rec->last_seen = o->last_seen;
	rec->drops = o->seen;
}

// The clock, then every offender of the table copied into copy: 0, or -1
// when the buffer had no room. The table is copied in one go under the
// lock: while a reader holds it the packet path holds its reports back, so
// a user asking again and again takes it once per request, for a copy and
// nothing else; the bridges are looked up after, under the interface
// table's lock alone.
static int dhcp_snp_put_offenders(struct sk_buff *skb, struct dhcp_snp_drop_offender *copy)
{
	struct dhcp_snp_drop_offender_rec rec;
	struct dhcp_snp_drop_clock clock;
	unsigned int i;

	spin_lock_bh(&drop_report_lock);
	std::memcpy(copy, dhcp_snp_offenders, sizeof(dhcp_snp_offenders));
	spin_unlock_bh(&drop_report_lock);
	clock.tick = static_cast<u32>(jiffies);
	clock.hz = HZ;
	if (nla_put(skb, DHCP_SNP_ATTR_DROP_CLOCK, sizeof(clock), &clock) != 0)
		return -1;
	for (i = 0; i < DHCP_SNP_DROP_OFFENDERS; i++) {
		if (!copy[i].used || copy[i].seen == 0)
			continue;
		dhcp_snp_offender_rec(&copy[i], &rec);
		if (nla_put(skb, DHCP_SNP_ATTR_DROP_OFFENDER, sizeof(rec), &rec) != 0)
			return -1;
	}
	return 0;
}

// A reader of the counters: the offenders are kept from now on for
// DHCP_SNP_OFFENDERS_WATCH_SECS.
static void dhcp_snp_offenders_watch(void)
{
	u32 until = jiffies + DHCP_SNP_OFFENDERS_WATCH_SECS * HZ;

	__atomic_store_n(&dhcp_snp_offenders_watched_until, until ? until : 1, __ATOMIC_RELAXED);
}

int dhcp_snp_genl_drop_counters(struct sk_buff *req, struct genl_info *info)
{
	struct dhcp_snp_drop_offender *copy;
	struct dhcp_snp_drop_totals totals;
	struct sk_buff *skb;
	unsigned int n = 0, i, size;
	void *hdr;

	(void)req;
	dhcp_snp_offenders_watch();
	for (i = 0; i < DHCP_SNP_DROP_PORTS; i++)
		n += static_cast<unsigned int>(dhcp_snp_port_counted(&dhcp_snp_drop_ports[i]));
	n += static_cast<unsigned int>(dhcp_snp_other_counted());

	std::memset(&totals, 0, sizeof(totals));
	totals.reports_sent = dhcp_snp_total(&dhcp_snp_reports_sent);
	totals.reports_held_back = dhcp_snp_total(&dhcp_snp_reports_held_back);
	totals.reports_lost = dhcp_snp_total(&dhcp_snp_reports_lost);
	totals.events_lost = dhcp_snp_total(&dhcp_snp_events_lost);
	// A port once counted stays counted until the module is loaded again,
	// so exactly n records follow.
	totals.ports = n;

	size = GENL_HDRLEN + nla_total_size(sizeof(totals)) +
	       n * nla_total_size(sizeof(struct dhcp_snp_drop_port_rec)) +
	       nla_total_size(sizeof(struct dhcp_snp_drop_clock)) +
	       DHCP_SNP_DROP_OFFENDERS * nla_total_size(sizeof(struct dhcp_snp_drop_offender_rec));
	copy = static_cast<struct dhcp_snp_drop_offender *>(
	    kmalloc(sizeof(dhcp_snp_offenders), GFP_KERNEL));
	if (!copy)
		return 0;
	skb = alloc_skb(nlmsg_total_size(size), GFP_KERNEL);
	if (!skb)
		goto out;
	hdr = genlmsg_put(skb, 0, 0, &dhcp_snp_genl_family, 0, DHCP_SNP_CMD_DROP_COUNTERS);
	if (!hdr)
		goto fail;
	if (nla_put(skb, DHCP_SNP_ATTR_DROP_TOTALS, sizeof(totals), &totals) != 0)
		goto fail;
	if (dhcp_snp_put_ports(skb, n) < 0 || dhcp_snp_put_offenders(skb, copy) < 0)
		goto fail;
	genlmsg_end(skb, hdr);
	netlink_unicast(init_net.genl_sock, skb, info->snd_portid, 1);
	goto out;

fail:
	kfree_skb(skb);
out:
	kfree(copy);
	return 0;
}
