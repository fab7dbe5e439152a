// Single words shared without a lock: read and written whole, never torn or
// cached by the compiler (the kernel's READ_ONCE and WRITE_ONCE). They are
// relaxed atomic accesses, which ThreadSanitizer understands.
#pragma once

#define READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define WRITE_ONCE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)

// Branch hints, as the kernel writes them.
#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
// Inlined whatever the optimiser's estimate, for helpers of the packet path.
#ifndef __always_inline
#define __always_inline inline __attribute__((always_inline))
#endif

// A local that the code fills before it reads it, left out of the zero-fill
// of stack variables a kernel may build with (-ftrivial-auto-var-init=zero):
// on the packet path the fill of header copies, scratch buffers and views
// would cost more than the work on them.
#if defined(__has_attribute)
#if __has_attribute(uninitialized)
#define __no_autoinit __attribute__((uninitialized))
#endif
#endif
#ifndef __no_autoinit
#define __no_autoinit
#endif
