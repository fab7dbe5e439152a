// The kernel module's messages carry the family id the kernel assigned; the
// client shows them with the family's own id, so that both channels print
// the same lines. Only the family's messages change, and a datagram whose
// lengths lie is left alone past the lie.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <linux/netlink.h>

#include "dhcp_snp_uapi.h"
#include "genl_transport.h"

namespace {

constexpr std::uint16_t kKernelId = 0x20;

const events::Channel kKernel{16, kKernelId, 9, 0, true};

// A message of type with payload bytes of value fill.
void add_message(std::vector<std::uint8_t> &d, std::uint16_t type, std::uint32_t payload,
                 std::uint8_t fill)
{
	nlmsghdr h{};
	h.nlmsg_len = static_cast<std::uint32_t>(sizeof h + payload);
	h.nlmsg_type = type;
	const std::size_t at = d.size();
	d.resize(at + NLMSG_ALIGN(h.nlmsg_len), fill);
	std::memcpy(d.data() + at, &h, sizeof h);
}

std::uint16_t type_at(const std::vector<std::uint8_t> &d, std::size_t at)
{
	nlmsghdr h;
	std::memcpy(&h, d.data() + at, sizeof h);
	return h.nlmsg_type;
}

TEST(GenlTransport, TheKernelsFamilyIdBecomesTheFamilysOwnAndNothingElseChanges)
{
	std::vector<std::uint8_t> d;
	add_message(d, kKernelId, 260, 0xaa);   // an event
	add_message(d, NLMSG_ERROR, 20, 0x00);  // the acknowledgement
	add_message(d, kKernelId + 1, 8, 0xbb); // another family's
	std::vector<std::uint8_t> want = d;
	events::as_family_datagram(d, kKernel);
	EXPECT_EQ(type_at(d, 0), DHCP_SNP_GENL_ID);
	EXPECT_EQ(type_at(d, 276), NLMSG_ERROR);
	EXPECT_EQ(type_at(d, 312), kKernelId + 1);
	// Only the type field of the first message differs.
	std::memcpy(want.data() + offsetof(nlmsghdr, nlmsg_type),
	            d.data() + offsetof(nlmsghdr, nlmsg_type), 2);
	EXPECT_EQ(d, want);
}

TEST(GenlTransport, TheDaemonsMessagesStayAsTheyAre)
{
	std::vector<std::uint8_t> d;
	add_message(d, DHCP_SNP_GENL_ID, 260, 0xaa);
	add_message(d, kKernelId, 8, 0xbb);
	const std::vector<std::uint8_t> want = d;
	events::as_family_datagram(d, events::daemon_channel(1234));
	EXPECT_EQ(d, want);
}

TEST(GenlTransport, AMessageLongerThanTheDatagramEndsTheWalk)
{
	std::vector<std::uint8_t> d;
	add_message(d, kKernelId, 8, 0xaa);
	add_message(d, kKernelId, 8, 0xbb);
	nlmsghdr h;
	std::memcpy(&h, d.data(), sizeof h);
	h.nlmsg_len = 4096; // claims far more than there is
	std::memcpy(d.data(), &h, sizeof h);
	events::as_family_datagram(d, kKernel);
	EXPECT_EQ(type_at(d, 0), kKernelId);
	EXPECT_EQ(type_at(d, 24), kKernelId);
}

} // namespace
