// JSON of the status page.
#include "status_api.h"

#include <algorithm>

namespace web {

namespace {

using nlohmann::json;

// A client's text as the module holds it; null for "NULL", the module's
// word for a text the client did not send. Bytes that are not UTF-8 stay
// as they are here: json_text replaces them.
json text(const std::string &s)
{
	return s == "NULL" || s.empty() ? json(nullptr) : json(s);
}

std::string trust_word(ctlfiles::Trust t)
{
	switch (t) {
	case ctlfiles::Trust::trusted:
		return "trusted";
	case ctlfiles::Trust::untrusted:
		return "untrusted";
	case ctlfiles::Trust::unset:
		// Leaves the switch for the return at the end, which also gives a value outside the
		// enumeration a word.
		break;
	}
	return "unset";
}

// Every reason gets a key, even at zero. An empty initialiser therefore gives a full object of
// zeros, which ports_json uses as its starting value.
json reason_counts(const std::array<std::uint64_t, DHCP_SNP_DROP_REASONS> &drops)
{
	json out = json::object();
	for (unsigned r = 0; r < drops.size(); r++)
		out[std::string(nlformat::drop_reason_name(r))] = drops[r];
	return out;
}

} // namespace

json bindings_json(const ctlfiles::Snapshot &s,
                   const std::map<std::string, std::string> &ports_by_mac)
{
	json out = json::array();
	// Sorted in a copy, because the snapshot is const and one read may be shared by several
	// requests.
	std::vector<ctlfiles::Binding> rows = s.bindings;
	ctlfiles::sort_for_reading(rows);
	for (const auto &b : rows) {
		// The map's keys are lower-case, so only the lookup key is converted; the answer keeps the
		// MAC as the snapshot has it.
		const auto p = ports_by_mac.find(ctlfiles::lower(b.mac));
		const std::string port = p == ports_by_mac.end() ? "" : p->second;
		out.push_back({{"mac", b.mac},
		               {"ip", b.ip},
		               {"bridge", b.bridge == "NULL" ? "" : b.bridge},
		               {"port", port},
		               {"label", ctlfiles::label_of(b.bridge, port)},
		               {"renew", b.dynamic ? b.renew : 0},
		               {"host", text(b.host)},
		               {"vendor", text(b.vendor)},
		               {"uid", text(b.uid)},
		               {"type", b.dynamic ? "dynamic" : "static"}});
	}
	return out;
}

json servers_json(const ctlfiles::Snapshot &s)
{
	json out = json::array();
	for (const auto &v : s.servers)
		out.push_back({{"mac", v.mac},
		               {"ip", v.ip},
		               {"mask", v.mask},
		               {"label", v.label},
		               {"trust", trust_word(ctlfiles::server_trust(v, s.trusted))}});
	return out;
}

json ports_json(const ctlfiles::Snapshot &s, const nlformat::DropCounters *drops,
                const std::map<std::string, std::string> &bridge_of_port)
{
	json out = json::array();
	// Finds the row by port name alone or appends one, and fills in a bridge the row still lacks.
	// The reference is good only until the next append, which may move the rows, so each caller
	// uses it within one statement.
	auto port = [&](const std::string &name, const std::string &bridge) -> json & {
		for (json &p : out)
			if (p["port"] == name) {
				if (p["bridge"] == "" && !bridge.empty())
					p["bridge"] = bridge;
				return p;
			}
		out.push_back({{"port", name},
		               {"bridge", bridge},
		               {"secure", false},
		               {"trusted_servers", json::array()},
		               {"drops", nullptr}});
		return out.back();
	};
	for (const auto &p : s.secure)
		port(p.port, p.bridge)["secure"] = true;
	for (const auto &t : s.trusted)
		port(t.port, t.bridge)["trusted_servers"].push_back(t.server_mac);
	// With no counters "drops" stays null, meaning unknown. Otherwise the existing rows are zeroed
	// first, and then the counted ports overwrite theirs or gain a row.
	if (drops) {
		for (json &p : out)
			p["drops"] = reason_counts({});
		for (const nlformat::PortDrops &d : drops->ports)
			if (d.ifindex != 0)
				port(d.port, "")["drops"] = reason_counts(d.drops);
	}
	// Runs last so that rows added for drops, which start without a bridge, are covered too. A
	// bridge the snapshot named is not replaced.
	for (json &p : out)
		if (const auto b = bridge_of_port.find(p["port"]);
		    p["bridge"] == "" && b != bridge_of_port.end())
			p["bridge"] = b->second;
	return out;
}

json drops_json(const nlformat::DropCounters *drops)
{
	if (!drops)
		return nullptr;
	json out = json::parse(nlformat::drop_counters_json(*drops));
	json rogue = json::array();
	// The matches are copied, so a rogue server appears both here and among the offenders.
	for (const json &o : out["offenders"])
		if (o["reason"] == nlformat::drop_reason_name(DHCP_SNP_DROP_ROGUE_SERVER))
			rogue.push_back(o);
	out["rogue_servers"] = std::move(rogue);
	return out;
}

json settings_json(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now,
                   const std::string &drops_note, const std::string &events_note)
{
	// A negative setting means no value and becomes null, while 0 stays a real 0.
	auto value = [](int v) { return v < 0 ? json(nullptr) : json(v); };
	json from = nullptr;
	bool on_now = false;
	// The escape time is in minutes: files_time 1000 and escape_time 5 give 1300, so enforcement
	// is off at 1299 and on at 1300. With enable 0 the start is still reported, but on_now stays
	// false.
	if (s.escape_time >= 0 && s.files_time) {
		const std::time_t t = s.files_time + static_cast<std::time_t>(s.escape_time) * 60;
		from = t;
		on_now = s.enable != 0 && now >= t;
	}
	return {{"files", dir},
	        {"enable", value(s.enable)},
	        {"arp_check", value(s.arp_check)},
	        {"ip_check", value(s.ip_check)},
	        {"escape_time", value(s.escape_time)},
	        {"enforcement_now", on_now},
	        {"enforcement_from", from},
	        {"drops", drops_note},
	        {"events", events_note},
	        {"problems", s.problems}};
}

std::string json_text(const nlohmann::json &j)
{
	// By default dump throws on bytes that are not UTF-8; with replace, one odd host name cannot
	// fail the whole answer. The -1 keeps the text on one line.
	return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace web
