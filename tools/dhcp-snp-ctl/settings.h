// The settings file that dhcp-snp-ctl apply reads (/etc/dhcp-snp.conf at
// boot): one setting a line, "#" starts a comment.
//
//   enable on|off                   snooping (the bridge hook) on or off
//   arp-check on|off                ARP senders on secure ports checked
//   ip-check on|off                 IPv4 senders on secure ports checked
//   escape-time MINUTES             0 to 255: enforcement starts that long
//                                   after the module's start-up
//   trusted-server BRIDGE MAC       every port of BRIDGE trusts that server
//   secure-bridge BRIDGE...         the wireless ports of BRIDGE are secure
//   static MAC IPV4                 a static binding
//
// A setting that the file does not name is left as the module has it; the
// lines of one kind together replace the module's whole table of that kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_files.h"

namespace ctl {

struct Settings {
	std::optional<int> enable; // 0 or 1
	std::optional<int> arp_check;
	std::optional<int> ip_check;
	std::optional<int> escape_time;
	std::vector<std::pair<std::string, std::string>> trusted; // bridge, server MAC
	std::vector<std::string> secure;                          // bridges
	std::vector<ctlfiles::StaticBinding> statics;
};

struct SettingsError {
	int line; // from 1
	std::string message;
};

struct ParsedSettings {
	Settings settings;
	std::vector<SettingsError> errors; // every wrong line, in file order
	std::vector<int> trusted_lines;    // the line of each settings.trusted entry
	std::vector<int> secure_lines;     // the line of each settings.secure bridge
};

// Checks the whole text; settings are to be used only without errors.
ParsedSettings parse_settings(std::string_view text);

// The value of a dotted IPv4 address ("192.168.1.010" is 192.168.1.10),
// nullopt when the text is not one.
std::optional<std::uint32_t> ipv4_value(std::string_view text);

// Why a MAC or an IPv4 address cannot be one machine's (all zero,
// broadcast, multicast, loopback, reserved), "" when it can.
std::string not_a_host_mac(std::string_view mac);
std::string not_a_client_address(std::uint32_t ip);

// What each table's file is written, "" when the file names none of it.
std::string trusted_text(const Settings &s);
std::string secure_text(const Settings &s);
std::string static_text(const Settings &s);

// The most static bindings the module takes in one write of text: 40, and
// fewer when the text is short (it sizes its table by the characters).
std::size_t static_capacity(std::string_view text);

} // namespace ctl
