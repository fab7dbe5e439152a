// The general allocator and slab caches.
//
// Every allocation is counted while it is live, and the simulated platform can
// make any single allocation fail; atomic (non-sleeping) and sleeping requests
// are told apart by the flags.
#pragma once

#include "platform/types.h"

#define GFP_ATOMIC 0x20u
#define GFP_KERNEL 0xd0u
#define __GFP_NOWARN 0x200u
#define __GFP_ZERO 0x8000u

void *__kmalloc(size_t size, gfp_t flags);
void *kmalloc(size_t size, gfp_t flags);
void *kzalloc(size_t size, gfp_t flags);
// Resize p (which may be null) to new_size; on failure p stays valid and intact.
void *krealloc(const void *p, size_t new_size, gfp_t flags);
// Free p; a null p is ignored.
void kfree(const void *p);

struct kmem_cache; // opaque

// Create a cache of objects of size bytes; null on failure. The name is kept
// only for reporting.
struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                     unsigned long flags, void (*ctor)(void *));
void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags);
void kmem_cache_free(struct kmem_cache *cache, void *obj);
// Destroy an empty cache. A null cache is ignored.
void kmem_cache_destroy(struct kmem_cache *cache);
