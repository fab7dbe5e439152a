// A command line for the programs' parsers: argv as main gets it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

class CommandWords {
public:
	// The arguments after the program's name.
	CommandWords(std::initializer_list<std::string> args) : words_{"program"}
	{
		words_.insert(words_.end(), args);
		for (std::string &w : words_)
			argv_.push_back(w.data());
		argv_.push_back(nullptr);
	}
	CommandWords(const CommandWords &) = delete;
	CommandWords &operator=(const CommandWords &) = delete;

	int argc() const { return static_cast<int>(words_.size()); }
	char **argv() { return argv_.data(); }
	// The arguments as one line, for a failure's message.
	std::string joined() const
	{
		std::string line;
		for (std::size_t i = 1; i < words_.size(); i++)
			line += (i > 1 ? " " : "") + words_[i];
		return line;
	}

private:
	std::vector<std::string> words_;
	std::vector<char *> argv_;
};

// Every one of the command lines is refused: parse gives nothing.
template <class Parse>
void expect_refused(std::span<CommandWords> lines, Parse parse)
{
	for (CommandWords &line : lines)
		EXPECT_FALSE(parse(line.argc(), line.argv())) << "\"" << line.joined() << "\"";
}

} // namespace testing_support
