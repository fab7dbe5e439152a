// dhcp-snp-sim: plays a scenario script against the module on the simulated
// platform. The script comes from the file named on the command line, or from
// standard input; the first error stops the run with "line N: message".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "runner.h"

namespace {

// Every line in order; 0 when the script ran to its end, 1 at the first error.
// With echo, each line of the script is printed before what it prints:
// commands after "$ ", comments and blank lines as they stand.
int play(std::istream &script, bool echo)
{
	runner::State state;
	std::string line;
	for (long number = 1; std::getline(script, line); number++) {
		if (echo) {
			bool command = line.find_first_not_of(" \t\r") != std::string::npos &&
			               line[line.find_first_not_of(" \t\r")] != '#';
			std::printf("%s%s\n", command ? "$ " : "", line.c_str());
		}
		try {
			runner::run_line(state, runner::tokenize(line));
		} catch (const std::exception &e) {
			std::fflush(stdout);
			std::fprintf(stderr, "line %ld: %s\n", number, e.what());
			return 1;
		}
	}
	std::fflush(stdout);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	bool echo = argc > 1 && std::string(argv[1]) == "--echo";
	int first = echo ? 2 : 1;
	if (argc > first + 1) {
		std::fprintf(stderr, "usage: %s [--echo] [SCRIPT]\n", argv[0]);
		return 1;
	}
	if (argc == first)
		return play(std::cin, echo);
	std::ifstream script(argv[first]);
	if (!script) {
		std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[first]);
		return 1;
	}
	return play(script, echo);
}
