/*
 * Answers a leading "--version" with one line on standard output.
 */
#include "program_version.h"

#include <cstdio>
#include <string_view>

namespace dhcp_snp {

bool print_version_if_asked(int argc, char **argv, std::string_view program)
{
	if (argc < 2 || std::string_view(argv[1]) != "--version")
		return false;
	// The precision bounds the read, as a string_view need not be null-terminated.
	std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(),
	            DHCP_SNP_VERSION);
	return true;
}

} // namespace dhcp_snp
