// SPDX-License-Identifier: GPL-2.0
/* Spinlocks, mutexes and timers for the module's opaque storage. */
#include <linux/build_bug.h>
#include <linux/jiffies.h>
#include <linux/lockdep.h>
#include <linux/mutex.h>
#include <linux/preempt.h>
#include <linux/printk.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>
#include <linux/spinlock.h>
#include <linux/stddef.h>
#include <linux/timer.h>

#include "kernel_sizes.h"
#include "shim.h"

/* The storage the C++ side reserves is the kernel's own size and alignment. */
static_assert(sizeof(spinlock_t) == DHCP_SNP_K_SPINLOCK_SIZE);
static_assert(__alignof__(spinlock_t) == DHCP_SNP_K_SPINLOCK_ALIGN);
static_assert(sizeof(struct mutex) == DHCP_SNP_K_MUTEX_SIZE);
static_assert(__alignof__(struct mutex) == DHCP_SNP_K_MUTEX_ALIGN);
static_assert(sizeof(struct timer_list) == DHCP_SNP_K_TIMER_SIZE);
static_assert(__alignof__(struct timer_list) == DHCP_SNP_K_TIMER_ALIGN);
static_assert(offsetof(struct timer_list, expires) == DHCP_SNP_K_TIMER_EXPIRES);
static_assert(sizeof(((struct timer_list *)0)->expires) == sizeof(unsigned long));

/*
 * Lockdep tells locks apart by the key their initialisation passes, and
 * spin_lock_init() has one key per call site: here, one for every lock of
 * the module, so that taking one lock while holding another looked like
 * recursion on one lock. Each initialisation takes a key of its own from
 * this pool instead (the module has fewer locks; the pool lives in the
 * module's memory, which lockdep forgets at unload) and the module's name
 * for the lock.
 */
#ifdef CONFIG_DEBUG_SPINLOCK
#define KSHIM_SPIN_KEYS 16
static struct lock_class_key kshim_spin_keys[KSHIM_SPIN_KEYS];
static atomic_t kshim_spin_next = ATOMIC_INIT(0);
#endif

/*
 * Mutexes likewise: the enable switch's mutex is held while the hook table's
 * is taken inside, which one shared key would report as recursion.
 */
#define KSHIM_MUTEX_KEYS 8
static struct lock_class_key kshim_mutex_keys[KSHIM_MUTEX_KEYS];
static atomic_t kshim_mutex_next = ATOMIC_INIT(0);

/*
 * The next key of a pool of @size. Past the pool's end keys are shared,
 * and lockdep may then take two locks for one: say so once, so that a
 * report of recursion is not taken for a fault of the module.
 */
static unsigned int kshim_next_key(atomic_t *next, unsigned int size, const char *pool)
{
	unsigned int i = (unsigned int)atomic_inc_return(next) - 1;

	if (i >= size)
		pr_warn_once("dhcp_snp: more than %u %s locks, lock checking shares their keys\n",
		             size, pool);
	return i % size;
}

void kshim_spin_init(void *lock, const char *name)
{
#ifdef CONFIG_DEBUG_SPINLOCK
	unsigned int i = kshim_next_key(&kshim_spin_next, KSHIM_SPIN_KEYS, "spin");

	__raw_spin_lock_init(spinlock_check((spinlock_t *)lock), name, &kshim_spin_keys[i],
	                     LD_WAIT_CONFIG);
#else
	(void)name;
	spin_lock_init((spinlock_t *)lock);
#endif
}

void kshim_spin_lock_bh(void *lock)
{
	spin_lock_bh((spinlock_t *)lock);
}

void kshim_spin_unlock_bh(void *lock)
{
	spin_unlock_bh((spinlock_t *)lock);
}

int kshim_spin_trylock_bh(void *lock)
{
	return spin_trylock_bh((spinlock_t *)lock);
}

void kshim_spin_assert_held(void *lock)
{
	lockdep_assert_held((spinlock_t *)lock);
}

