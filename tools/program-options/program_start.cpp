/*
 * Picks the first early ending that applies: version, then failed parse, then help.
 */
#include "program_start.h"

#include <iostream>

#include "program_version.h"

namespace dhcp_snp {

std::optional<int> exit_before_running(const ProgramText &program, int argc, char **argv,
                                       bool parsed, bool help, std::string_view reason)
{
	// Asked before parsed is looked at, so "--version" ends with 0 even when the parser rejected
	// it.
	if (print_version_if_asked(argc, argv, program.name))
		return 0;
	if (!parsed) {
		if (!reason.empty())
			std::cerr << program.name << ": " << reason << "\n";
		std::cerr << program.usage;
		return kUsageStatus;
	}
	if (help) {
		std::cout << program.usage << program.help;
		return 0;
	}
	return std::nullopt;
}

} // namespace dhcp_snp
