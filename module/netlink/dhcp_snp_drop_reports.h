// Drop reports on the family's drops group, limited in rate, and the command
// that reads the drop counters.
//
// A report names one offender: the sender's MAC and IPv4 address, the port
// and its bridge, the reason and the tick. Each offender (MAC and reason) is
// reported at most once every DHCP_SNP_DROP_REPORT_GAP ticks, its drops in
// between counted into its next report, and all offenders together at most
// DHCP_SNP_DROP_REPORTS_PER_SEC times a second; what that holds back is
// carried in the next report sent. The offenders live in a fixed table
// (oldest of a full probe run replaced), so a flood of forged MACs costs
// no memory. The packet path never waits for the table's lock: when another
// processor holds it the report is held back (and the drop is not kept in
// the offender's counts).
//
// The table keeps the offenders while somebody watches: a listener on the
// drops group, or a reader of the counters within the last
// DHCP_SNP_OFFENDERS_WATCH_SECS (the status page, dhcp-snp-ctl status). It
// keeps each one's last sender address and port, its count and when it was
// seen, and the counters command lists them with the recent rogue servers.
// Nobody watching, a drop costs its count alone: keeping an offender reads
// the frame again and takes the table's lock.
#pragma once

#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h"

#define DHCP_SNP_DROP_REPORT_GAP (DHCP_SNP_DROP_REPORT_GAP_SECS * HZ)
#define DHCP_SNP_DROP_OFFENDERS 128 // slots of the offender table
#define DHCP_SNP_DROP_PROBE 8       // slots looked at for one offender

struct dhcp_snp_drop_offender {
	u8 mac[ETH_ALEN]; // sender MAC
	u8 reason;        // DHCP_SNP_DROP_*
	u8 used;          // 1 while it holds an offender
	u32 last;         // tick of its last report (or when it became due)
	u32 drops;        // drops since then
	__be32 ip;        // sender address of its last drop
	int ifindex;      // port of its last drop
	char port[IFNAMSIZ];
	u32 first_seen; // tick of its first drop in this slot
	u32 last_seen;  // tick of its last drop
	u64 seen;       // drops since first_seen
};

extern spinlock_t drop_report_lock;
extern struct genl_ops dhcp_snp_genl_counters_ops;
// Events that could not be built (no memory): counted by the event sender.
extern unsigned long dhcp_snp_events_lost;

#define DHCP_SNP_OFFENDERS_WATCH_SECS 600 // how long a reader of the counters watches

// The tick until which a reader of the counters watches; 0 before the first.
extern u32 dhcp_snp_offenders_watched_until;

// Clear the table and totals; start-up, before the hook is registered.
void dhcp_snp_drop_reports_init(void);
// 1 when somebody listens to the drops group; inline in the drop branch. As
// for events, the platform's socket says whether anything can be sent: the
// family's registration flag is the start-up's, not the packet path's.
static inline int dhcp_snp_drop_reports_wanted(void)
{
	return netlink_has_listeners(init_net.genl_sock, DHCP_SNP_DROPS_GROUP);
}
// 1 while the offenders are to be kept (see above); inline in the drop
// branch: one load and a compare, then the listener check.
static inline int dhcp_snp_offenders_wanted(void)
{
	u32 until = __atomic_load_n(&dhcp_snp_offenders_watched_until, __ATOMIC_RELAXED);

	if (until != 0 && time_before(jiffies, until))
		return 1;
	return dhcp_snp_drop_reports_wanted();
}
// One drop of reason on dev by the sender mac / ip (network order): kept in
// the offender's slot and, while somebody listens, reported now, counted
// into the offender's next report, or held back.
void dhcp_snp_drop_report(const struct net_device *dev, int reason, const u8 *mac, __be32 ip);
// The request handler of DHCP_SNP_CMD_DROP_COUNTERS: one reply with the
// totals, every port's counters, the clock and every offender kept; always 0.
int dhcp_snp_genl_drop_counters(struct sk_buff *skb, struct genl_info *info);
