// The administrator's line of a DHCP_SNP message: words instead of numbers,
// as dhcp-snp-events prints events by default.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nlformat {

// One line (without newline and without time stamp), for example
//   client added   02:c0:00:00:00:10  0.0.0.0  br-lan_1  label 1  host laptop  renew 900 s
//   server ack     02:5e:00:00:01:01  192.168.1.2/24  label 1
// A client's bridge is not in its record: the caller may name it. Fields
// that are empty are left out; texts with blanks or bytes outside printable
// ASCII are quoted as the runner quotes bytes.
std::string format_netlink_readable(std::span<const std::uint8_t> msg,
                                    std::string_view bridge = {});

// The prefix length of a dotted subnet mask ("255.255.255.0" is 24), or -1
// when the text is not a contiguous mask.
int mask_prefix(std::string_view mask);

} // namespace nlformat
