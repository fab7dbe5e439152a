// Mutexes on the kernel's struct mutex, initialised before their first use.
#include "platform/mutex.h"
#include "bridge.h"

namespace {

// A mutex of DEFINE_MUTEX gets its kernel initialisation from the first
// caller; others that come meanwhile wait for it (process context only).
void mutex_ready(struct mutex *lock)
{
	int state = __atomic_load_n(&lock->state, __ATOMIC_ACQUIRE);
	int unset = 0;

	if (state == 2)
		return;
	if (__atomic_compare_exchange_n(&lock->state, &unset, 1, false, __ATOMIC_ACQUIRE,
	                                __ATOMIC_ACQUIRE)) {
		kshim_mutex_init(lock->lock, lock->name);
		__atomic_store_n(&lock->state, 2, __ATOMIC_RELEASE);
		return;
	}
	while (__atomic_load_n(&lock->state, __ATOMIC_ACQUIRE) != 2)
		kshim_relax();
}

} // namespace

void __mutex_init(struct mutex *lock, const char *name)
{
	lock->name = name;
	kshim_mutex_init(lock->lock, name);
	__atomic_store_n(&lock->state, 2, __ATOMIC_RELEASE);
}

void mutex_lock(struct mutex *lock)
{
	mutex_ready(lock);
	kshim_mutex_lock(lock->lock);
}

void mutex_unlock(struct mutex *lock)
{
	kshim_mutex_unlock(lock->lock);
}

int mutex_trylock(struct mutex *lock)
{
	mutex_ready(lock);
	return kshim_mutex_trylock(lock->lock);
}

int mutex_is_locked(struct mutex *lock)
{
	mutex_ready(lock);
	return kshim_mutex_is_locked(lock->lock);
}
