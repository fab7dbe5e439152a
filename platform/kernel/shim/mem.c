// SPDX-License-Identifier: GPL-2.0
/* kmalloc, slab caches and user copies, each live allocation counted. */
#include <linux/fs.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "shim.h"

// Serves the module's allocation and user-copy calls with the kernel's own. Successful allocations
// raise kshim_live and frees lower it, so main.c can warn of a leak after unload or a failed
// start. An armed test fault returns NULL before the kernel is asked.
static gfp_t kshim_gfp(unsigned int flags)
{
	gfp_t gfp = (flags & KSHIM_GFP_SLEEP) ? GFP_KERNEL : GFP_ATOMIC;

	if (flags & KSHIM_GFP_ZERO)
		gfp |= __GFP_ZERO;
	if (flags & KSHIM_GFP_NOWARN)
		gfp |= __GFP_NOWARN;
	return gfp;
}

/* p counted as live when it is an allocation. */
static void *kshim_counted(void *p)
{
	if (p)
		atomic_long_inc(&kshim_live);
	return p;
}

void *kshim_kmalloc(unsigned long size, unsigned int flags)
{
	if (kshim_fault(KSHIM_FAULT_ALLOC))
		return NULL;
	return kshim_counted(kmalloc(size, kshim_gfp(flags)));
}

void *kshim_krealloc(const void *p, unsigned long size, unsigned int flags)
{
	void *q;

	if (kshim_fault(KSHIM_FAULT_ALLOC))
		return NULL;
	q = krealloc(p, size, kshim_gfp(flags));
	// Only a NULL p makes a new allocation; a resized block was counted when first made. On
	// failure the old block stays valid, counted and the caller's.
	if (q && !p)
		atomic_long_inc(&kshim_live);
	return q;
}

void kshim_kfree(const void *p)
{
	// NULL was never counted, so lowering the count for it would hide a leak.
	if (!p)
		return;
	atomic_long_dec(&kshim_live);
	kfree(p);
}

void *kshim_cache_create(const char *name, unsigned long size, unsigned long align,
                         void (*ctor)(void *))
{
	if (kshim_fault(KSHIM_FAULT_CACHE))
		return NULL;
	// The cache itself is not counted, only its objects.
	return kmem_cache_create(name, size, align, 0, ctor);
}

void *kshim_cache_alloc(void *cache, unsigned int flags)
{
	if (kshim_fault(KSHIM_FAULT_ALLOC))
		return NULL;
	return kshim_counted(kmem_cache_alloc(cache, kshim_gfp(flags)));
}

void kshim_cache_free(void *cache, void *obj)
{
	if (!obj)
		return;
	atomic_long_dec(&kshim_live);
	kmem_cache_free(cache, obj);
}

void kshim_cache_destroy(void *cache)
{
	kmem_cache_destroy(cache);
}

int kshim_access_ok(const void *addr, unsigned long n)
{
	// Checks the address range only; a later copy can still fault.
	return access_ok((const void __user *)addr, n);
}

unsigned long kshim_copy_from_user(void *to, const void *from, unsigned long n)
{
	return copy_from_user(to, (const void __user *)from, n);
}

unsigned long kshim_copy_to_user(void *to, const void *from, unsigned long n)
{
	return copy_to_user((void __user *)to, from, n);
}

long kshim_simple_read_from_buffer(void *to, unsigned long count, long long *ppos, const void *from,
                                   unsigned long available)
{
	// With available 10, *ppos 8 and count 5, this copies 2 bytes and moves *ppos to 10; the next
	// call returns 0.
	return simple_read_from_buffer((void __user *)to, count, ppos, from, available);
}

long kshim_simple_write_to_buffer(void *to, unsigned long available, long long *ppos,
                                  const void *from, unsigned long count)
{
	// Bytes land at to + *ppos, and no NUL is added.
	return simple_write_to_buffer(to, available, ppos, (const void __user *)from, count);
}
