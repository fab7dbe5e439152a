// Parsing and checking of the settings file.
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace ctl {

namespace {

// An upper bound only: static_capacity() may allow fewer, depending on the text.
constexpr std::size_t kStaticLimit = 40; // static bindings the module takes at once
constexpr std::size_t kStaticCharsPerPair = 25;
constexpr std::size_t kWriteLimit = 4094; // characters of one write the module reads

// The words are views into line and live no longer than its text. A carriage return counts as a
// blank, so files with CRLF line ends parse alike. After a last word that reaches the end, at
// becomes npos and the next search ends the loop.
std::vector<std::string_view> words_of(std::string_view line)
{
	std::vector<std::string_view> words;
	std::size_t at = 0;
	while ((at = line.find_first_not_of(" \t\r", at)) != std::string_view::npos) {
		const std::size_t end = line.find_first_of(" \t\r", at);
		words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
		at = end;
	}
	return words;
}

std::string ipv4_text(std::uint32_t ip)
{
	return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
	       std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

// Case matters: "On" is refused.
std::optional<int> on_off(std::string_view w)
{
	if (w == "on" || w == "1" || w == "yes")
		return 1;
	if (w == "off" || w == "0" || w == "no")
		return 0;
	return std::nullopt;
}

// Gathers settings and errors line by line. A wrong line is recorded and parsing goes on, so that
// one run can name several. line() is called for the lines in order, then finish() once for the
// checks on whole tables.
class Parser {
public:
	void line(int no, std::string_view text)
	{
		// Set before anything else, since error() and the line lists take the number from here.
		no_ = no;
		// A # starts a comment even inside a word: "br#1" leaves "br". Without one, find() gives
		// npos and the text stays whole.
		text = text.substr(0, text.find('#'));
		const auto w = words_of(text);
		if (w.empty())
			return;
		const std::string_view key = w[0];
		const std::vector<std::string_view> args(w.begin() + 1, w.end());
		if (key == "enable")
			switch_value(s_.enable, key, args);
		else if (key == "arp-check")
			switch_value(s_.arp_check, key, args);
		else if (key == "ip-check")
			switch_value(s_.ip_check, key, args);
		else if (key == "escape-time")
			escape_time(args);
		else if (key == "trusted-server")
			trusted(args);
		else if (key == "secure-bridge")
			secure(args);
		else if (key == "static")
			static_binding(args);
		else
			error("unknown setting \"" + std::string(key) +
			      "\" (enable, arp-check, ip-check, escape-time, trusted-server, "
			      "secure-bridge, static)");
	}

	// Checks that need the whole file: the module's limits on one write.
	ParsedSettings finish()
	{
		const std::string statics = static_text(s_);
		const std::size_t capacity = static_capacity(statics);
		// capacity is also the index of the first binding that does not fit, so that binding's own
		// line gets the error. With 41 bindings and a capacity of 40, index 40 is the 41st.
		if (s_.statics.size() > capacity)
			errors_.push_back({static_lines_[capacity],
			                   "static binding " + std::to_string(capacity + 1) +
			                       " is one too many: the module takes at most " +
			                       std::to_string(capacity) + " in one write"});
		check_size(trusted_text(s_), trusted_lines_, "trusted servers");
		check_size(secure_text(s_), secure_lines_, "secure bridges");
		check_size(statics, static_lines_, "static bindings");
		// The whole-table errors were appended after those of single lines, though they may
		// concern earlier lines.
		std::sort(
		    errors_.begin(), errors_.end(),
		    [](const SettingsError &a, const SettingsError &b) { return a.line < b.line; });
		return {s_, errors_, trusted_lines_, secure_lines_};
	}

private:
	void error(std::string message) { errors_.push_back({no_, std::move(message)}); }

	// Reports the error itself, so a caller just returns on false. It must run before args is
	// indexed.
	bool arity(std::string_view key, const std::vector<std::string_view> &args, std::size_t n,
	           std::string_view what)
	{
		if (args.size() == n)
			return true;
		error(std::string(key) + " takes " + std::string(what));
		return false;
	}

	// Tests the stored value, which is set only by an accepted line: after a refused "enable
	// maybe", a later "enable on" is not called a second setting.
	bool once(std::string_view key, const std::optional<int> &v)
	{
		if (!v)
			return true;
		error(std::string(key) + " is set a second time (first on line " +
		      std::to_string(first_[std::string(key)]) + ")");
		return false;
	}

	void switch_value(std::optional<int> &v, std::string_view key,
	                  const std::vector<std::string_view> &args)
	{
		if (!arity(key, args, 1, "one value: on or off") || !once(key, v))
			return;
		const auto value = on_off(args[0]);
		if (!value) {
			error(std::string(key) + ": \"" + std::string(args[0]) +
			      "\" is not on or off");
			return;
		}
		v = value;
		first_[std::string(key)] = no_;
	}

	void escape_time(const std::vector<std::string_view> &args)
	{
		if (!arity("escape-time", args, 1, "one value: minutes from 0 to 255") ||
		    !once("escape-time", s_.escape_time))
			return;
		int m = -1;
		const auto [p, ec] =
		    std::from_chars(args[0].data(), args[0].data() + args[0].size(), m);
		// from_chars stops at the first character it cannot use, hence the test on p: "10m" reads
		// 10 but leaves the m. "300" parses and fails the range, and a number too big for int
		// fails through ec.
		if (ec != std::errc() || p != args[0].data() + args[0].size() || m < 0 || m > 255) {
			error("escape-time: \"" + std::string(args[0]) +
			      "\" is not a number of minutes from 0 to 255");
			return;
		}
		s_.escape_time = m;
		first_["escape-time"] = no_;
	}

	bool bridge(std::string_view name)
	{
		if (ctlfiles::valid_device_name(name))
			return true;
		error("\"" + std::string(name) + "\" is not a bridge name (1 to 15 characters, " +
		      "no blank, slash or colon)");
		return false;
	}

	void trusted(const std::vector<std::string_view> &args)
	{
		if (!arity("trusted-server", args, 2, "a bridge and a server MAC") ||
		    !bridge(args[0]))
			return;
		if (!ctlfiles::valid_mac(args[1])) {
			error("trusted-server: \"" + std::string(args[1]) +
			      "\" is not a MAC address (six hex pairs joined by colons)");
			return;
		}
		if (const std::string why = not_a_host_mac(args[1]); !why.empty()) {
			error("trusted-server: " + why + ", not a server's");
			return;
		}
		// Lower case lets the search below find a repeat written in other letters. same_trusted()
		// in apply also depends on it, since it lowers only the module's side.
		const std::pair<std::string, std::string> entry{std::string(args[0]),
		                                                ctlfiles::lower(args[1])};
		if (std::find(s_.trusted.begin(), s_.trusted.end(), entry) != s_.trusted.end()) {
			error("trusted-server " + entry.first + " " + entry.second +
			      " is named twice");
			return;
		}
		s_.trusted.push_back(entry);
		trusted_lines_.push_back(no_);
	}

	void secure(const std::vector<std::string_view> &args)
	{
		if (args.empty()) {
			error("secure-bridge takes one bridge name or more");
			return;
		}
		// All names are checked before the first is stored, so a refused line leaves none of its
		// bridges behind.
		for (std::string_view b : args) {
			if (!bridge(b))
				return;
			if (std::find(s_.secure.begin(), s_.secure.end(), b) != s_.secure.end()) {
				error("secure-bridge " + std::string(b) + " is named twice");
				return;
			}
		}
		for (std::string_view b : args) {
			s_.secure.emplace_back(b);
			secure_lines_.push_back(no_);
		}
	}

	void static_binding(const std::vector<std::string_view> &args)
	{
		if (!arity("static", args, 2, "a MAC and an IPv4 address"))
			return;
		if (!ctlfiles::valid_mac(args[0])) {
			error("static: \"" + std::string(args[0]) +
			      "\" is not a MAC address (six hex pairs joined by colons)");
			return;
		}
		if (const std::string why = not_a_host_mac(args[0]); !why.empty()) {
			error("static: " + why + ", not a client's");
			return;
		}
		const auto ip = ipv4_value(args[1]);
		if (!ip) {
			error("static: \"" + std::string(args[1]) + "\" is not an IPv4 address");
			return;
		}
		if (const std::string why = not_a_client_address(*ip); !why.empty()) {
			error("static: " + why);
			return;
		}
		const std::string mac = ctlfiles::lower(args[0]);
		// A MAC may have one binding only, even when the address is the same. Two MACs with one
		// address are not refused here.
		for (std::size_t i = 0; i < s_.statics.size(); i++)
			if (s_.statics[i].mac == mac) {
				error("static: " + mac + " has a binding already (line " +
				      std::to_string(static_lines_[i]) + ")");
				return;
			}
		// Written as the module lists it: "192.168.1.010" as 192.168.1.10.
		s_.statics.push_back({mac, ipv4_text(*ip)});
		static_lines_.push_back(no_);
	}

	// The size belongs to the table as a whole, so the error goes to its last line.
	void check_size(const std::string &text, const std::vector<int> &lines,
	                std::string_view what)
	{
		if (text.size() > kWriteLimit && !lines.empty())
			errors_.push_back(
			    {lines.back(), "the " + std::string(what) + " make " +
			                       std::to_string(text.size()) +
			                       " characters, more than the module reads "
			                       "in one write (" +
			                       std::to_string(kWriteLimit) + ")"});
	}

	Settings s_;
	std::vector<SettingsError> errors_;
	int no_ = 0;
	// Each runs parallel to its table in s_: trusted_lines_[i] is the line that gave
	// s_.trusted[i]. The two must grow together, or errors, including those of missing_bridges()
	// in apply, name wrong lines.
	std::vector<int> trusted_lines_, secure_lines_, static_lines_;
	std::map<std::string, int> first_; // line of each switch set
};

// Words joined by spaces, ended by the newline that the module drops.
std::string joined(const std::vector<std::string> &words)
{
	// No words give an empty text, not a lone newline; add_table() in apply adds the newline when
	// a table is to be emptied.
	if (words.empty())
		return "";
	std::string out;
	for (const std::string &w : words)
		out += (out.empty() ? "" : " ") + w;
	return out + "\n";
}

} // namespace

// Counts lines from 1. A text that ends in a newline yields one more, empty line, which the parser
// ignores; an empty text yields just that line and so no settings.
ParsedSettings parse_settings(std::string_view text)
{
	Parser p;
	int no = 1;
	for (;;) {
		const std::size_t nl = text.find('\n');
		p.line(no++, text.substr(0, nl));
		if (nl == std::string_view::npos)
			break;
		text.remove_prefix(nl + 1);
	}
	return p.finish();
}

std::optional<std::uint32_t> ipv4_value(std::string_view text)
{
	if (!ctlfiles::valid_ipv4(text))
		return std::nullopt;
	std::uint32_t ip = 0;
	for (int part = 0; part < 4; part++) {
		const std::size_t dot = text.find('.');
		unsigned v = 0;
		std::from_chars(text.data(), text.data() + std::min(dot, text.size()), v);
		ip = ip << 8 | v;
		// After the last part dot is npos, and dot + 1 wraps to 0: nothing is removed, and the
		// loop ends anyway.
		text.remove_prefix(std::min(dot + 1, text.size()));
	}
	return ip;
}

// Expects a text that valid_mac() has accepted, since two characters are read without a length
// check. The result is empty for a usable MAC, else the reason.
std::string not_a_host_mac(std::string_view mac)
{
	const std::string m = ctlfiles::lower(mac);
	if (m == "00:00:00:00:00:00")
		return m + " is the all-zero MAC";
	// Has to come before the multicast test, which would match this address too.
	if (m == "ff:ff:ff:ff:ff:ff")
		return m + " is the broadcast MAC";
	unsigned first = 0;
	std::from_chars(m.data(), m.data() + 2, first, 16);
	// The lowest bit of the first octet marks a group address: 01:00:5e:00:00:01 has it,
	// 02:00:00:00:00:01 does not.
	if (first & 1)
		return m + " is a multicast MAC";
	return "";
}

std::string not_a_client_address(std::uint32_t ip)
{
	const std::string text = ipv4_text(ip);
	if (ip >> 24 == 0)
		return text + " cannot be a client's address (0.0.0.0/8 is \"this network\")";
	if (ip >> 24 == 127)
		return text + " cannot be a client's address (127.0.0.0/8 is loopback)";
	// Tested before the reserved range, which contains this address and would give the less exact
	// reason.
	if (ip == 0xffffffffu)
		return text + " cannot be a client's address (the broadcast address)";
	if (ip >> 28 == 14)
		return text + " cannot be a client's address (224.0.0.0/4 is multicast)";
	if (ip >> 28 == 15)
		return text + " cannot be a client's address (240.0.0.0/4 is reserved)";
	return "";
}

// Bridge and MAC alternate on one line: "br-a 02:00:00:00:00:01 br-b 02:00:00:00:00:02".
std::string trusted_text(const Settings &s)
{
	std::vector<std::string> words;
	for (const auto &[bridge, mac] : s.trusted) {
		words.push_back(bridge);
		words.push_back(mac);
	}
	return joined(words);
}

std::string secure_text(const Settings &s)
{
	return joined(s.secure);
}

std::string static_text(const Settings &s)
{
	std::vector<std::string> words;
	for (const auto &b : s.statics) {
		words.push_back(b.mac);
		words.push_back(b.ip);
	}
	return joined(words);
}

std::size_t static_capacity(std::string_view text)
{
	const auto k = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
		return !std::isspace(static_cast<unsigned char>(c));
	}));
	return std::min(kStaticLimit, k / kStaticCharsPerPair + 1);
}

} // namespace ctl
