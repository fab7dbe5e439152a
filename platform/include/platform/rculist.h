// The read-copy-update forms of the intrusive lists (platform/list.h): a
// writer changes a list under its lock with these, while readers walk it
// inside a read-side section with list_for_each_entry_rcu. A reader sees
// every node either linked whole or not at all; an unlinked node keeps its
// forward link, so a reader standing on it walks on, and is freed only after
// a grace period.
#pragma once

#include "platform/list.h"
#include "platform/rcupdate.h"

static inline void __list_add_rcu(struct list_head *n, struct list_head *prev,
                                  struct list_head *next)
{
	n->next = next;
	n->prev = prev;
	rcu_assign_pointer(prev->next, n); // n is complete before readers reach it
	next->prev = n;
}

// Insert n right after head (at the front).
static inline void list_add_rcu(struct list_head *n, struct list_head *head)
{
	__list_add_rcu(n, head, head->next);
}

// Insert n right before head (at the back).
static inline void list_add_tail_rcu(struct list_head *n, struct list_head *head)
{
	__list_add_rcu(n, head->prev, head);
}

// Unlink entry; its forward link stays for readers standing on it. It may be
// freed only after a grace period, and is not on any list any more.
static inline void list_del_rcu(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	__atomic_store_n(&entry->prev->next, entry->next, __ATOMIC_RELAXED);
	entry->prev = nullptr;
}

// Put n in old's place; old keeps its forward link for readers standing on it.
static inline void list_replace_rcu(struct list_head *old, struct list_head *n)
{
	n->next = old->next;
	n->prev = old->prev;
	rcu_assign_pointer(n->prev->next, n);
	n->next->prev = n;
	old->prev = nullptr;
}

#define list_next_rcu(link) __atomic_load_n(&(link)->next, __ATOMIC_ACQUIRE)

// Walk the list inside a read-side section (or under the writers' lock).
#define list_for_each_entry_rcu(pos, head, member)                                                 \
	for (pos = list_entry(list_next_rcu(head), __typeof__(*pos), member);                      \
	     &pos->member != (head);                                                               \
	     pos = list_entry(list_next_rcu(&pos->member), __typeof__(*pos), member))
