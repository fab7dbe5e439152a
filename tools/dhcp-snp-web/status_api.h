// The JSON documents of dhcp-snp-web's endpoints, made from the control
// files, the bridges' forwarding databases, the verdict counts and the
// events seen. See the README for every member.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control_files.h"

namespace web {

// One line of the daemon's verdict report.
struct VerdictCount {
	std::string port;
	unsigned long long accepted = 0;
	unsigned long long dropped = 0;
};

// The "verdicts: DEV accepted N dropped M" lines of a report.
std::vector<VerdictCount> parse_verdicts(const std::string &report);

// The report from the daemon's verdict socket; nullopt with a reason.
std::optional<std::string> read_verdict_socket(const std::string &path, std::string &err);

// GET /api/bindings: [{mac, ip, bridge, port, label, renew, host, vendor,
// uid, type}] by bridge and address; ports_by_mac from the forwarding
// databases; host, vendor and uid null when the client sent none.
nlohmann::json bindings_json(const ctlfiles::Snapshot &s,
                             const std::map<std::string, std::string> &ports_by_mac);
// GET /api/servers: [{mac, ip, mask, label, trust}].
nlohmann::json servers_json(const ctlfiles::Snapshot &s);
// GET /api/ports: [{port, bridge, secure, trusted_servers, accepted, dropped}].
// A port's bridge from bridge_of_port when no listing names it.
nlohmann::json ports_json(const ctlfiles::Snapshot &s,
                          const std::optional<std::vector<VerdictCount>> &verdicts,
                          const std::map<std::string, std::string> &bridge_of_port = {});
// GET /api/settings: {files, enable, arp_check, ip_check, escape_time,
// enforcement_now, enforcement_from, verdicts, events}.
nlohmann::json settings_json(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now,
                             const std::string &verdicts_note, const std::string &events_note);

// j as the text of a response: valid UTF-8 whatever bytes a client's text
// holds (valid UTF-8 passes, every byte that is not becomes U+FFFD).
std::string json_text(const nlohmann::json &j);

} // namespace web
