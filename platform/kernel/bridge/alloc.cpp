// The general allocator and slab caches on the kernel's kmalloc and
// kmem_cache (the shim counts what is live, and can fail one on request).
#include "bridge.h"

unsigned int kbridge::gfp(gfp_t flags)
{
	unsigned int k = 0;

	// Only requests that name every sleeping bit may sleep: GFP_ATOMIC and
	// the broadcast's 0 never do.
	if ((flags & GFP_KERNEL) == GFP_KERNEL)
		k |= KSHIM_GFP_SLEEP;
	if (flags & __GFP_ZERO)
		k |= KSHIM_GFP_ZERO;
	if (flags & __GFP_NOWARN)
		k |= KSHIM_GFP_NOWARN;
	return k;
}

void *__kmalloc(size_t size, gfp_t flags)
{
	return kshim_kmalloc(size, kbridge::gfp(flags));
}

void *kmalloc(size_t size, gfp_t flags)
{
	return kshim_kmalloc(size, kbridge::gfp(flags));
}

void *kzalloc(size_t size, gfp_t flags)
{
	return kshim_kmalloc(size, kbridge::gfp(flags) | KSHIM_GFP_ZERO);
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	return kshim_krealloc(p, new_size, kbridge::gfp(flags));
}

void kfree(const void *p)
{
	kshim_kfree(p);
}

struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                     unsigned long flags, void (*ctor)(void *))
{
	(void)flags; // the module asks for none
	return static_cast<struct kmem_cache *>(kshim_cache_create(name, size, align, ctor));
}

void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags)
{
	return kshim_cache_alloc(cache, kbridge::gfp(flags));
}

void kmem_cache_free(struct kmem_cache *cache, void *obj)
{
	kshim_cache_free(cache, obj);
}

void kmem_cache_destroy(struct kmem_cache *cache)
{
	if (cache)
		kshim_cache_destroy(cache);
}
