// The JSON documents of dhcp-snp-web's endpoints, made from the control
// files, the bridges' forwarding databases, the module's drop counters and
// the events seen. See the README for every member.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control_files.h"
#include "drops.h"

namespace web {

// GET /api/bindings: [{mac, ip, bridge, port, label, renew, host, vendor,
// uid, type}] by bridge and address; ports_by_mac from the forwarding
// databases; host, vendor and uid null when the client sent none.
nlohmann::json bindings_json(const ctlfiles::Snapshot &s,
                             const std::map<std::string, std::string> &ports_by_mac);
// GET /api/servers: [{mac, ip, mask, label, trust}].
nlohmann::json servers_json(const ctlfiles::Snapshot &s);
// GET /api/ports: [{port, bridge, secure, trusted_servers, drops}], drops
// {rogue-server, arp-sender, ip-sender} of the module's counters (null
// without them; every port that dropped a frame is listed). A port's bridge
// from bridge_of_port when no listing names it.
nlohmann::json ports_json(const ctlfiles::Snapshot &s, const nlformat::DropCounters *drops,
                          const std::map<std::string, std::string> &bridge_of_port = {});
// GET /api/drops: the counters as dhcp-snp-events counters --json gives
// them (ports, reports_*, events_lost, offenders the most recent first,
// times in seconds ago) and rogue_servers, the offenders of reason
// rogue-server; null without counters.
nlohmann::json drops_json(const nlformat::DropCounters *drops);
// GET /api/settings: {files, enable, arp_check, ip_check, escape_time,
// enforcement_now, enforcement_from, drops, events, problems}.
nlohmann::json settings_json(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now,
                             const std::string &drops_note, const std::string &events_note);

// j as the text of a response: valid UTF-8 whatever bytes a client's text
// holds (valid UTF-8 passes, every byte that is not becomes U+FFFD).
std::string json_text(const nlohmann::json &j);

} // namespace web
