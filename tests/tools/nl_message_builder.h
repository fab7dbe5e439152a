// DHCP_SNP family messages built byte by byte for the tests of their text,
// readable and JSON forms.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dhcp_snp_uapi.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The record is copied as raw memory, so Record must be trivially copyable. It starts at byte 24,
// after headers of 16, 4 and 4 bytes; a 40-byte record gives an attribute length of 44 and a
// message of 64.
template <class Record>
Bytes family_message(u8 cmd, u16 attr, const Record &rec)
{
	Bytes b(NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN + sizeof rec);
	nlmsghdr nlh{static_cast<u32>(b.size()), DHCP_SNP_GENL_ID, 0, 0, 0};
	genlmsghdr genl{cmd, DHCP_SNP_GENL_VERSION, 0};
	nlattr nla{static_cast<u16>(NLA_HDRLEN + sizeof rec), attr};
	std::memcpy(b.data(), &nlh, sizeof nlh);
	std::memcpy(b.data() + NLMSG_HDRLEN, &genl, sizeof genl);
	std::memcpy(b.data() + NLMSG_HDRLEN + GENL_HDRLEN, &nla, sizeof nla);
	std::memcpy(b.data() + NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN, &rec, sizeof rec);
	return b;
}

// Text of N or more characters fills the field and leaves no terminating null.
template <std::size_t N>
void set(char (&field)[N], const std::string &text)
{
	std::memset(field, 0, N);
	std::memcpy(field, text.data(), std::min(text.size(), N));
}

} // namespace
