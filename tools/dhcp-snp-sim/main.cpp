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
int play(std::istream &script)
{
	runner::State state;
	std::string line;
	for (long number = 1; std::getline(script, line); number++) {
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
	if (argc > 2) {
		std::fprintf(stderr, "usage: %s [SCRIPT]\n", argv[0]);
		return 1;
	}
	if (argc < 2)
		return play(std::cin);
	std::ifstream script(argv[1]);
	if (!script) {
		std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
		return 1;
	}
	return play(script);
}
