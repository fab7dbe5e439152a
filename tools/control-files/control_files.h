// The ten control files of the module, read and written as an administrator
// sees them: under /proc/dhcp_snp with the kernel module, or in the FUSE
// mount of dhcp-snpd. Shared by dhcp-snp-ctl and dhcp-snp-web.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ctlfiles {

inline constexpr const char *kProcDir = "/proc/dhcp_snp";

// The module stores at most this many dynamic bindings; further clients
// are not bound until one goes.
inline constexpr std::size_t kDynamicLimit = 128;

inline constexpr const char *kEnable = "dhcp_snp_enable";
inline constexpr const char *kArpCheck = "dhcp_snp_arp_check";
inline constexpr const char *kIpCheck = "dhcp_snp_ip_check";
inline constexpr const char *kEscapeTime = "dhcp_snp_escap_time";
inline constexpr const char *kTrusted = "dhcp_snp_trust_intf";
inline constexpr const char *kSecure = "dhcp_snp_sercure_intf";
inline constexpr const char *kStatic = "dhcp_snp_static_ipmac";
inline constexpr const char *kDelete = "dhcp_snp_del_ipmac";
inline constexpr const char *kTable = "dhcp_snp_table";
inline constexpr const char *kServers = "dhcp_snp_server";

// One trusted DHCP server of one bridge port (dhcp_snp_trust_intf).
struct TrustedServer {
	std::string port;
	int ifindex = 0;
	std::string bridge;
	std::string server_mac;
};

// One secure (wireless) port (dhcp_snp_sercure_intf).
struct SecurePort {
	std::string port;
	int ifindex = 0;
	std::string bridge;
};

// One row of dhcp_snp_table. The module writes "NULL" for texts it has not
// got; they are kept as they are.
struct Binding {
	std::string mac;
	std::string ip;
	std::string bridge;
	long renew = 0; // seconds left
	std::string host;
	std::string uid;
	std::string vendor;
	bool dynamic = true;
};

// One static binding (dhcp_snp_static_ipmac).
struct StaticBinding {
	std::string mac;
	std::string ip;
	bool operator==(const StaticBinding &) const = default;
};

// One learned DHCP server (dhcp_snp_server).
struct Server {
	std::string mac;
	std::string ip;
	std::string mask;
	std::string label;
};

// The parsers of the listings; lines that do not have the listing's shape
// are skipped.
std::vector<TrustedServer> parse_trusted(std::string_view text);
std::vector<SecurePort> parse_secure(std::string_view text);
std::vector<Binding> parse_table(std::string_view text);
std::vector<StaticBinding> parse_static(std::string_view text);
std::vector<Server> parse_servers(std::string_view text);

// Everything the files say at one moment.
struct Snapshot {
	int enable = -1; // -1: not readable
	int arp_check = -1;
	int ip_check = -1;
	int escape_time = -1; // minutes after start-up
	std::vector<TrustedServer> trusted;
	std::vector<SecurePort> secure;
	std::vector<Binding> bindings;
	std::vector<StaticBinding> statics;
	std::vector<Server> servers;
	// The files' time stamp: when the module made them, which is about its
	// start-up (the escape time counts from there).
	std::time_t files_time = 0;
	// "FILE: reason" for every file that could not be read.
	std::vector<std::string> problems;
};

// Reads the nine readable files of dir. nullopt with a reason when dir
// holds no control files at all.
std::optional<Snapshot> read_snapshot(const std::string &dir, std::string &err);

// The whole text of one file (a read loop to the end); nullopt with a reason.
std::optional<std::string> read_file(const std::string &path, std::string &err);
// One write(2) of text; false with a reason (also when it was cut short).
bool write_file(const std::string &path, std::string_view text, std::string &err);

// A MAC text of six two-digit hexadecimal groups joined by colons, as the
// module takes it; a dotted IPv4 address of four decimal numbers.
bool valid_mac(std::string_view text);
bool valid_ipv4(std::string_view text);
// A network device name the kernel would take: 1 to 15 bytes, no blank,
// slash or colon.
bool valid_device_name(std::string_view text);

// The VLAN label the module gives a port of a bridge: N for a bridge
// br-lan_N, N for the port eth0.N of a bridge br-wan..., else "".
std::string label_of(std::string_view bridge, std::string_view port);

// How a learned server stands with the trusted servers of the ports that
// carry its label: trusted there, not trusted there (others are), or no
// trusted server set there (every server passes).
enum class Trust { trusted, untrusted, unset };
Trust server_trust(const Server &s, const std::vector<TrustedServer> &trusted);

// Bindings in the order an administrator reads them: by bridge, then by
// address (numerically), then by MAC; those without a bridge last.
void sort_for_reading(std::vector<Binding> &bindings);

// The MAC in lower case, as the listings print it.
std::string lower(std::string_view text);

} // namespace ctlfiles
