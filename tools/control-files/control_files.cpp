// Reading, parsing and writing the module's control files.
#include "control_files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <tuple>

namespace ctlfiles {

namespace {

// The views point into text, which must outlive them. A final newline adds no empty line: "a\nb\n"
// gives "a" and "b", while a blank line in between gives an empty view.
std::vector<std::string_view> lines_of(std::string_view text)
{
	std::vector<std::string_view> lines;
	while (!text.empty()) {
		const std::size_t nl = text.find('\n');
		lines.push_back(text.substr(0, nl));
		// The last line may lack its newline. Without this break, npos + 1 would wrap to 0, remove
		// nothing and repeat the same line forever.
		if (nl == std::string_view::npos)
			break;
		text.remove_prefix(nl + 1);
	}
	return lines;
}

// A run of blanks counts as one separator, so an empty field vanishes instead of giving an empty
// word. Callers that must notice empty fields need another way to split.
std::vector<std::string_view> words_of(std::string_view line, std::string_view blanks = " \t")
{
	std::vector<std::string_view> words;
	std::size_t at = 0;
	while ((at = line.find_first_not_of(blanks, at)) != std::string_view::npos) {
		const std::size_t end = line.find_first_of(blanks, at);
		words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
		// After the last word this is npos, from which the next search finds nothing and ends the
		// loop.
		at = end;
	}
	return words;
}

// The whole text must be the number: blanks, a leading plus sign, trailing characters and overflow
// all give false. After "12x" out already holds 12, so use it only on true.
template <class T>
bool number(std::string_view text, T &out)
{
	const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
	return ec == std::errc() && p == text.data() + text.size();
}

// "key:value" → value, when the prefix is there.
bool after(std::string_view text, std::string_view key, std::string_view &value)
{
	if (!text.starts_with(key))
		return false;
	value = text.substr(key.size());
	return true;
}

// A file that cannot be read or holds anything but one number adds an entry to s.problems and
// gives nullopt, so the remaining files are still read.
std::optional<int> read_number(const std::string &dir, const char *name, Snapshot &s)
{
	std::string err;
	const auto text = read_file(dir + "/" + name, err);
	int v = 0;
	if (!text) {
		s.problems.push_back(std::string(name) + ": " + err);
		return std::nullopt;
	}
	const auto words = words_of(*text, " \t\n");
	if (words.size() != 1 || !number(words[0], v)) {
		s.problems.push_back(std::string(name) + ": not a number: " + *text);
		return std::nullopt;
	}
	return v;
}

std::string read_listing(const std::string &dir, const char *name, Snapshot &s)
{
	std::string err;
	const auto text = read_file(dir + "/" + name, err);
	if (!text)
		s.problems.push_back(std::string(name) + ": " + err);
	return text.value_or("");
}

} // namespace

// Splits at tabs only and needs exactly four fields, as in
// "ra0\tidx:3\tbr:br-lan_1\t02:5e:00:00:01:01". The server's MAC is copied without a check of its
// form.
std::vector<TrustedServer> parse_trusted(std::string_view text)
{
	std::vector<TrustedServer> out;
	for (std::string_view line : lines_of(text)) {
		const auto f = words_of(line, "\t");
		std::string_view idx, br;
		TrustedServer t;
		if (f.size() != 4 || !after(f[1], "idx:", idx) || !number(idx, t.ifindex) ||
		    !after(f[2], "br:", br))
			continue;
		t.port = f[0];
		t.bridge = br;
		t.server_mac = f[3];
		out.push_back(t);
	}
	return out;
}

// The commas stay attached to the words when "dev:ra0, idx:3, br_name:br-lan_1" is split at
// blanks. They are required, then cut off, since number() would refuse "3,".
std::vector<SecurePort> parse_secure(std::string_view text)
{
	std::vector<SecurePort> out;
	for (std::string_view line : lines_of(text)) {
		const auto f = words_of(line, " ");
		std::string_view dev, idx, br;
		SecurePort p;
		if (f.size() != 3 || !after(f[0], "dev:", dev) || !dev.ends_with(',') ||
		    !after(f[1], "idx:", idx) || !idx.ends_with(',') ||
		    !number(idx.substr(0, idx.size() - 1), p.ifindex) ||
		    !after(f[2], "br_name:", br))
			continue;
		p.port = dev.substr(0, dev.size() - 1);
		p.bridge = br;
		out.push_back(p);
	}
	return out;
}

// A line of column titles is dropped by valid_mac, as its first word "mac" is no address. Texts
// such as "NULL" are stored as they stand.
std::vector<Binding> parse_table(std::string_view text)
{
	std::vector<Binding> out;
	for (std::string_view line : lines_of(text)) {
		const auto f = words_of(line);
		Binding b;
		// The header, and rows whose texts hold blanks, are not 8 words.
		if (f.size() != 8 || !valid_mac(f[0]) || !number(f[3], b.renew))
			continue;
		b.mac = f[0];
		b.ip = f[1];
		b.bridge = f[2];
		b.host = f[4];
		b.uid = f[5];
		b.vendor = f[6];
		// Any last word other than "dynamic" makes the binding static.
		b.dynamic = f[7] == "dynamic";
		out.push_back(b);
	}
	return out;
}

std::vector<StaticBinding> parse_static(std::string_view text)
{
	std::vector<StaticBinding> out;
	for (std::string_view line : lines_of(text)) {
		const auto f = words_of(line);
		if (f.size() == 2 && valid_mac(f[0]))
			out.push_back({std::string(f[0]), std::string(f[1])});
	}
	return out;
}

std::vector<Server> parse_servers(std::string_view text)
{
	std::vector<Server> out;
	for (std::string_view line : lines_of(text)) {
		std::vector<std::string> f;
		std::size_t at = 0;
		for (;;) {
			const std::size_t comma = line.find(", ", at);
			f.emplace_back(
			    line.substr(at, comma == std::string_view::npos ? comma : comma - at));
			if (comma == std::string_view::npos)
				break;
			at = comma + 2;
		}
		if (f.size() == 4 && valid_mac(f[0]))
			out.push_back({f[0], f[1], f[2], f[3]});
	}
	return out;
}

// Only a failed stat of the table file gives nullopt. Later failures leave -1 or an empty list and
// an entry in problems. The files are read one after another, so a change in between can show in
// some of them only.
std::optional<Snapshot> read_snapshot(const std::string &dir, std::string &err)
{
	struct stat st {};
	if (stat((dir + "/" + kTable).c_str(), &st) != 0) {
		err = dir + " holds no control files (" + kTable + ": " + std::strerror(errno) +
		      "): is the module loaded, or dhcp-snpd running with its files there?";
		return std::nullopt;
	}
	Snapshot s;
	s.files_time = st.st_mtime;
	s.enable = read_number(dir, kEnable, s).value_or(-1);
	s.arp_check = read_number(dir, kArpCheck, s).value_or(-1);
	s.ip_check = read_number(dir, kIpCheck, s).value_or(-1);
	s.escape_time = read_number(dir, kEscapeTime, s).value_or(-1);
	// The text returned by read_listing lives until the end of this statement. That is enough, as
	// the parsers copy their fields into strings.
	s.trusted = parse_trusted(read_listing(dir, kTrusted, s));
	s.secure = parse_secure(read_listing(dir, kSecure, s));
	s.bindings = parse_table(read_listing(dir, kTable, s));
	s.statics = parse_static(read_listing(dir, kStatic, s));
	s.servers = parse_servers(read_listing(dir, kServers, s));
	return s;
}

std::optional<std::string> read_file(const std::string &path, std::string &err)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		err = std::strerror(errno);
		return std::nullopt;
	}
	// The list files hand their whole text to the first read: one large
	// buffer takes it; the table file is read on to its end.
	std::string text;
	std::string buf(65536, '\0');
	for (;;) {
		const ssize_t n = read(fd, buf.data(), buf.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			// The reason is taken before close, which may change errno.
			err = std::strerror(errno);
			close(fd);
			return std::nullopt;
		}
		if (n == 0)
			break;
		text.append(buf.data(), static_cast<std::size_t>(n));
	}
	close(fd);
	return text;
}

