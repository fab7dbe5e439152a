// What every program here does before it runs: --version, the help, or the
// usage for a wrong command line.
#pragma once

#include <optional>
#include <string_view>

namespace dhcp_snp {

// The exit status of a wrong command line.
constexpr int kUsageStatus = 2;

struct ProgramText {
	std::string_view name;  // "dhcp-snp-ctl"
	std::string_view usage; // the usage lines
	std::string_view help;  // what the help adds to them
};

// The status the program ends with before it runs, or nothing when it runs:
// 0 after "--version" as the first argument ("PROGRAM VERSION") or after the
// help (the usage and the help on standard output); kUsageStatus when its
// command line did not parse ("PROGRAM: REASON" when there is a reason,
// then the usage, on standard error).
std::optional<int> exit_before_running(const ProgramText &program, int argc, char **argv,
                                       bool parsed, bool help, std::string_view reason = {});

} // namespace dhcp_snp
