// The bridge of a client for the readable lines: the client records carry
// only the label, the binding table names the bridge.
#pragma once

#include <map>
#include <string>

namespace events {

class BridgeNames {
public:
	// dir holds the control files (/proc/dhcp_snp or dhcp-snpd's mount).
	explicit BridgeNames(std::string dir) : dir_(std::move(dir)) {}

	// The bridge of mac's binding as dhcp_snp_table shows it now; for a
	// binding no longer bound (deleted), as the table last showed it,
	// without reading it (a daemon that is stopping answers no more reads).
	// "" when never seen.
	std::string operator()(const std::string &mac, bool bound);

private:
	std::string dir_;
	std::map<std::string, std::string> seen_;
};

} // namespace events