// The file must exist already, as open is not asked to create it, nor is its old content
// truncated.
bool write_file(const std::string &path, std::string_view text, std::string &err)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0) {
		err = std::strerror(errno);
		return false;
	}
	ssize_t n;
	do
		n = write(fd, text.data(), text.size());
	while (n < 0 && errno == EINTR);
	// Kept for the message below, since close may overwrite errno.
	const int write_errno = errno;
	const bool closed = close(fd) == 0;
	if (n < 0) {
		err = std::strerror(write_errno);
		return false;
	}
	// The rest is not sent after a short write: it would reach the file as a separate write
	// holding only part of the text.
	if (static_cast<std::size_t>(n) != text.size()) {
		err = "only " + std::to_string(n) + " of " + std::to_string(text.size()) +
		      " bytes taken";
		return false;
	}
	// A file system may report an error only at close, as FUSE does with its flush, so a full
	// write alone is not success.
	if (!closed) {
		err = std::strerror(errno);
		return false;
	}
	return true;
}

bool valid_mac(std::string_view text)
{
	if (text.size() != 17)
		return false;
	for (std::size_t i = 0; i < text.size(); i++) {
		const auto c = static_cast<unsigned char>(text[i]);
		// In 17 characters, positions 2, 5, 8, 11 and 14 are the colons. Hexadecimal digits pass
		// in either case, so compare addresses through lower().
		if (i % 3 == 2 ? c != ':' : !std::isxdigit(c))
			return false;
	}
	return true;
}

