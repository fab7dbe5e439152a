// Walking the table listing row by row with the texts known beforehand.
#include "table_rows.h"

#include <map>

namespace ctlfiles {

namespace {

// The listing's column widths (minimums: a longer text is printed whole).
constexpr std::size_t kMacWidth = 20, kIpWidth = 20, kBridgeWidth = 16, kRenewWidth = 15,
                      kHostWidth = 30, kUidWidth = 21, kVendorWidth = 30, kStatusWidth = 20;

// A text already as long as width or longer comes back uncut and without a blank after it.
std::string padded(std::string_view text, std::size_t width)
{
	std::string out(text);
	if (out.size() < width)
		out.resize(width, ' ');
	return out;
}

// text at the front of rest, then the blanks that pad it to width.
bool take(std::string_view &rest, std::string_view text, std::size_t width)
{
	if (!rest.starts_with(text))
		return false;
	// A text that fills its column needs no blank after it, and width 0 asks for the text alone.
	// rest moves only on success.
	std::size_t n = text.size();
	for (; n < width; n++)
		if (n >= rest.size() || rest[n] != ' ')
			return false;
	rest.remove_prefix(n);
	return true;
}

// A word without blanks (a bridge name, a number) padded to width.
std::optional<std::string_view> take_word(std::string_view &rest, std::size_t width)
{
	const std::size_t end = rest.find_first_of(" \n");
	// A word must be followed by a blank or newline, so a listing cut off inside a word is
	// refused.
	if (end == 0 || end == std::string_view::npos)
		return std::nullopt;
	const std::string_view word = rest.substr(0, end);
	if (!take(rest, word, width))
		return std::nullopt;
	return word;
}

} // namespace

// The padding of the last column is part of the line too: 172 characters, then the newline.
// match_table_rows compares it exactly.
std::string table_header()
{
	return padded("mac", kMacWidth) + padded("ip", kIpWidth) +
	       padded("bridge_name", kBridgeWidth) + padded("renew_time", kRenewWidth) +
	       padded("host_name", kHostWidth) + padded("uid", kUidWidth) +
	       padded("vender_id", kVendorWidth) + padded("status", kStatusWidth) + "\n";
}

// Host, uid and vendor texts may hold blanks, so a row cannot be split into words. Its MAC picks
// the known binding, whose texts then tell where each column ends.
std::optional<std::vector<Binding>> match_table_rows(std::string_view listing,
                                                     const std::vector<Binding> &dynamic,
                                                     const std::vector<StaticBinding> &statics,
                                                     std::string &why)
{
	// Each known binding by its MAC, taken once.
	std::map<std::string, Binding> known;
	// When two dynamic bindings share a MAC, emplace keeps the first.
	for (const Binding &b : dynamic)
		known.emplace(lower(b.mac), b);
	for (const StaticBinding &s : statics) {
		Binding b;
		b.mac = s.mac;
		b.ip = s.ip;
		b.host = b.uid = b.vendor = "NULL";
		b.dynamic = false;
		if (!known.emplace(lower(s.mac), b).second) {
			why = "the static binding " + s.mac + " is also dynamic";
			return std::nullopt;
		}
	}
	std::vector<Binding> out;
	std::string_view rest = listing;
	// An empty listing needs no header, but passes only when no bindings are known.
	if (!rest.empty() && !take(rest, table_header(), 0)) {
		why = "the listing does not start with its header";
		return std::nullopt;
	}
	while (!rest.empty()) {
		const std::string mac = lower(rest.substr(0, 17));
		const auto k = known.find(mac);
		if (!valid_mac(mac) || k == known.end()) {
			why = "row " + std::to_string(out.size() + 1) +
			      " is not one of the module's bindings";
			return std::nullopt;
		}
		Binding b = k->second;
		// Taking the binding out makes a second row for the same MAC fail, and leaves in known
		// just those that have no row.
		known.erase(k);
		std::optional<std::string_view> bridge, renew;
		// The columns are consumed from left to right, so the order of these calls must follow the
		// listing. The lookup ignores case, but the row itself must print its MAC in lower case.
		if (!take(rest, mac, kMacWidth) || !take(rest, b.ip, kIpWidth) ||
		    !(bridge = take_word(rest, kBridgeWidth)) ||
		    !(renew = take_word(rest, kRenewWidth)) || !take(rest, b.host, kHostWidth) ||
		    !take(rest, b.uid, kUidWidth) || !take(rest, b.vendor, kVendorWidth) ||
		    !take(rest, b.dynamic ? "dynamic\n" : "static\n", 0)) {
			why = "the row of " + mac + " differs from the module's binding";
			return std::nullopt;
		}
		// The bridge comes from the listing. The renew word is only stepped over, so b.renew keeps
		// the value of the known binding, 0 for a static one.
		b.bridge = *bridge;
		out.push_back(std::move(b));
	}
	if (!known.empty()) {
		why = "the listing has no row for " + known.begin()->second.mac;
		return std::nullopt;
	}
	return out;
}

} // namespace ctlfiles
