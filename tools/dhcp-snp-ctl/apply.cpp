// Applying a settings file to the module's control files.
#include "apply.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "control_files.h"
#include "settings.h"
#include "status.h"

namespace ctl {

namespace {

struct Write {
	const char *file;
	std::string text;
};

void add_switch(std::vector<Write> &w, const char *file, const std::optional<int> &v, int when)
{
	if (v && *v == when)
		w.push_back({file, std::to_string(*v) + "\n"});
}

// Loosening before the tables, tightening after them: a switch turned off
// goes first, one turned on last, so that no moment enforces a policy whose
// tables are not yet written. Static bindings come before the secure ports
// that are checked against them.
std::vector<Write> write_order(const Settings &s)
{
	std::vector<Write> w;
	add_switch(w, ctlfiles::kEnable, s.enable, 0);
	add_switch(w, ctlfiles::kArpCheck, s.arp_check, 0);
	add_switch(w, ctlfiles::kIpCheck, s.ip_check, 0);
	if (const std::string t = static_text(s); !t.empty())
		w.push_back({ctlfiles::kStatic, t});
	if (const std::string t = trusted_text(s); !t.empty())
		w.push_back({ctlfiles::kTrusted, t});
	if (const std::string t = secure_text(s); !t.empty())
		w.push_back({ctlfiles::kSecure, t});
	if (s.escape_time)
		w.push_back({ctlfiles::kEscapeTime, std::to_string(*s.escape_time) + "\n"});
	add_switch(w, ctlfiles::kArpCheck, s.arp_check, 1);
	add_switch(w, ctlfiles::kIpCheck, s.ip_check, 1);
	add_switch(w, ctlfiles::kEnable, s.enable, 1);
	return w;
}

// What the module holds that differs from the settings, one line each.
std::vector<std::string> differences(const Settings &want, const ctlfiles::Snapshot &got)
{
	std::vector<std::string> d;
	auto number = [&](const char *what, const std::optional<int> &w, int g) {
		if (w && *w != g)
			d.push_back(std::string(what) + " is " + std::to_string(g) + ", not " +
			            std::to_string(*w));
	};
	number("enable", want.enable, got.enable);
	number("arp-check", want.arp_check, got.arp_check);
	number("ip-check", want.ip_check, got.ip_check);
	number("escape-time", want.escape_time, got.escape_time);
	for (const auto &b : want.statics)
		if (std::find(got.statics.begin(), got.statics.end(), b) == got.statics.end())
			d.push_back("static " + b.mac + " " + b.ip +
			            " was not taken (does that MAC have a learned binding?)");
	for (const auto &entry : want.trusted)
		if (std::none_of(got.trusted.begin(), got.trusted.end(), [&](const auto &e) {
			    return e.bridge == entry.first &&
			           ctlfiles::lower(e.server_mac) == entry.second;
		    }))
			d.push_back("trusted-server " + entry.first + " " + entry.second +
			            ": no port of that bridge holds it (is the bridge there, with "
			            "ports?)");
	for (const auto &bridge : want.secure)
		if (std::none_of(got.secure.begin(), got.secure.end(),
		                 [&](const auto &p) { return p.bridge == bridge; }))
			d.push_back("secure-bridge " + bridge +
			            ": no secure port (is the bridge there, with wireless ports?)");
	return d;
}

} // namespace

int apply(const std::string &dir, std::string_view text, const std::string &name, std::ostream &out,
          std::ostream &err)
{
	const ParsedSettings parsed = parse_settings(text);
	if (!parsed.errors.empty()) {
		for (const SettingsError &e : parsed.errors)
			err << name << ":" << e.line << ": " << e.message << "\n";
		err << "dhcp-snp-ctl: " << parsed.errors.size()
		    << (parsed.errors.size() == 1 ? " wrong line" : " wrong lines")
		    << "; nothing was written\n";
		return 1;
	}
	const std::vector<Write> writes = write_order(parsed.settings);
	// Every file is checked before the first is written.
	for (const Write &w : writes)
		if (access((dir + "/" + w.file).c_str(), W_OK) != 0) {
			err << "dhcp-snp-ctl: " << dir << "/" << w.file << ": "
			    << std::strerror(errno) << "; nothing was written\n";
			return 1;
		}
	for (const Write &w : writes) {
		std::string why;
		if (!ctlfiles::write_file(dir + "/" + w.file, w.text, why)) {
			err << "dhcp-snp-ctl: writing " << dir << "/" << w.file << ": " << why
			    << "; the settings before it in the write order are written\n";
			return 1;
		}
	}
	std::string why;
	const auto got = ctlfiles::read_snapshot(dir, why);
	if (!got) {
		err << "dhcp-snp-ctl: " << why << "\n";
		return 1;
	}
	out << "applied " << name << " (" << writes.size() << " writes); the module holds:\n"
	    << format_status(*got, dir, std::time(nullptr));
	const std::vector<std::string> d = differences(parsed.settings, *got);
	for (const std::string &line : d)
		err << "dhcp-snp-ctl: " << line << "\n";
	return d.empty() && got->problems.empty() ? 0 : 1;
}

} // namespace ctl
