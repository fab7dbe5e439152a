// Commands on the control files under /proc/dhcp_snp: ls, write, read, readonce.
#include <cstdio>

#include "core/dhcp_snp_main.h"
#include "output_format.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// Drives the module's control files through the simulated proc filesystem. Scripts give bare file
// names, and path_of puts the module's directory in front. The results of write and readonce are
// printed as they are, so a failing call is ordinary output and the script goes on. The read
// command prints the contents and adds a result line only on failure.
constexpr long long kDefaultReadCount = 65536;
constexpr long long kMaxReadCount = 1 << 24; // a buffer the runner can allocate

std::string path_of(std::string_view file)
{
	return std::string(DHCP_SNP_PROC_DIR) + "/" + std::string(file);
}

std::size_t count_arg(std::string_view token)
{
	return static_cast<std::size_t>(number_arg(token, 0, kMaxReadCount, token));
}

} // namespace

void cmd_ls(State &, Args args)
{
	expect_count(args, 0, 0, "ls");
	if (!sim::proc_dir_exists(DHCP_SNP_PROC_DIR)) {
		print_line("no directory");
		return;
	}
	for (const sim::ProcEntryInfo &entry : sim::proc_list(DHCP_SNP_PROC_DIR)) {
		char mode[16];
		// Octal without a leading zero: a mode of 0644 prints as 644.
		std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(entry.mode));
		print_line(entry.name + " " + mode);
	}
}

void cmd_write(State &, Args args)
{
	expect_count(args, 2, 2, "write FILE TEXT");
	const ssize_t r = sim::proc_write(path_of(args[0]), args[1]);
	print_line("write " + args[0] + " = " + std::to_string(r));
}

void cmd_read(State &, Args args)
{
	expect_count(args, 1, 2, "read FILE [COUNT]");
	const std::size_t count = args.size() > 1 ? count_arg(args[1]) : kDefaultReadCount;
	ssize_t err = 0;
	// Whatever bytes came back are printed before the error line, with no newline added.
	print_bytes(sim::proc_read_all(path_of(args[0]), count, &err));
	if (err != 0)
		print_line("read " + args[0] + " = " + std::to_string(err));
}

void cmd_readonce(State &, Args args)
{
	expect_count(args, 2, 2, "readonce FILE COUNT");
	const std::size_t count = count_arg(args[1]);
	sim::ProcFile file;
	std::string bytes;
	// r holds the result of open and, if that is 0, then the result of read; a failed open leaves
	// bytes empty.
	ssize_t r = file.open(path_of(args[0]));
	if (r == 0)
		r = file.read(count, bytes);
	file.close();
	print_line("readonce " + args[0] + " = " + std::to_string(r) + " " + quote_bytes(bytes));
}

} // namespace runner
