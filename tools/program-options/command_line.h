// The options and words of a command line, one at a time, by getopt_long,
// held to the forms every program here takes: "--name value",
// "--name=value", "-h", a letter that counts repeated ("-vv"), and words
// between the options. An abbreviated long name, letters run together
// ("-hv") and "--" are wrong options, so that no prefix of a name comes to
// mean another option when one is added.
#pragma once

#include <getopt.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dhcp_snp {

// One long option of a program: "--NAME", with a value or without.
struct LongOption {
	const char *name;
	bool takes_value;
	int id; // what the walk gives for it: its short letter, or any number above 255
};

// One step of the command line.
struct Argument {
	enum class Kind {
		option,        // id (and value) are set
		word,          // value is the word: not an option (a command, a file, "-")
		wrong_option,  // no option of the program, or one with a value it does not take
		missing_value, // the last argument is an option that takes a value
	};
	Kind kind;
	int id = 0;
	std::string_view value;
	std::string_view text; // the argument as it was written, for a message
};

// A walk over argv[1..argc-1]. getopt_long keeps its place in globals:
// one walk at a time.
class CommandLine {
public:
	// shorts: the letters of the short options, none of which takes a
	// value; repeatable: those of them that may stand repeated ("-vvv").
	CommandLine(int argc, char *const *argv, std::string_view shorts,
	            std::span<const LongOption> longs, std::string_view repeatable = {});

	// The next step, or nothing after the last argument.
	std::optional<Argument> next();
	// The argument after a word as it stands, whatever it looks like
	// ("apply FILE" takes "-x" as the file); nothing at the end.
	std::optional<std::string_view> next_word();

private:
	bool long_name_exact(std::string_view text) const;
	bool letters_allowed(std::string_view text) const;

	int argc_;
	char *const *argv_;
	std::string shorts_;
	std::string repeatable_;
	std::vector<option> longs_;
	bool in_letters_ = false; // within "-vv": the next letter is getopt's
};

} // namespace dhcp_snp
