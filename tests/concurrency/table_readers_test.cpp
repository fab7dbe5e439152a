// Several readers of dhcp_snp_table at once, each taking the listing in
// small pieces, so that every read is a pass of its own that starts again
// at its position and lets go of hash_lock between buckets, where another
// reader's pass runs in between. Each reader keeps its place with its own
// open file: every one of them gets every binding of a table that does not
// change exactly once, in walk order, with the header once at the top.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../module/binding_keys.h"
#include "../module/module_fixture.h"

namespace {

using binding_test::Key;
using binding_test::mac_of;

constexpr int kReaders = 4;
constexpr int kRounds = 150; // whole listings per reader
constexpr unsigned kBindings = DHCP_SNP_MAX_DYN;
const std::string kTable = "dhcp_snp/dhcp_snp_table";

// The listing read through one open file, count bytes at a time.
std::string read_in_pieces(size_t count)
{
	sim::ProcFile f;
	std::string text, piece;
	if (f.open(kTable) != 0)
		return "open failed";
	while (f.read(count, piece) > 0)
		text += piece;
	return text;
}

// How often each line of the listing appears in text.
std::map<std::string, int> line_counts(const std::string &text)
{
	std::map<std::string, int> out;
	for (size_t at = 0; at < text.size();) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			nl = text.size() - 1;
		out[text.substr(at, nl + 1 - at)]++;
		at = nl + 1;
	}
	return out;
}

class TableReaders : public LoadedModule {};

TEST_F(TableReaders, EachReaderGetsEveryBindingOnce)
{
	// Eight bindings in each of the 16 buckets: every pass crosses buckets.
	for (unsigned i = 0; i < kBindings; i++) {
		Key k(mac_of(i), DHCP_SNP_TYPE_DYNAMIC);
		k.ip({10, 0, static_cast<u8>(i / 250), static_cast<u8>(i % 250 + 1)});
		ASSERT_EQ(k.insert(), 1);
	}
	const std::string whole = read_in_pieces(1 << 20);
	const std::map<std::string, int> want = line_counts(whole);
	ASSERT_EQ(want.size(), kBindings + 1) << "the header and one row per binding";

	std::atomic<bool> go{false};
	std::atomic<int> wrong{0};
	std::vector<std::string> first_wrong(kReaders);
	std::vector<std::thread> readers;
	for (int t = 0; t < kReaders; t++)
		readers.emplace_back([&, t] {
			while (!go.load(std::memory_order_acquire))
				std::this_thread::yield();
			// Pieces shorter than a row, of a different length per
			// reader, so the readers' passes fall out of step.
			const size_t count = 40 + 13 * static_cast<size_t>(t);
			for (int r = 0; r < kRounds; r++) {
				std::string text = read_in_pieces(count);
				if (text == whole)
					continue;
				wrong++;
				if (first_wrong[t].empty())
					first_wrong[t] = text;
			}
		});
	go.store(true, std::memory_order_release);
	for (std::thread &th : readers)
		th.join();

	EXPECT_EQ(wrong.load(), 0)
	    << "listings that differ from the table, of " << kReaders * kRounds;
	for (int t = 0; t < kReaders; t++) {
		if (first_wrong[t].empty())
			continue;
		std::map<std::string, int> got = line_counts(first_wrong[t]);
		int missing = 0, repeated = 0;
		for (const auto &[line, n] : want)
			missing += got.count(line) ? 0 : n;
		for (const auto &[line, n] : got)
			repeated += n > 1 ? n - 1 : 0;
		ADD_FAILURE() << "reader " << t << ": " << missing << " rows missing, " << repeated
		              << " repeated";
	}
}

} // namespace
