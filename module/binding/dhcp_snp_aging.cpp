// Binding aging: every 30 s the timer removes the dynamic bindings whose
// expiry has passed and announces each removal.
#include "binding/dhcp_snp_aging.h"

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "procfs/dhcp_snp_switch_files.h"

void dhcp_snp_aging_timer_handler(struct timer_list *timer)
{
	struct dhcp_snp_entry *entry, *next;
	u32 now = jiffies;
	int i;

	(void)timer;
	spin_lock_bh(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry_safe(entry, next, &dhcp_snp_hash[i], list) {
			if (entry->type == DHCP_SNP_TYPE_STATIC)
				continue;
			// Due at now is not expired yet: removed by the next run.
			if (!time_before(entry->expires, now))
				continue;
			__dhcp_snp_anti_attack_remove(entry);
		}
	}
	spin_unlock_bh(&hash_lock);

	// Every 30 s: the end of the escape time is latched long before the tick
	// comparison could turn back.
	(void)dhcp_snp_in_escape();
	if (dhcp_snp_aging_timer)
		mod_timer(dhcp_snp_aging_timer, now + DHCP_SNP_AGING_TIMER_TICKS);
}
