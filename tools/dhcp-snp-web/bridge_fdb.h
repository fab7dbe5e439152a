// Which bridge port a MAC address was last seen on: the bridges' forwarding
// databases of this network namespace (rtnetlink, AF_BRIDGE neighbours).
#pragma once

#include <map>
#include <string>

namespace web {

// Lower-case MAC → port device name; learned entries only (not the ports'
// own addresses). Empty when rtnetlink cannot be asked.
std::map<std::string, std::string> bridge_ports_by_mac();

// What the forwarding databases say: the ports by learned MAC, and each
// port's bridge (from every entry, the ports' own included).
struct BridgeFdb {
	std::map<std::string, std::string> ports_by_mac;
	std::map<std::string, std::string> bridge_of_port;
};
BridgeFdb read_bridge_fdb();

} // namespace web
