// JSON of the status page.
#include "status_api.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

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
		break;
	}
	return "unset";
}

} // namespace

std::vector<VerdictCount> parse_verdicts(const std::string &report)
{
	std::vector<VerdictCount> out;
	std::istringstream in(report);
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream w(line);
		std::string head, accepted, dropped;
		VerdictCount v;
		if (w >> head >> v.port >> accepted >> v.accepted >> dropped >> v.dropped &&
		    head == "verdicts:" && accepted == "accepted" && dropped == "dropped")
			out.push_back(v);
	}
	return out;
}

std::optional<std::string> read_verdict_socket(const std::string &path, std::string &err)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	if (path.size() >= sizeof addr.sun_path) {
		err = "path too long";
		return std::nullopt;
	}
	std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
		err = path + ": " + std::strerror(errno);
		if (fd >= 0)
			close(fd);
		return std::nullopt;
	}
	timeval tv{2, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	std::string report;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		report.append(buf, static_cast<std::size_t>(n));
	close(fd);
	return report;
}

json bindings_json(const ctlfiles::Snapshot &s,
                   const std::map<std::string, std::string> &ports_by_mac)
{
	json out = json::array();
	std::vector<ctlfiles::Binding> rows = s.bindings;
	ctlfiles::sort_for_reading(rows);
	for (const auto &b : rows) {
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

json ports_json(const ctlfiles::Snapshot &s,
                const std::optional<std::vector<VerdictCount>> &verdicts,
                const std::map<std::string, std::string> &bridge_of_port)
{
	json out = json::array();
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
		               {"accepted", nullptr},
		               {"dropped", nullptr}});
		return out.back();
	};
	for (const auto &p : s.secure)
		port(p.port, p.bridge)["secure"] = true;
	for (const auto &t : s.trusted)
		port(t.port, t.bridge)["trusted_servers"].push_back(t.server_mac);
	if (verdicts)
		for (const auto &v : *verdicts) {
			json &p = port(v.port, "");
			p["accepted"] = v.accepted;
			p["dropped"] = v.dropped;
		}
	for (json &p : out)
		if (const auto b = bridge_of_port.find(p["port"]);
		    p["bridge"] == "" && b != bridge_of_port.end())
			p["bridge"] = b->second;
	return out;
}

json settings_json(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now,
                   const std::string &verdicts_note, const std::string &events_note)
{
	auto value = [](int v) { return v < 0 ? json(nullptr) : json(v); };
	json from = nullptr;
	bool on_now = false;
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
	        {"verdicts", verdicts_note},
	        {"events", events_note},
	        {"problems", s.problems}};
}

std::string json_text(const nlohmann::json &j)
{
	return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace web
