// Slab caches: fixed-size objects, each counted like a kmalloc block, and the
// cache itself counted as one allocation while it exists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "common_alloc.h"
#include "platform/list.h"
#include "platform/slab.h"

namespace {

// Hands out fixed-size objects, each in its own aligned block with a header directly in front, so
// that a bare object pointer leads back to its cache and block. A cache links its live objects in
// a list under its mutex. Freeing an object and destroying the cache both go through
// release_object, which unlinks, uncounts and overwrites the object before giving its block back.
// The cache holds one count of its own, returned after those of any leftover objects.
constexpr u32 CACHE_MAGIC = 0x736c6162;
constexpr u32 OBJECT_MAGIC = 0x6f626a21;
constexpr u32 FREED_MAGIC = 0x66726565;

// Header in front of every object: its cache's list link and stamp.
struct ObjectHeader {
	list_head link;
	struct kmem_cache *cache;
	u32 magic;
	u32 generation;
};
static_assert(
    sizeof(ObjectHeader) == 3 * sizeof(void *) + 2 * sizeof(u32),
    "32 bytes on 64-bit hosts, 20 on 32-bit ones; objects start at the aligned offset after it");

} // namespace

struct kmem_cache {
	u32 magic = CACHE_MAGIC;
	u32 generation = 0;
	std::string name;
	size_t size = 0;
	size_t align = 16; // alignment of the whole block
	size_t offset = 0; // from the block to the object
	void (*ctor)(void *) = nullptr;
	std::mutex mutex;  // guards objects
	list_head objects; // live objects, oldest first
	long object_count = 0;
};

namespace {

ObjectHeader *header_of(void *obj)
{
	// Padding for alignment lies before the header, not after it, so this distance is the same for
	// every cache.
	return reinterpret_cast<ObjectHeader *>(static_cast<char *>(obj) - sizeof(ObjectHeader));
}

char *block_of(struct kmem_cache *cache, ObjectHeader *h)
{
	// With a 32-byte header and alignment 64 the offset is 64: the header sits at block + 32, and
	// adding 32 and taking off 64 gives the block.
	return reinterpret_cast<char *>(h) + sizeof(ObjectHeader) - cache->offset;
}

// The caller holds cache->mutex, and h is gone on return.
void release_object(struct kmem_cache *cache, ObjectHeader *h)
{
	list_del(&h->link);
	--cache->object_count;
	platform::alloc_count_down(h->generation);
	h->magic = FREED_MAGIC;
	// The fill makes a stale read show a pattern instead of plausible old values.
	std::memset(reinterpret_cast<char *>(h) + sizeof(ObjectHeader), 0x6b, cache->size);
	::operator delete(block_of(cache, h), std::align_val_t(cache->align));
}

} // namespace

struct kmem_cache *kmem_cache_create(const char *name, size_t size, size_t align,
                                     unsigned long flags, void (*ctor)(void *))
{
	(void)flags;
	if (platform::alloc_should_fail())
		return nullptr;
	auto *cache = new (std::nothrow) kmem_cache;
	if (!cache)
		return nullptr;
	cache->name = name ? name : "";
	cache->size = size;
	cache->align = align > 16 ? align : 16;
	// A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32, so
	// 48 falls back to 16. The rounding of offset below depends on this.
	if (cache->align & (cache->align - 1))
		cache->align = 16; // not a power of two: the default alignment
	// The object starts at the first aligned offset after its header.
	cache->offset = (sizeof(ObjectHeader) + cache->align - 1) & ~(cache->align - 1);
	cache->ctor = ctor;
	INIT_LIST_HEAD(&cache->objects);
	// Counted only once nothing can fail any more, so the failure returns above have no count to
	// undo.
	cache->generation = platform::alloc_count_up();
	return cache;
}

void *kmem_cache_alloc(struct kmem_cache *cache, gfp_t flags)
{
	if (!cache)
		return nullptr;
	platform::alloc_check_context(flags, "kmem_cache_alloc");
	if (platform::alloc_should_fail())
		return nullptr;
	// release_object must pass the same alignment to operator delete, so cache->align has to stay
	// fixed while objects live.
	char *block = static_cast<char *>(::operator new(
	    cache->offset + cache->size, std::align_val_t(cache->align), std::nothrow));
	if (!block)
		return nullptr;
	char *obj = block + cache->offset;
	auto *h = reinterpret_cast<ObjectHeader *>(obj - sizeof(ObjectHeader));
	h->cache = cache;
	h->magic = OBJECT_MAGIC;
	h->generation = platform::alloc_count_up();
	// The constructor runs on every allocation, on memory not yet filled, and replaces the fill
	// altogether, __GFP_ZERO included. It runs before the mutex is taken, so it may itself use
	// this cache.
	if (cache->ctor)
		cache->ctor(obj);
	else
		std::memset(obj, (flags & __GFP_ZERO) ? 0 : 0x5a, cache->size);
	std::lock_guard<std::mutex> guard(cache->mutex);
	list_add_tail(&h->link, &cache->objects);
	++cache->object_count;
	return obj;
}

void kmem_cache_free(struct kmem_cache *cache, void *obj)
{
	if (!obj)
		return;
	ObjectHeader *h = header_of(obj);
	// Also catches a live object handed to the wrong cache, whose size and offset would not fit
	// it.
	if (!cache || h->magic != OBJECT_MAGIC || h->cache != cache) {
		std::fprintf(stderr, "kmem_cache_free: %p is not a live object of cache '%s'\n",
		             obj, cache ? cache->name.c_str() : "(null)");
		std::abort();
	}
	std::lock_guard<std::mutex> guard(cache->mutex);
	release_object(cache, h);
}

void kmem_cache_destroy(struct kmem_cache *cache)
{
	if (!cache)
		return;
	if (cache->magic != CACHE_MAGIC) {
		std::fprintf(stderr, "kmem_cache_destroy: %p is not a cache\n",
		             static_cast<void *>(cache));
		std::abort();
	}
	{
		// The inner scope releases the guard before the cache is deleted, since the mutex is a
		// member of it.
		std::lock_guard<std::mutex> guard(cache->mutex);
		if (cache->object_count > 0)
			std::fprintf(stderr,
			             "kmem_cache_destroy: cache '%s' still has %ld objects\n",
			             cache->name.c_str(), cache->object_count);
		// Leftover objects are only reported, then released, so their counts come down too. Each
		// release unlinks the first entry, which ends the loop.
		while (!list_empty(&cache->objects))
			release_object(cache,
			               list_first_entry(&cache->objects, ObjectHeader, link));
	}
	platform::alloc_count_down(cache->generation);
	cache->magic = FREED_MAGIC;
	delete cache;
}
