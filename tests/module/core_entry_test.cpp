// The two helpers every binding operation relies on: filling a key and
// comparing hardware addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dhcp_snp_entry.h"

namespace {

// kMacA and kMacA2 hold the same bytes in separate arrays, so equality must come from the contents
// and not the pointers. The other two differ from kMacA only in byte 0 or byte 5, which catches a
// comparison that skips either end.
const u8 kMacA[ETH_ALEN] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const u8 kMacA2[ETH_ALEN] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const u8 kMacFirstDiffers[ETH_ALEN] = {0x01, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const u8 kMacLastDiffers[ETH_ALEN] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f};

TEST(Maccmp, ZeroOnlyForTwoEqualAddresses)
{
	struct Case {
		const char *what;
		const u8 *a;
		const u8 *b;
		int want; // 0 equal, 1 null, -1 any other non-zero
	} cases[] = {
	    {"equal, distinct buffers", kMacA, kMacA2, 0},
	    {"same buffer", kMacA, kMacA, 0},
	    {"first byte differs", kMacA, kMacFirstDiffers, -1},
	    {"last byte differs", kMacA, kMacLastDiffers, -1},
	    {"first null", nullptr, kMacA, 1},
	    {"second null", kMacA, nullptr, 1},
	    {"both null", nullptr, nullptr, 1},
	};
	for (const Case &c : cases) {
		int r = maccmp(c.a, c.b);
		// For differing addresses any non-zero result passes, whatever its sign; the null rows
		// need exactly 1.
		if (c.want == -1)
			EXPECT_NE(r, 0) << c.what;
		else
			EXPECT_EQ(r, c.want) << c.what;
	}
}

// A key prefilled with a recognisable pattern, so untouched fields show.
dhcp_snp_entry patterned()
{
	dhcp_snp_entry e;
	// The fill also overwrites the list pointers, so such an entry must never be linked into or
	// removed from a list.
	std::memset(&e, 0xa5, sizeof e);
	return e;
}

TEST(PushDhcpData, WritesTheFiveFieldsAndDevNameOnlyWhenGiven)
{
	// The x sits behind the first NUL, so a copy that stopped after "ra0" would fail the 16-byte
	// comparison below.
	const char dev[IFNAMSIZ] = "ra0\0\0\0\0\0\0\0\0\0\0\0x"; // all 16 bytes copied

	dhcp_snp_entry e = patterned();
	dhcp_snp_push_dhcp_data(&e, 0x0a01a8c0, 7, dev, DHCP_SNP_TYPE_STATIC, 12345, kMacA);
	EXPECT_EQ(std::memcmp(e.mac, kMacA, ETH_ALEN), 0);
	EXPECT_EQ(e.ip, 0x0a01a8c0u);
	EXPECT_EQ(e.ifindex, 7u);
	EXPECT_EQ(e.type, DHCP_SNP_TYPE_STATIC);
	EXPECT_EQ(e.expires, 12345u);
	EXPECT_EQ(std::memcmp(e.dev_name, dev, IFNAMSIZ), 0);

	// Everything else is the caller's.
	dhcp_snp_entry want = patterned();
	EXPECT_EQ(std::memcmp(e.host_name, want.host_name, sizeof e.host_name), 0);
	EXPECT_EQ(std::memcmp(e.vlan, want.vlan, sizeof e.vlan), 0);
	EXPECT_EQ(e.acked, want.acked);
	EXPECT_EQ(std::memcmp(e.bridge_name, want.bridge_name, sizeof e.bridge_name), 0);
	EXPECT_EQ(std::memcmp(&e.list, &want.list, sizeof e.list), 0);

	// With a null device name the old bytes must stay as 0xa5, not be cleared.
	dhcp_snp_entry no_dev = patterned();
	dhcp_snp_push_dhcp_data(&no_dev, 1, 2, nullptr, DHCP_SNP_TYPE_DYNAMIC, 3, kMacA);
	EXPECT_EQ(no_dev.ip, 1u);
	EXPECT_EQ(no_dev.expires, 3u);
	EXPECT_EQ(std::memcmp(no_dev.dev_name, want.dev_name, IFNAMSIZ), 0);
}

TEST(PushDhcpData, NullMacOrEntryChangesNothing)
{
	dhcp_snp_entry e = patterned();
	dhcp_snp_push_dhcp_data(&e, 1, 2, "eth1", DHCP_SNP_TYPE_STATIC, 3, nullptr);
	dhcp_snp_entry want = patterned();
	// Comparing the whole entry shows even a single field written before the null check.
	EXPECT_EQ(std::memcmp(&e, &want, sizeof e), 0);

	dhcp_snp_push_dhcp_data(nullptr, 1, 2, "eth1", DHCP_SNP_TYPE_STATIC, 3, kMacA); // no crash
}

} // namespace
