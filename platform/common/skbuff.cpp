// Socket buffers: one block holding the record, the bookkeeping and the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common_alloc.h"
#include "platform/errno.h"
#include "platform/skbuff.h"

namespace {

// Places each socket buffer in one malloc block: the sk_buff record first, then the bookkeeping,
// then the data area. skb.platform points back at the block, which is how later calls get from the
// record to the bookkeeping. Both allocators go through make_skb; they differ in whether the
// buffer is counted and whether a failure can be injected. skb_put grows the linear part, at most
// one fragment can follow in a block of its own, and kfree_skb releases both.
constexpr u32 SKB_MAGIC = 0x736b6221;
constexpr u32 FREED_MAGIC = 0x66726565;

struct SkbBlock {
	struct sk_buff skb;
	u32 magic;
	u32 generation;
	bool counted;
	unsigned char *frag; // the fragment's own block (malloc), or null
	alignas(16) unsigned char data[1];
};

struct sk_buff *make_skb(unsigned int size, bool counted)
{
	// Sized from the offset of data, not from sizeof, because data[1] only marks where the size
	// bytes begin.
	void *mem = std::malloc(offsetof(SkbBlock, data) + size);
	if (!mem)
		return nullptr;
	auto *block = static_cast<SkbBlock *>(mem);
	std::memset(&block->skb, 0, sizeof block->skb);
	block->magic = SKB_MAGIC;
	block->counted = counted;
	block->frag = nullptr;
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
	// The block must lead back to this very record, so a copied sk_buff is rejected even though
	// its platform pointer is good.
	if (!block || &block->skb != skb || block->magic != SKB_MAGIC) {
		std::fprintf(stderr, "kfree_skb: %p is not a live socket buffer\n",
		             static_cast<void *>(skb));
		std::abort();
	}
	if (block->counted)
		platform::alloc_count_down(block->generation);
	block->magic = FREED_MAGIC;
	std::free(block->frag);
	std::free(block);
}

unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
	// Taken before len grows, so the caller gets the start of the added bytes: with len 10,
	// putting 4 returns data + 10 and leaves len at 14.
	unsigned char *tail = skb_tail_pointer(skb);
	if (skb_is_nonlinear(skb) || len > skb_tailroom(skb)) {
		std::fprintf(stderr, "skb_put: %u bytes beyond the end (len %u, end %u)\n", len,
		             skb->len, skb->end);
		std::abort();
	}
	skb->len += len;
	return tail;
}

int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len)
{
	// Subtracting len instead of adding it to offset avoids signed overflow. With 100 bytes,
	// offset 90 and len 20 fail as 90 > 80; zero bytes at offset 100 pass.
	if (offset < 0 || len < 0 || offset > static_cast<int>(skb->len) - len)
		return -EFAULT;
	auto *out = static_cast<unsigned char *>(to);
	unsigned int off = static_cast<unsigned int>(offset);
	unsigned int n = static_cast<unsigned int>(len);
	unsigned int hlen = skb_headlen(skb);
	if (off < hlen) {
		// A range may straddle both parts: with a head of 60, offset 50 and len 30, 10 bytes come
		// from the head and 20 from the fragment's start.
		unsigned int part = hlen - off < n ? hlen - off : n;
		std::memcpy(out, skb->data + off, part);
		out += part;
		off += part;
		n -= part;
	}
	if (n > 0)
		std::memcpy(out, skb->frag + (off - hlen), n);
	return 0;
}

void platform::skb_attach_frag(struct sk_buff *skb, std::span<const u8> bytes)
{
	auto *block = static_cast<SkbBlock *>(skb->platform);
	if (block->frag || bytes.empty()) {
		std::fprintf(stderr, "skb_attach_frag: %s\n",
		             block->frag ? "a second fragment" : "an empty fragment");
		std::abort();
	}
	// A block of exactly the fragment's size, so that a read beyond it is
	// caught by the address sanitizer.
	block->frag = static_cast<unsigned char *>(std::malloc(bytes.size()));
	if (!block->frag)
		std::abort();
	std::memcpy(block->frag, bytes.data(), bytes.size());
	skb->frag = block->frag;
	// Both lengths grow alike, as len includes data_len, so the linear length stays as it was.
	skb->data_len += static_cast<unsigned int>(bytes.size());
	skb->len += static_cast<unsigned int>(bytes.size());
}
