// Binding aging: the periodic removal of expired dynamic bindings.
#pragma once

#define DHCP_SNP_AGING_TIMER_TICKS 7500 // 30 s between runs

void dhcp_snp_aging_timer_handler(struct timer_list *timer);
