// --version of every installed program: the project's version (CMake's
// project version, the one number of the programs, the kernel module and the
// packages).
#pragma once

#include <string_view>

namespace dhcp_snp {

// Whether the command line asks for the version: "--version" as the first
// argument. If so, "PROGRAM VERSION" has been printed on standard output and
// the program ends with status 0.
bool print_version_if_asked(int argc, char **argv, std::string_view program);

} // namespace dhcp_snp
