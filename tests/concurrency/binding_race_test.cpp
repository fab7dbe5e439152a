// Threads racing on the binding table: inserts of the same MACs from several
// processors must still leave one binding per MAC, counters that agree with
// what is stored, and never more than 128 dynamic bindings.
#include <atomic>
#include <thread>
#include <vector>

#include "../module/binding_keys.h"
#include "../module/module_fixture.h"

namespace {

using binding_test::Census;
using binding_test::census;
using binding_test::Key;
using binding_test::mac_of;

constexpr int kThreads = 8;

// Start every thread at once, so their first operations collide.
template <typename Fn>
void run_together(Fn fn)
{
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([&, t] {
			while (!go.load(std::memory_order_acquire))
				std::this_thread::yield();
			fn(t);
		});
	go.store(true, std::memory_order_release);
	for (std::thread &th : threads)
		th.join();
}

class BindingRace : public LoadedModule {};

TEST_F(BindingRace, EachMacIsLinkedOnceAndTheLimitHolds)
{
	// 200 MACs, every fourth static; 150 dynamic candidates for 128 places.
	constexpr unsigned kMacs = 200;
	u32 sock = sim::socket_open({.join_group = true, .rcvbuf = 1u << 24});
	std::atomic<int> stored_dynamic{0}, stored_static{0};

	run_together([&](int t) {
		for (unsigned j = 0; j < kMacs; j++) {
			unsigned i = (j + static_cast<unsigned>(t) * 25) % kMacs;
			u16 type = i % 4 == 0 ? DHCP_SNP_TYPE_STATIC : DHCP_SNP_TYPE_DYNAMIC;
			Key k(mac_of(i), type);
			if (i % 2)
				k.ip({10, 0, 0, static_cast<u8>(i)});
			if (k.insert() == 1)
				(type == DHCP_SNP_TYPE_STATIC ? stored_static : stored_dynamic)++;
		}
	});

	Census c = census();
	EXPECT_EQ(c.duplicate_macs, 0);
	EXPECT_EQ(c.wrong_bucket, 0);
	EXPECT_EQ(c.statics, 50);
	EXPECT_EQ(c.dynamic, DHCP_SNP_MAX_DYN);
	EXPECT_EQ(stored_static.load(), c.statics);
	EXPECT_EQ(stored_dynamic.load(), c.dynamic);
	EXPECT_EQ(dhcp_snp_dyn_num, c.dynamic);
	EXPECT_EQ(g_ip_zero_num, c.ip_zero);
	// One added event per linked dynamic binding.
	EXPECT_EQ(decode_events(sim::socket_recv(sock)).size(),
	          static_cast<size_t>(DHCP_SNP_MAX_DYN));
}

// Acknowledged clients racing into a table full of pending bindings: each
// takes the place of one pending binding, none of another acknowledged one,
// and the table never holds more than 128 dynamic bindings.
TEST_F(BindingRace, AcknowledgedInsertsDisplaceOnlyPendingBindings)
{
	constexpr unsigned kPerThread = 30; // 240 acknowledged candidates, 128 places
	for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++)
		ASSERT_EQ(Key(mac_of(i), DHCP_SNP_TYPE_DYNAMIC).expires(1000 + i).insert(), 1);
	u32 sock = sim::socket_open({.join_group = true, .rcvbuf = 1u << 24});
	std::atomic<int> stored{0};

	run_together([&](int t) {
		for (unsigned j = 0; j < kPerThread; j++) {
			Key k(mac_of(1000 + static_cast<unsigned>(t) * kPerThread + j, 0x20),
			      DHCP_SNP_TYPE_DYNAMIC);
			if (k.ip({10, 1, static_cast<u8>(t), static_cast<u8>(j + 1)})
			        .acked(1)
			        .insert() == 1)
				stored++;
		}
	});

	Census c = census();
	EXPECT_EQ(c.duplicate_macs, 0);
	EXPECT_EQ(c.dynamic, DHCP_SNP_MAX_DYN);
	EXPECT_EQ(dhcp_snp_dyn_num, c.dynamic);
	EXPECT_EQ(stored.load(), DHCP_SNP_MAX_DYN);
	for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++)
		EXPECT_FALSE(stored_binding(mac_of(i)).has_value()) << "pending binding " << i;
	// One deleted and one added event per place taken.
	EXPECT_EQ(decode_events(sim::socket_recv(sock)).size(),
	          static_cast<size_t>(2 * DHCP_SNP_MAX_DYN));
}

TEST_F(BindingRace, StaticAndDynamicInsertsOfOneMacLeaveOneBinding)
{
	constexpr unsigned kMacs = 64;
	std::atomic<int> stored{0};

	run_together([&](int t) {
		u16 type = t % 2 ? DHCP_SNP_TYPE_STATIC : DHCP_SNP_TYPE_DYNAMIC;
		for (unsigned i = 0; i < kMacs; i++)
			stored += Key(mac_of(i), type).insert();
	});

	Census c = census();
	EXPECT_EQ(c.duplicate_macs, 0);
	EXPECT_EQ(c.dynamic + c.statics, static_cast<int>(kMacs));
	EXPECT_EQ(stored.load(), static_cast<int>(kMacs));
	EXPECT_EQ(dhcp_snp_dyn_num, c.dynamic);
	EXPECT_EQ(g_ip_zero_num, c.ip_zero);
}

TEST_F(BindingRace, ChurnKeepsTheCountersTrue)
{
	// Few MACs, so inserts, updates and deletions meet on the same bindings.
	constexpr unsigned kMacs = 24;
	constexpr unsigned kRounds = 1500;

	run_together([&](int t) {
		unsigned seed = static_cast<unsigned>(t) * 7919u + 1;
		for (unsigned r = 0; r < kRounds; r++) {
			seed = seed * 1103515245u + 12345u;
			unsigned i = (seed >> 8) % kMacs;
			frames::Mac mac = mac_of(i);
			switch ((seed >> 20) % 6) {
			case 0:
				Key(mac, DHCP_SNP_TYPE_DYNAMIC).insert();
				break;
			case 1:
				Key(mac, DHCP_SNP_TYPE_STATIC)
				    .ip({10, 1, 0, static_cast<u8>(i)})
				    .insert();
				break;
			case 2:
				Key(mac, DHCP_SNP_TYPE_DYNAMIC)
				    .ip({10, 0, 0, static_cast<u8>(r)})
				    .update();
				break;
			case 3:
				Key(mac, DHCP_SNP_TYPE_DYNAMIC).host(r % 2 ? "a" : "b").update();
				break;
			case 4:
				Key(mac, r % 3 == 0 ? DHCP_SNP_TYPE_ANY : DHCP_SNP_TYPE_DYNAMIC)
				    .del();
				break;
			default:
				if (r % 50 == 0)
					dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_STATIC);
				else
					Key(mac, DHCP_SNP_TYPE_ANY)
					    .ip({10, 1, 0, static_cast<u8>(i)})
					    .match();
				break;
			}
		}
	});

	Census c = census();
	EXPECT_EQ(c.duplicate_macs, 0);
	EXPECT_EQ(c.wrong_bucket, 0);
	EXPECT_LE(c.dynamic, DHCP_SNP_MAX_DYN);
	EXPECT_EQ(dhcp_snp_dyn_num, c.dynamic);
	EXPECT_EQ(g_ip_zero_num, c.ip_zero);
}

} // namespace
