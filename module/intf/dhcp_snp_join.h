// Deferred bridge joins, finished by a periodic timer.
#pragma once

#define DHCP_SNP_JOIN_TIMER_TICKS 7500 // 30 s after the end of a run

void dhcp_snp_join_timer_handler(struct timer_list *timer);