bool valid_ipv4(std::string_view text)
{
	const auto parts = words_of(text, ".");
	// words_of swallows repeated and outer dots, so "1..2.3.4" would still give four parts; the
	// dots are checked here. The count comes first, which keeps front() and back() off an empty
	// text.
	if (parts.size() != 4 || text.front() == '.' || text.back() == '.' ||
	    text.find("..") != std::string_view::npos)
		return false;
	for (std::string_view p : parts) {
		unsigned v = 0;
		if (p.empty() || p.size() > 3 || !number(p, v) || v > 255)
			return false;
	}
	return true;
}

bool valid_device_name(std::string_view text)
{
	// Linux holds a device name in 16 bytes including the closing NUL, which leaves 15.
	if (text.empty() || text.size() > 15)
		return false;
	for (char ch : text) {
		const auto c = static_cast<unsigned char>(ch);
		if (c <= 0x20 || c >= 0x7f || c == '/' || c == ':')
			return false;
	}
	return true;
}

// A br-wan port not named eth0.N gets an empty label, as does any bridge with neither prefix.
std::string label_of(std::string_view bridge, std::string_view port)
{
	if (bridge.starts_with("br-wan"))
		return port.starts_with("eth0.") ? std::string(port.substr(5)) : "";
	if (bridge.starts_with("br-lan_"))
		return std::string(bridge.substr(7));
	return "";
}

// For label "1", an entry on br-lan_1 with the same MAC gives trusted at once. One with another
// MAC only sets untrusted, and the search goes on because a later entry may match.
Trust server_trust(const Server &s, const std::vector<TrustedServer> &trusted)
{
	Trust t = Trust::unset;
	for (const TrustedServer &e : trusted) {
		if (label_of(e.bridge, e.port) != s.label)
			continue;
		if (lower(e.server_mac) == lower(s.mac))
			return Trust::trusted;
		t = Trust::untrusted;
	}
	return t;
}

void sort_for_reading(std::vector<Binding> &bindings)
{
	auto key = [](const Binding &b) {
		in_addr a{};
		inet_pton(AF_INET, b.ip.c_str(), &a);
		const bool unknown = b.bridge.empty() || b.bridge == "NULL"; // static ones: last
		return std::make_tuple(unknown, b.bridge, ntohl(a.s_addr), lower(b.mac));
	};
	std::sort(bindings.begin(), bindings.end(),
	          [&](const Binding &x, const Binding &y) { return key(x) < key(y); });
}

std::string lower(std::string_view text)
{
	std::string out(text);
	for (char &c : out)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return out;
}

} // namespace ctlfiles
