// Socket buffers: one block holding the record, the bookkeeping and the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common_alloc.h"
#include "platform/skbuff.h"

namespace {

constexpr u32 SKB_MAGIC = 0x736b6221;
constexpr u32 FREED_MAGIC = 0x66726565;

struct SkbBlock {
	struct sk_buff skb;
	u32 magic;
	u32 generation;
	bool counted;
	alignas(16) unsigned char data[1];
};

struct sk_buff *make_skb(unsigned int size, bool counted)
{
	void *mem = std::malloc(offsetof(SkbBlock, data) + size);
	if (!mem)
		return nullptr;
	auto *block = static_cast<SkbBlock *>(mem);
	std::memset(&block->skb, 0, sizeof block->skb);
	block->magic = SKB_MAGIC;
	block->counted = counted;
	block->generation = counted ? platform::alloc_count_up() : 0;
	unsigned char *data = reinterpret_cast<unsigned char *>(mem) + offsetof(SkbBlock, data);
	std::memset(data, 0, size);
	block->skb.head = data;
	block->skb.data = data;
	block->skb.len = 0;
	block->skb.end = size;
	block->skb.platform = block;
	return &block->skb;
}

} // namespace

struct sk_buff *alloc_skb(unsigned int size, gfp_t flags)
{
	platform::alloc_check_context(flags, "alloc_skb");
	if (platform::alloc_should_fail())
		return nullptr;
	return make_skb(size, true);
}

struct sk_buff *platform::alloc_platform_skb(unsigned int size)
{
	return make_skb(size, false);
}

void kfree_skb(struct sk_buff *skb)
{
	if (!skb)
		return;
	auto *block = static_cast<SkbBlock *>(skb->platform);
	if (!block || &block->skb != skb || block->magic != SKB_MAGIC) {
		std::fprintf(stderr, "kfree_skb: %p is not a live socket buffer\n",
		             static_cast<void *>(skb));
		std::abort();
	}
	if (block->counted)
		platform::alloc_count_down(block->generation);
	block->magic = FREED_MAGIC;
	std::free(block);
}

unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
	unsigned char *tail = skb_tail_pointer(skb);
	if (len > skb_tailroom(skb)) {
		std::fprintf(stderr, "skb_put: %u bytes beyond the end (len %u, end %u)\n", len,
		             skb->len, skb->end);
		std::abort();
	}
	skb->len += len;
	return tail;
}
