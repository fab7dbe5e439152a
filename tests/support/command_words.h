// A command line for the programs' parsers: argv as main gets it.
#pragma once

#include <initializer_list>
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

private:
	std::vector<std::string> words_;
	std::vector<char *> argv_;
};

} // namespace testing_support