int kshim_spin_is_held(void *lock)
{
#ifdef CONFIG_LOCKDEP
	return lockdep_is_held((spinlock_t *)lock);
#else
	return 1;
#endif
}

void kshim_mutex_init(void *lock, const char *name)
{
	unsigned int i = kshim_next_key(&kshim_mutex_next, KSHIM_MUTEX_KEYS, "mutex");

	__mutex_init((struct mutex *)lock, name, &kshim_mutex_keys[i]);
}

void kshim_mutex_lock(void *lock)
{
	mutex_lock((struct mutex *)lock);
}

void kshim_mutex_unlock(void *lock)
{
	mutex_unlock((struct mutex *)lock);
}

int kshim_mutex_trylock(void *lock)
{
	return mutex_trylock((struct mutex *)lock);
}

int kshim_mutex_is_locked(void *lock)
{
	return mutex_is_locked((struct mutex *)lock);
}

void kshim_mutex_assert_held(void *lock)
{
	lockdep_assert_held((struct mutex *)lock);
}

int kshim_mutex_is_held(void *lock)
{
#ifdef CONFIG_LOCKDEP
	return lockdep_is_held((struct mutex *)lock);
#else
	return 1;
#endif
}

void kshim_relax(void)
{
	if (preemptible())
		cond_resched();
	else
		cpu_relax();
}

void kshim_timer_setup(void *timer, void (*fn)(void *timer), unsigned int flags)
{
	/*
	 * The handler takes the timer's address as the kernel's does; only the
	 * pointer's declared type differs between the two sides.
	 */
	timer_setup((struct timer_list *)timer, (void (*)(struct timer_list *))(void *)fn, flags);
}

/*
 * The module's ticks are the low 32 bits of jiffies; the kernel's are 64
 * bits wide (and start near a 32-bit wrap). Place the expiry by its signed
 * distance from now, as the module compares ticks.
 */
static unsigned long kshim_expiry(unsigned int expires)
{
	unsigned long now = jiffies;

	return now + (long)(s32)(expires - (u32)now);
}

void kshim_add_timer(void *timer)
{
	struct timer_list *t = timer;

	t->expires = kshim_expiry((u32)t->expires);
	add_timer(t);
}

int kshim_mod_timer(void *timer, unsigned int expires)
{
	return mod_timer((struct timer_list *)timer, kshim_expiry(expires));
}

int kshim_del_timer(void *timer)
{
	return del_timer((struct timer_list *)timer);
}

int kshim_del_timer_sync(void *timer)
{
	return del_timer_sync((struct timer_list *)timer);
}

/*
 * The module's rcu_head is two words, a link and the callback, as the
 * kernel's callback_head: call_rcu queues it in place.
 */
static_assert(sizeof(struct rcu_head) == 2 * sizeof(void *));
static_assert(offsetof(struct rcu_head, func) == sizeof(void *));

void kshim_rcu_read_lock(void)
{
	rcu_read_lock();
}

void kshim_rcu_read_unlock(void)
{
	rcu_read_unlock();
}

void kshim_rcu_read_lock_bh(void)
{
	rcu_read_lock_bh();
}

void kshim_rcu_read_unlock_bh(void)
{
	rcu_read_unlock_bh();
}

int kshim_rcu_read_lock_held(void)
{
	return rcu_read_lock_held();
}

void kshim_rcu_protected_suspicious(const char *file, int line)
{
#ifdef CONFIG_PROVE_RCU
	if (debug_lockdep_rcu_enabled())
		lockdep_rcu_suspicious(file, line, "suspicious rcu_dereference_protected() usage");
#else
	(void)file;
	(void)line;
#endif
}

void kshim_synchronize_rcu(void)
{
	synchronize_rcu();
}

void kshim_call_rcu(void *head, void (*func)(void *head))
{
	/*
	 * The callback takes the head's address as the kernel's does; only the
	 * pointer's declared type differs between the two sides.
	 */
	call_rcu((struct rcu_head *)head, (rcu_callback_t)(void *)func);
}

void kshim_rcu_barrier(void)
{
	rcu_barrier();
}
