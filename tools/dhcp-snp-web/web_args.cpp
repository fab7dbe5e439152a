/*
 * Fills an Args from the command line, starting from its defaults: parse_args hands each option
 * that CommandLine yields to take, which stores it and judges its value. A repeated option
 * overwrites the earlier value, except that allowed hosts add up. One bad value or stray argument
 * discards the whole result, so callers never see a half-filled Args.
 */
#include "web_args.h"

#include <arpa/inet.h>

#include <limits>
#include <string_view>

#include "command_line.h"
#include "number.h"

namespace web {

namespace {

// Starts above every character code, so no id can equal the short option 'h' in the switch of
// take.
enum Id { files = 256, listen, allow_host, port };

constexpr dhcp_snp::LongOption kLongOptions[] = {
    {"help", false, 'h'},     {"files", true, files},
    {"listen", true, listen}, {"allow-host", true, allow_host},
    {"port", true, port},
};

// ADDR:PORT, an IPv4 address and a TCP port.
bool parse_listen(std::string_view v, Args &a)
{
	const std::size_t colon = v.rfind(':');
	if (colon == std::string_view::npos)
		return false;
	const std::string addr(v.substr(0, colon));
	in_addr in{};
	if (inet_pton(AF_INET, addr.c_str(), &in) != 1)
		return false;
	const auto p =
	    dhcp_snp::parse_number(v.substr(colon + 1), 1, 65535, dhcp_snp::Digits::decimal);
	if (!p)
		return false;
	// Stored after both halves have passed, so a bad port leaves the default address alone too.
	a.address = addr;
	a.port = static_cast<int>(*p);
	return true;
}

// One option into a; false when its value is wrong.
bool take(const dhcp_snp::Argument &arg, Args &a)
{
	switch (arg.id) {
	case 'h':
		a.help = true;
		return true;
	case files:
		a.dir = arg.value;
		a.dir_given = true;
		return !a.dir.empty();
	case listen:
		return parse_listen(arg.value, a);
	case allow_host:
		a.allow_hosts.emplace_back(arg.value);
		return !arg.value.empty();
	default: {
		const auto n =
		    dhcp_snp::parse_number(arg.value, 0, std::numeric_limits<std::uint32_t>::max());
		a.netlink_port = static_cast<std::uint32_t>(n.value_or(0));
		return n.has_value();
	}
	}
}

} // namespace

std::optional<Args> parse_args(int argc, char *const *argv)
{
	Args a;
	dhcp_snp::CommandLine line(argc, argv, "h", kLongOptions);
	while (const auto arg = line.next())
		if (arg->kind != dhcp_snp::Argument::Kind::option || !take(*arg, a))
			return std::nullopt;
	return a;
}

} // namespace web
