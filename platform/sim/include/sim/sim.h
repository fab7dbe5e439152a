// Test controls of the simulated platform. The module never includes this:
// tests, the runner and benchmarks use it to drive the simulated host.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace sim {

// Forget the whole simulated host: devices, bridges, hooks, notifiers, timers,
// proc entries, netlink families and sockets, armed failures, the allocation
// count, the lock-failure report; the clock goes back to 0. The module's own globals are not
// touched.
void reset();

// ---- clock ----
void set_jiffies(u32 ticks); // no timer runs
// Move the clock forward; every timer that falls due runs (also those due at
// the final tick) in expiry order, ties in arming order, with the counter
// standing at the timer's expiry while it runs; then the call_rcu callbacks.
void advance(u32 ticks);
int pending_timers();

// ---- read-copy update ----
// call_rcu callbacks run after the timers of every advance (once the readers
// of the time have left their sections), at rcu_barrier and at reset; until
// then their memory counts as live.
int rcu_callbacks_waiting(); // queued by call_rcu and not run yet
int rcu_readers_inside();    // threads inside a read-side section now
// Run look on the writer's own thread each time a writer starts a grace
// period: when call_rcu queues a callback (the writer may hold its spinlock)
// and when synchronize_rcu begins to wait. What a reader on another processor
// would see at that instant, the test sees there: a state that lasts the
// whole grace period. look must take no lock the writer may hold and start no
// grace period itself; set it while no other thread runs module code. Empty:
// none (also after reset).
void on_grace_period(std::function<void()> look);

// ---- devices ----
struct DeviceSpec {
	std::string name;
	int ifindex = 0;         // 0: the lowest unused index from 1
	std::array<u8, 6> mac{}; // hardware address
	bool wireless = false;   // wireless-extension handlers set
	unsigned short type = 1; // ARPHRD_ETHER
	unsigned char addr_len = 6;
};
// Each returns 0, or -ENOENT/-EEXIST/-EINVAL for an unknown, taken or bad name.
// While a notifier is registered they deliver what the kernel would.
int add_device(const DeviceSpec &desc);                              // NETDEV_REGISTER
int set_up(std::string_view name);                                   // NETDEV_UP
int join_bridge(std::string_view name, std::string_view br);         // NETDEV_JOIN, then a port
int leave_bridge(std::string_view name);                             // no notification
int unregister_device(std::string_view name);                        // NETDEV_UNREGISTER, then gone
int rename_device(std::string_view name, std::string_view new_name); // no notification
int notify(std::string_view name, unsigned long code);
struct net_device *find_device(std::string_view name); // null when none
int device_refs(std::string_view name); // references taken by dev_get_by_name and not put

// ---- frames ----
// Enter an Ethernet frame into the bridge pre-routing hooks as received on dev;
// NF_ACCEPT when no hook is registered. The frame's buffer is not counted as an
// allocation of the module.
unsigned int inject_frame(std::string_view dev, std::span<const u8> frame);
// From now on (until reset), every injected frame is a non-linear buffer: the
// first headlen bytes behind its Ethernet header in the head, the rest in a
// fragment (a frame with no more bytes than that stays linear). nullopt: every
// frame is linear again.
void split_frames(std::optional<unsigned int> headlen);
int hooks_registered();

// ---- proc files ----
struct ProcEntryInfo {
	std::string name;
	unsigned short mode; // mode bits as given at creation
};
bool proc_dir_exists(std::string_view dir);
std::vector<ProcEntryInfo> proc_list(std::string_view dir); // creation order
int proc_entries();                                         // every entry, directories included
// Removals of a file waiting, now, for calls of that file to end: as the
// kernel's proc_remove, remove_proc_entry refuses new calls of the file,
// waits for those running and releases its open files; later calls through
// a file still open fail with -EIO.
int proc_removals_waiting();

// An open proc file (path like "dhcp_snp/dhcp_snp_table"); closed on destruction.
class ProcFile {
public:
	ProcFile() = default;
	~ProcFile();
	ProcFile(const ProcFile &) = delete;
	ProcFile &operator=(const ProcFile &) = delete;
	ProcFile(ProcFile &&other) noexcept;
	ProcFile &operator=(ProcFile &&other) noexcept;

	// 0 or the open operation's negative errno (-ENOENT when there is no file).
	int open(std::string_view path);
	// One read of at most count bytes; the result and the bytes delivered.
	ssize_t read(size_t count, std::string &out);
	// One write of the bytes at the file position.
	ssize_t write(std::span<const u8> bytes);
	ssize_t write(std::string_view text);
	loff_t seek(loff_t offset, int whence);
	void close();
	bool is_open() const { return file_ != nullptr; }

private:
	struct Impl;
	Impl *file_ = nullptr; // owned; released by close()
};

// Open, read with a buffer of count bytes until 0 or an error, close. The bytes
// read; *err receives the error (0 when the file ended normally).
std::string proc_read_all(std::string_view path, size_t count, ssize_t *err);
// Open, one write at position 0, close: the write's result.
ssize_t proc_write(std::string_view path, std::string_view text);

// ---- netlink ----
struct SocketSpec {
	bool join_group = false; // join multicast group 2 of generic netlink
	bool join_drops = false; // join multicast group 3 (the drop reports)
	size_t rcvbuf = 212992;  // receive buffer in bytes; a message that does not fit is lost
	bool admin = true;       // the opener has administrator rights
};
u32 socket_open(const SocketSpec &desc); // its port id
void socket_close(u32 portid);
// Send a netlink request from the socket to the kernel side (the dispatcher).
void socket_send(u32 portid, std::span<const u8> msg);
// Take every queued message, oldest first.
std::vector<std::vector<u8>> socket_recv(u32 portid);
int families_registered();

// ---- failures ----
void fail_alloc(unsigned nth, unsigned count = 1); // let nth-1 succeed, fail count
void fail_hook();                                  // next nf_register_net_hook fails
void fail_proc(std::string_view name);             // next creation of that entry fails
void fail_notifier(int err);                       // next register_netdevice_notifier returns err
void fail_genl();                                  // next genl_register_family fails
void fail_user();                                  // next user copy faults
void clear_failures();
// True while a failure armed by fail_alloc has not been reached: the code run
// since made fewer allocations than the one chosen to fail.
bool alloc_failure_pending();

// ---- lock order ----
// While on, every pair of spinlocks held at once is recorded as (outer, inner)
// by lock name. Switch it on before other threads start.
void lock_checking(bool on);
std::vector<std::pair<std::string, std::string>> lock_pairs();
// While lock checking is on, watch gets the name of every spinlock about to
// be taken, on the taking thread, holding none of the platform's locks: a
// test can make something happen just before a given step. Null stops it.
void before_spin_lock(std::function<void(const std::string &name)> watch);
// A broken locking rule (lockdep_assert_held on a lock the caller does not
// hold, mutex_lock with a spinlock held, mutex_unlock by a non-holder) is
// handed to report; without one (the default, and after reset) the platform
// prints it and aborts.
void on_lock_failure(std::function<void(const std::string &what)> report);

// ---- state ----
long live_allocations(); // module allocations still live (as counted for fail_alloc)
bool notifier_registered();
struct Stat {
	long allocs;
	int hook;
	int notifier;
	int genl;
	int timers;
	int proc;
};
Stat stat();

} // namespace sim
