// Intrusive doubly linked lists, as the kernel's <linux/list.h> defines them.
#pragma once

#include <cstddef>

// Links objects into circular doubly linked lists through a list_head embedded in each one, so
// nothing is allocated here. A separate list_head is the head; it must point to itself before the
// first insertion, and walks end on coming back to it. Both insertions share one splice, and
// container_of leads from a link back to its object. No locking is done here.
struct list_head {
	struct list_head *next; // following node, or the head itself
	struct list_head *prev; // preceding node, or the head itself
};
static_assert(sizeof(struct list_head) == 2 * sizeof(void *),
              "8 bytes on 32-bit hosts, 16 on 64-bit");

#define LIST_HEAD_INIT(name)                                                                       \
	{                                                                                          \
		&(name), &(name)                                                                   \
	}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list;
	list->prev = list;
}

static inline void __list_add(struct list_head *n, struct list_head *prev, struct list_head *next)
{
	// In an empty list prev and next are both the head, so head and n end up pointing at each
	// other.
	next->prev = n;
	n->next = next;
	n->prev = prev;
	prev->next = n;
}

// Insert n right after head (at the front).
static inline void list_add(struct list_head *n, struct list_head *head)
{
	__list_add(n, head, head->next);
}

// Insert n right before head (at the back).
static inline void list_add_tail(struct list_head *n, struct list_head *head)
{
	__list_add(n, head->prev, head);
}

// Unlink entry and leave it pointing to itself, so a second delete is harmless.
static inline void list_del(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	entry->prev->next = entry->next;
	entry->next = entry;
	entry->prev = entry;
}

static inline int list_empty(const struct list_head *head)
{
	return head->next == head;
}

// Steps back by the member's offset: a member at offset 16 with address 0x1010 gives an object at
// 0x1000.
#define container_of(ptr, type, member)                                                            \
	(reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member)))

#define list_entry(ptr, type, member) container_of(ptr, type, member)
// On an empty list this yields the head dressed up as a type, so check list_empty first.
#define list_first_entry(ptr, type, member) list_entry((ptr)->next, type, member)

#define list_for_each(pos, head) for (pos = (head)->next; pos != (head); pos = pos->next)

// n is fetched before the body runs, so the body may list_del pos; under list_for_each the
// self-pointing node would trap the walk.
#define list_for_each_safe(pos, n, head)                                                           \
	for (pos = (head)->next, n = pos->next; pos != (head); pos = n, n = pos->next)

// After a full walk pos is computed from the head and is no real entry.
#define list_for_each_entry(pos, head, member)                                                     \
	for (pos = list_entry((head)->next, __typeof__(*pos), member); &pos->member != (head);     \
	     pos = list_entry(pos->member.next, __typeof__(*pos), member))

// The body may free pos but not n, which the next step reads.
#define list_for_each_entry_safe(pos, n, head, member)                                             \
	for (pos = list_entry((head)->next, __typeof__(*pos), member),                             \
	    n = list_entry(pos->member.next, __typeof__(*pos), member);                            \
	     &pos->member != (head);                                                               \
	     pos = n, n = list_entry(n->member.next, __typeof__(*n), member))
