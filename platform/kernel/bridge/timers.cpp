// Kernel timers: the kernel timer inside the module's record runs the
// module's handler with its argument.
#include <cstddef>

#include "bridge.h"

void init_timer(struct timer_list *t)
{
	kshim_timer_init(t->ktimer);
}

void add_timer(struct timer_list *t)
{
	kshim_timer_mod(t->ktimer, static_cast<unsigned int>(t->expires));
}

int mod_timer(struct timer_list *t, unsigned long expires)
{
	t->expires = expires;
	return kshim_timer_mod(t->ktimer, static_cast<unsigned int>(expires));
}

int del_timer(struct timer_list *t)
{
	return kshim_timer_del(t->ktimer);
}

int del_timer_sync(struct timer_list *t)
{
	return kshim_timer_del_sync(t->ktimer);
}

extern "C" void dhcp_snp_kb_timer_fire(void *ktimer)
{
	struct timer_list *t = reinterpret_cast<struct timer_list *>(
	    static_cast<unsigned char *>(ktimer) - offsetof(struct timer_list, ktimer));

	t->function(t->data);
}
