// The bindings as the module holds them, for the tools that show them: its
// dump over the family's netlink channel (open to every user) gives the
// dynamic bindings with their exact texts, dhcp_snp_static_ipmac the static
// ones, and the table listing each binding's bridge (table_rows.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control_files.h"
#include "genl_transport.h"

namespace modstate {

// How long a dump may take before the module counts as not answering.
inline constexpr int kDumpTimeoutMs = 2000;

// The kernel module's channel when its family is registered, else
// dhcp-snpd's at daemon_port.
events::Channel module_channel(std::uint32_t daemon_port);

// The dynamic bindings of one dump on channel c (bridge left empty);
// nullopt with a reason when no complete answer came within timeout_ms.
// On the daemon's channel only replies that root sent count.
std::optional<std::vector<ctlfiles::Binding>> dump_bindings(const events::Channel &c,
                                                            int timeout_ms, std::string &err);

// Sets s.bindings from the dump on c, the static bindings of s and the
// bridges of the listing in dir. When the listing keeps changing under the
// reads, the bindings come without bridges and s.problems says so; when
// the dump fails, s.bindings is empty and s.problems says why.
void read_bindings(const std::string &dir, const events::Channel &c, ctlfiles::Snapshot &s);

} // namespace modstate
