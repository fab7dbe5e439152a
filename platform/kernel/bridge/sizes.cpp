// The kernel objects inside the module's records, checked when the module
// is built: each record starts with storage of exactly the kernel object's
// size and alignment (kernel_sizes.h, from the kernel tree; the shim checks
// those numbers against the kernel's types), so the shim may treat the
// storage as the kernel's own. What the module's records add stays after it;
// a timer is the kernel's and nothing else.
#include <cstddef>

#include "bridge.h"

static_assert(offsetof(spinlock_t, lock) == 0);
static_assert(sizeof(spinlock_t::lock) == DHCP_SNP_K_SPINLOCK_SIZE);
static_assert(alignof(spinlock_t) >= DHCP_SNP_K_SPINLOCK_ALIGN);

static_assert(offsetof(struct mutex, lock) == 0);
static_assert(sizeof(mutex::lock) == DHCP_SNP_K_MUTEX_SIZE);
static_assert(alignof(struct mutex) >= DHCP_SNP_K_MUTEX_ALIGN);

static_assert(sizeof(struct timer_list) == DHCP_SNP_K_TIMER_SIZE);
static_assert(alignof(struct timer_list) == DHCP_SNP_K_TIMER_ALIGN);

// On x86-64 with Debian's configuration: a 4-byte kernel spinlock, a
// 32-byte mutex and a 40-byte timer; the module's lock records around them
// are 16 and 48 bytes.
