// The summary that dhcp-snp-ctl status prints of the control files.
#pragma once

#include <ctime>
#include <string>

#include "control_files.h"

namespace ctl {

// The switches and the escape time (whether enforcement applies at now),
// the trusted servers per bridge, the secure ports, the bindings and the
// servers seen, for an administrator. dir is named in the title.
std::string format_status(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now);

} // namespace ctl
