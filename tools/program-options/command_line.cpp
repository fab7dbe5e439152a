#include "command_line.h"

namespace dhcp_snp {

CommandLine::CommandLine(int argc, char *const *argv, std::string_view shorts,
                         std::span<const LongOption> longs, std::string_view repeatable)
    // "+": stop at a word instead of moving the words behind the options;
    // ":": a missing value reported as such, and nothing printed.
    : argc_(argc), argv_(argv), shorts_("+:" + std::string(shorts)), repeatable_(repeatable)
{
	for (const LongOption &o : longs)
		longs_.push_back(
		    {o.name, o.takes_value ? required_argument : no_argument, nullptr, o.id});
	longs_.push_back({nullptr, 0, nullptr, 0});
	// optind 0 makes getopt_long forget any earlier walk; a walk over no
	// argument leaves it set up at argv[1].
	opterr = 0;
	optind = 0;
	getopt_long(1, argv_, shorts_.c_str(), longs_.data(), nullptr);
}

bool CommandLine::long_name_exact(std::string_view text) const
{
	const std::string_view name = text.substr(2, text.find('=') - 2);
	for (const option &o : longs_)
		if (o.name != nullptr && name == o.name)
			return true;
	return false;
}

// "-x" alone, or "-xxx" for a letter that may repeat.
bool CommandLine::letters_allowed(std::string_view text) const
{
	return text.size() == 2 || (repeatable_.find(text[1]) != std::string::npos &&
	                            text.find_first_not_of(text[1], 1) == std::string_view::npos);
}

std::optional<Argument> CommandLine::next()
{
	using Kind = Argument::Kind;
	if (!in_letters_) {
		if (optind >= argc_)
			return std::nullopt;
		const std::string_view text = argv_[optind];
		if (text == "--" || text.size() < 2 || text[0] != '-') {
			optind++;
			return text == "--" ? Argument{Kind::wrong_option, 0, {}, text}
			                    : Argument{Kind::word, 0, text, text};
		}
	}
	const int at = optind;
	int long_index = -1;
	const int c = getopt_long(argc_, argv_, shorts_.c_str(), longs_.data(), &long_index);
	const std::string_view text = argv_[at];
	in_letters_ = optind == at;
	const bool is_long = text.starts_with("--");
	if (c == -1)
		return std::nullopt;
	if (c == '?' || (is_long && !long_name_exact(text)) || (!is_long && !letters_allowed(text)))
		return Argument{Kind::wrong_option, 0, {}, text};
	if (c == ':')
		return Argument{Kind::missing_value, optopt, {}, text};
	return Argument{Kind::option, c, optarg != nullptr ? optarg : "", text};
}

std::optional<std::string_view> CommandLine::next_word()
{
	if (in_letters_ || optind >= argc_)
		return std::nullopt;
	return argv_[optind++];
}

} // namespace dhcp_snp
