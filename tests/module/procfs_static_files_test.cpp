// The static binding files: dhcp_snp_static_ipmac replaces the static set,
// dhcp_snp_del_ipmac deletes bindings by MAC or all at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "procfs_test_helpers.h"
#include "sim/sim.h"

namespace {

using namespace std::string_literals;
using procfs_test::Binding;
using procfs_test::bindings;
using procfs_test::dyn;
using procfs_test::insert_binding;
using procfs_test::sorted;
using procfs_test::sta;

// Writes command text to the two static binding files and checks three results: the value
// returned, the bindings left in the table and the deletions announced. Most tests are tables of
// cases, and the cases of a full comparison start from the same four bindings, restored before
// each one. The write helper can arm one failure, chosen by this enum, for a single write. Events
// pile up until they are fetched, so setup has to drain them before a test looks at its own.
enum class Fail { none, user, alloc };

// The table holds two dynamic bindings D1, D2 and two static ones S1, S2.
const std::string D1 = "02:00:00:00:00:d1", D2 = "02:00:00:00:00:d2";
const std::string S1 = "02:00:00:00:00:51", S2 = "02:00:00:00:00:52";
// Ends in a newline because a write loses its last character when parsed; without it the final
// address would become "10.0.1.".
const std::string kStatics = S1 + " 10.0.1.1 " + S2 + " 10.0.1.2\n";

class StaticFiles : public LoadedModule {
protected:
	void SetUp() override
	{
		// The base class loads the module, so this must come before any binding is inserted or any
		// file written.
		LoadedModule::SetUp();
		ASSERT_TRUE(insert_binding(D1, "10.0.0.1", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_TRUE(insert_binding(D2, "10.0.0.2", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_EQ(write("dhcp_snp_static_ipmac", kStatics), ssize_t(kStatics.size()));
		// Drops the events setup has caused, so that the first call of deleted() reports the
		// test's own.
		events();
	}

	// The expected table after setup, sorted so that it can be compared directly with what
	// bindings() returns.
	static std::vector<Binding> initial()
	{
		return sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2"), sta(S1, "10.0.1.1"),
		               sta(S2, "10.0.1.2")});
	}

	static ssize_t write(const std::string &file, const std::string &text,
	                     Fail fail = Fail::none)
	{
		// The failure is armed right before the write, so with Fail::alloc it is the first
		// allocation of the write that fails.
		if (fail == Fail::user)
			sim::fail_user();
		if (fail == Fail::alloc)
			sim::fail_alloc(1);
		ssize_t r = sim::proc_write("dhcp_snp/" + file, text);
		// Disarms a failure the write did not use up, which would otherwise hit a later, unrelated
		// call.
		sim::clear_failures();
		return r;
	}

	// The MACs of the client-deleted events since the last call.
	std::vector<std::string> deleted()
	{
		// Fetching the events also consumes them, so each one is reported once. An event of
		// another kind fails the test but its MAC is still collected.
		std::vector<std::string> out;
		for (const ReceivedEvent &ev : events()) {
			EXPECT_EQ(ev.cmd, DHCP_SNP_CMD_CLIENT_DEL);
			out.push_back(client_of(ev).mac_str);
		}
		// Sorted because the order in which several deletions are announced is not part of what is
		// tested.
		std::sort(out.begin(), out.end());
		return out;
	}
};

// count pairs of distinct MACs and the addresses ip(i), one line.
template <typename Ip>
std::string pairs(int count, Ip ip)
{
	// Each pair ends in a space, and the last space is then turned into the newline. count must be
	// at least 1, as an empty string has no last character to replace.
	std::string text;
	for (int i = 0; i < count; i++) {
		char mac[18];
		std::snprintf(mac, sizeof mac, "06:00:00:00:%02x:%02x", i / 256, i % 256);
		text += std::string(mac) + " " + ip(i) + " ";
	}
	text.back() = '\n';
	return text;
}

TEST_F(StaticFiles, StaticWriteReplacesTheStaticSet)
{
	const std::string M = "00:aa:bb:cc:dd:ee";
	// The first pair takes 30 characters and is padded to 4100, so the second one starts past the
	// 4094 that are parsed. The write must still return the full length.
	std::string beyond = M + " 192.168.1.20";
	beyond += std::string(4100 - beyond.size(), ' ') + "00:aa:bb:cc:dd:ef 192.168.1.21\n";
	struct Case {
		const char *name;
		std::string text;
		Fail fail;
		ssize_t want_ret; // -1: the text's length
		std::vector<Binding> want_static;
	};
	// A write that can be read drops the old static set first and then adds pairs up to the first
	// malformed one. So S1 and S2 vanish even when no pair is usable, and pairs before the bad one
	// stay. Zero bytes, a faulting buffer or failed memory leave the old set alone. A pair whose
	// MAC is already bound is skipped without ending the parse. The s suffix keeps the characters
	// after an embedded NUL in the string.
	const Case cases[] = {
	    {"one pair", M + " 192.168.1.20\n", Fail::none, -1, {sta(M, "192.168.1.20")}},
	    {"newline only", "\n", Fail::none, 1, {}},
	    {"zero bytes", "", Fail::none, -EINVAL, {sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}},
	    {"faulting buffer",
	     M + " 1.2.3.4\n",
	     Fail::user,
	     -EFAULT,
	     {sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}},
	    {"no memory",
	     M + " 1.2.3.4\n",
	     Fail::alloc,
	     -ENOMEM,
	     {sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}},
	    {"MAC of a dynamic binding", D1 + " 1.2.3.4\n", Fail::none, -1, {}},
	    {"dynamic MAC first, then a pair",
	     D1 + " 1.2.3.4 " + M + " 1.2.3.5\n",
	     Fail::none,
	     -1,
	     {sta(M, "1.2.3.5")}},
	    {"earlier static re-created",
	     S1 + " 10.9.9.9\n",
	     Fail::none,
	     -1,
	     {sta(S1, "10.9.9.9")}},
	    {"same MAC twice keeps the first",
	     M + " 1.1.1.1 " + M + " 2.2.2.2\n",
	     Fail::none,
	     -1,
	     {sta(M, "1.1.1.1")}},
	    {"bad address stops",
	     S1 + " 1.1.1.1 " + S2 + " 1.2.3 " + M + " 3.3.3.3\n",
	     Fail::none,
	     -1,
	     {sta(S1, "1.1.1.1")}},
	    {"missing address", M + "\n", Fail::none, -1, {}},
	    {"bad MAC stops",
	     M + " 1.1.1.1 00-11-22-33-44-55 2.2.2.2\n",
	     Fail::none,
	     -1,
	     {sta(M, "1.1.1.1")}},
	    {"leading space", " " + M + " 1.1.1.1\n", Fail::none, -1, {}},
	    {"no newline: last char lost", M + " 1.2.3.45", Fail::none, -1, {sta(M, "1.2.3.4")}},
	    {"MAC last without newline", "1.1.1.1 " + M, Fail::none, -1, {}},
	    {"tab between MAC and address", M + "\t1.1.1.1\n", Fail::none, -1, {}},
	    {"tab after the address", M + " 1.1.1.1\t\n", Fail::none, -1, {sta(M, "1.1.1.1")}},
	    {"runs of spaces",
	     M + "   1.1.1.1  " + S1 + " 2.2.2.2\n",
	     Fail::none,
	     -1,
	     {sta(M, "1.1.1.1"), sta(S1, "2.2.2.2")}},
	    {"embedded NUL ends the text",
	     M + " 1.1.1.1\0 "s + S1 + " 2.2.2.2\n",
	     Fail::none,
	     -1,
	     {sta(M, "1.1.1.1")}},
	    {"only 4094 characters read", beyond, Fail::none, -1, {sta(M, "192.168.1.20")}},
	    {"upper-case MAC", "00:AA:BB:CC:DD:EE 1.1.1.1\n", Fail::none, -1, {sta(M, "1.1.1.1")}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// This write alone restores the start, since it replaces whatever statics the previous
		// case left and the dynamic bindings are not touched by any case.
		ASSERT_EQ(write("dhcp_snp_static_ipmac", kStatics), ssize_t(kStatics.size()));
		ASSERT_EQ(bindings(), initial());

		ssize_t want = c.want_ret == -1 ? static_cast<ssize_t>(c.text.size()) : c.want_ret;
		EXPECT_EQ(write("dhcp_snp_static_ipmac", c.text, c.fail), want);
		// The dynamic bindings are expected after every case, including those that name the MAC of
		// D1.
		std::vector<Binding> want_all = c.want_static;
		want_all.push_back(dyn(D1, "10.0.0.1"));
		want_all.push_back(dyn(D2, "10.0.0.2"));
		EXPECT_EQ(bindings(), sorted(want_all));
		EXPECT_EQ(deleted(), std::vector<std::string>{})
		    << "static changes are never announced";
	}
}

// At most the capacity (non-space characters / 25 + 1) and at most 40 pairs.
TEST_F(StaticFiles, StaticWriteLimits)
{
	struct Case {
		const char *name;
		std::string text;
		size_t want;
	};
	// For the first case 624 / 25 + 1 gives 25, so the last of the 26 pairs is dropped. In the
	// second, 45 pairs of 17 + 15 characters make 1440, a capacity of 58, so the fixed limit of 40
	// decides.
	const Case cases[] = {
	    // 26 pairs of 17 + 7 characters: k = 624, capacity 25.
	    {"capacity",
	     pairs(26,
	           [](int i) {
		           // Splitting the index into two octets of one digit keeps each address at 7
		           // characters, on which the calculated capacity rests.
		           return "1.1." + std::to_string(i / 10) + "." + std::to_string(i % 10);
	           }),
	     25},
	    {"at most 40",
	     pairs(45, [](int i) { return "192.168.100." + std::to_string(100 + i); }), 40},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Nothing is cleaned up between the cases, because the second write replaces the statics
		// of the first.
		ASSERT_EQ(write("dhcp_snp_static_ipmac", c.text),
		          static_cast<ssize_t>(c.text.size()));
		size_t statics = 0;
		for (const Binding &b : bindings())
			statics += b.type == DHCP_SNP_TYPE_STATIC;
		EXPECT_EQ(statics, c.want);
		// The counter of dynamic bindings must still be the two from setup, so static ones are not
		// counted in it.
		EXPECT_EQ(dhcp_snp_dyn_num, 2);
	}
}

TEST_F(StaticFiles, DeleteWrites)
{
	const std::string other = "02:00:00:00:00:99";
	// Only "-d" and spaces lie within the 4094 characters parsed, so "-all" is not seen and
	// nothing may be deleted.
	std::string beyond = "-d" + std::string(4100, ' ') + "-all\n";
	struct Case {
		const char *name;
		std::string text;
		Fail fail;
		ssize_t want_ret; // -1: the text's length
		std::vector<Binding> want_left;
		std::vector<std::string> want_events;
	};
	const auto all = initial();
	// Tokens are handled from left to right. "-s" and "-d" restrict what follows to static or
	// dynamic bindings, the later one winning, and a MAC of the other kind is passed over. "-all"
	// deletes what the restriction allows and ends the parse, so D1 survives "-s -all -d D1". Only
	// dynamic deletions raise events. Without a newline D1 loses its last digit and matches no
	// binding.
	const Case cases[] = {
	    {"-all", "-all\n", Fail::none, -1, {}, {D1, D2}},
	    {"-s -all",
	     "-s -all\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2")}),
	     {}},
	    {"-d -all",
	     "-d -all\n",
	     Fail::none,
	     -1,
	     sorted({sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}),
	     {D1, D2}},
	    {"a dynamic MAC",
	     D1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D2, "10.0.0.2"), sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}),
	     {D1}},
	    {"a static MAC",
	     S1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2"), sta(S2, "10.0.1.2")}),
	     {}},
	    {"-s then a dynamic MAC", "-s " + D1 + "\n", Fail::none, -1, all, {}},
	    {"-d then both kinds",
	     "-d " + D1 + " " + S1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D2, "10.0.0.2"), sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}),
	     {D1}},
	    {"later switch overrides",
	     "-d -s " + S1 + " " + D1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2"), sta(S2, "10.0.1.2")}),
	     {}},
	    {"-static acts as -s",
	     "-static -all\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2")}),
	     {}},
	    {"-allx acts as -all", "-allx\n", Fail::none, -1, {}, {D1, D2}},
	    {"-a is ignored",
	     "-a " + S1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2"), sta(S2, "10.0.1.2")}),
	     {}},
	    {"nothing read after -all",
	     "-s -all -d " + D1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D1, "10.0.0.1"), dyn(D2, "10.0.0.2")}),
	     {}},
	    {"unknown MAC", other + "\n", Fail::none, -1, all, {}},
	    {"zero bytes", "", Fail::none, -EINVAL, all, {}},
	    {"newline only", "\n", Fail::none, 1, all, {}},
	    {"faulting buffer", "-all\n", Fail::user, -EFAULT, all, {}},
	    {"no memory", "-all\n", Fail::alloc, -ENOMEM, all, {}},
	    {"no newline: MAC loses a digit", D1, Fail::none, -1, all, {}},
	    {"tab joins two tokens", D1 + "\t" + S1 + "\n", Fail::none, -1, all, {}},
	    {"embedded NUL ends the text",
	     D1 + "\0 "s + S1 + "\n",
	     Fail::none,
	     -1,
	     sorted({dyn(D2, "10.0.0.2"), sta(S1, "10.0.1.1"), sta(S2, "10.0.1.2")}),
	     {D1}},
	    {"short tokens at the end", "x -\n", Fail::none, -1, all, {}},
	    {"lone dash", "-\n", Fail::none, -1, all, {}},
	    {"only 4094 characters read", beyond, Fail::none, -1, all, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Restore the four bindings.
		ASSERT_EQ(write("dhcp_snp_del_ipmac", "-all\n"), 5);
		// The table has just been emptied, so neither these inserts nor the static write can
		// collide with bindings left by the previous case.
		ASSERT_TRUE(insert_binding(D1, "10.0.0.1", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_TRUE(insert_binding(D2, "10.0.0.2", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_EQ(write("dhcp_snp_static_ipmac", kStatics), ssize_t(kStatics.size()));
		ASSERT_EQ(bindings(), all);
		// Restoring deleted whatever dynamic bindings were left, which raised events that do not
		// belong to the case.
		events();

		ssize_t want = c.want_ret == -1 ? static_cast<ssize_t>(c.text.size()) : c.want_ret;
		EXPECT_EQ(write("dhcp_snp_del_ipmac", c.text, c.fail), want);
		EXPECT_EQ(bindings(), c.want_left);
		EXPECT_EQ(deleted(), c.want_events);
	}
}

TEST_F(StaticFiles, DeleteFileCannotBeRead)
{
	sim::ProcFile f;
	// Opening succeeds; it is the read that must fail. Any negative result will do, and no text
	// may be delivered.
	ASSERT_EQ(f.open("dhcp_snp/dhcp_snp_del_ipmac"), 0);
	std::string out;
	EXPECT_LT(f.read(100, out), 0);
	EXPECT_EQ(out, "");
}

} // namespace
