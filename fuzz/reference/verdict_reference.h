// An independent statement of the packet path's verdicts: given the tables
// the verdict depends on and one Ethernet frame, whether the router lets the
// frame pass. It parses the frame itself and shares no code with the module;
// the frame fuzzer and the randomized verdict test hold the module to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace reference {

using Mac = std::array<std::uint8_t, 6>;
using Ip4 = std::array<std::uint8_t, 4>; // network order

struct Binding {
	Mac mac;
	Ip4 ip;       // 0.0.0.0: the binding has no address yet
	bool dynamic; // learned from traffic or DHCP; else written by the administrator
};

struct TrustedServer {
	int ifindex; // port on which the server may answer
	Mac mac;     // the server's Ethernet source address
};

struct Port {
	int ifindex;
	bool wireless;
	std::uint16_t hw_type = 1; // ARP hardware type of the port (1: Ethernet)
	std::uint8_t addr_len = 6; // length of its hardware addresses
};

// Everything the verdict on one frame depends on, as it stands before the frame.
struct Tables {
	std::vector<Binding> bindings; // at most one per MAC
	std::vector<TrustedServer> trusted;
	std::vector<int> secure; // ifindex of each secure port
	bool ip_check = false;
	bool arp_check = false;
	bool escape_over = false;     // the escape time after start-up has passed
	bool room_for_dynamic = true; // a new dynamic binding would be stored
};

enum class Verdict { accept, drop };

// The rule that decided, so that a test can show every rule was reached.
enum class Rule {
	not_judged,         // too short, another EtherType, a tag cut short or a third tag
	ipv4_cut,           // IPv4 without a whole 20-byte header
	server_reply,       // a reply to the client port from a refused source
	client_to_server,   // UDP 68 -> 67
	server_to_client,   // UDP 67 -> 68 from an accepted source
	fragment_to_client, // first fragment with more to come, to port 68
	traffic,            // any other IPv4 frame: learned from, then IP-checked
	arp_unchecked,      // ARP check off, escape time not over or port not secure
	arp_cut,            // ARP too short for the sender fields
	arp_other,          // ARP of another protocol or hardware type
	arp_request,
	arp_reply,
	arp_other_op,
	count
};

struct Judgement {
	Verdict verdict;
	Rule rule;
};

Judgement judge(const Tables &tables, const Port &port, std::span<const std::uint8_t> frame);

const char *verdict_name(Verdict v);
const char *rule_name(Rule r);

} // namespace reference
