// The packet-inspection tests once more for each split offset of a range:
// every frame they inject is a non-linear buffer whose head ends that many
// bytes behind the Ethernet header, the rest being its fragment. The module
// must judge and learn exactly as from the linear frame.
//
// Usage: inspect_split_tests FROM TO [gtest arguments]; FROM and TO are the
// first and last offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "inspect_fixture.h"

namespace {

// Sets the split of each round (gtest's repeat iteration) before its tests.
class SplitRounds : public ::testing::EmptyTestEventListener {
public:
	explicit SplitRounds(unsigned int from) : from_(from) {}
	void OnTestIterationStart(const ::testing::UnitTest &, int iteration) override
	{
		unsigned int at = from_ + static_cast<unsigned int>(iteration);
		inspect_test::frame_split = at;
		std::printf("frames split %u bytes behind the Ethernet header\n", at);
	}

private:
	unsigned int from_;
};

} // namespace

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s FROM TO [gtest arguments]\n", argv[0]);
		return 2;
	}
	unsigned long from = std::strtoul(argv[1], nullptr, 10);
	unsigned long to = std::strtoul(argv[2], nullptr, 10);
	if (to < from) {
		std::fprintf(stderr, "TO is below FROM\n");
		return 2;
	}
	GTEST_FLAG_SET(repeat, static_cast<int>(to - from + 1));
	// The listener list owns what it is given.
	::testing::UnitTest::GetInstance()->listeners().Append(
	    std::make_unique<SplitRounds>(static_cast<unsigned int>(from)).release());
	return RUN_ALL_TESTS();
}
