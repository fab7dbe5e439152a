// The drops part of dhcp-snp-ctl status: the module's counters per port and
// reason, its drop reports, the last offenders and the rogue servers.
#pragma once

#include <cstdint>
#include <string>

#include "drops.h"

namespace ctl {

// How long ago, for an administrator: "12 s", "5 min", "3 h 04 min".
std::string age_text(std::uint64_t seconds);

// The section, from the reply to the counters command; at most
// kLastOffenders of the most recent offenders are listed, every rogue
// server (an offender of reason rogue-server).
inline constexpr std::size_t kLastOffenders = 10;
std::string drops_section(const nlformat::DropCounters &c);

} // namespace ctl
