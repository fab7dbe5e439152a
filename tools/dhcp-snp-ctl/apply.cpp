// Applying a settings file to the module's control files.
#include "apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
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

// The tables a write replaces: those the settings name, or on putting back
// every table that was written, an empty one included.
struct Tables {
	bool trusted = false;
	bool secure = false;
	bool statics = false;
};

Tables named_in(const Settings &s)
{
	return {!s.trusted.empty(), !s.secure.empty(), !s.statics.empty()};
}

void add_switch(std::vector<Write> &w, const char *file, const std::optional<int> &v, int when)
{
	if (v && *v == when)
		w.push_back({file, std::to_string(*v) + "\n"});
}

void add_table(std::vector<Write> &w, const char *file, bool named, const std::string &text)
{
	// A lone newline empties a table.
	if (named)
		w.push_back({file, text.empty() ? "\n" : text});
}

// Loosening before the tables, tightening after them: a switch turned off
// goes first, one turned on last, so that no moment enforces a policy whose
// tables are not yet written. Static bindings come before the secure ports
// that are checked against them.
std::vector<Write> write_order(const Settings &s, const Tables &tables)
{
	std::vector<Write> w;
	add_switch(w, ctlfiles::kEnable, s.enable, 0);
	add_switch(w, ctlfiles::kArpCheck, s.arp_check, 0);
	add_switch(w, ctlfiles::kIpCheck, s.ip_check, 0);
	add_table(w, ctlfiles::kStatic, tables.statics, static_text(s));
	add_table(w, ctlfiles::kTrusted, tables.trusted, trusted_text(s));
	add_table(w, ctlfiles::kSecure, tables.secure, secure_text(s));
	if (s.escape_time)
		w.push_back({ctlfiles::kEscapeTime, std::to_string(*s.escape_time) + "\n"});
	add_switch(w, ctlfiles::kArpCheck, s.arp_check, 1);
	add_switch(w, ctlfiles::kIpCheck, s.ip_check, 1);
	add_switch(w, ctlfiles::kEnable, s.enable, 1);
	return w;
}

bool same_static(const ctlfiles::StaticBinding &a, const ctlfiles::StaticBinding &b)
{
	const auto ia = ipv4_value(a.ip), ib = ipv4_value(b.ip);
	return ctlfiles::lower(a.mac) == ctlfiles::lower(b.mac) && ia && ib && *ia == *ib;
}

bool same_trusted(const ctlfiles::TrustedServer &e, const std::pair<std::string, std::string> &t)
{
	return e.bridge == t.first && ctlfiles::lower(e.server_mac) == t.second;
}

// What the module holds that differs from the settings, one line each: a
// value other than written, an entry of a written table missing, or one
// that the write did not name.
std::vector<std::string> differences(const Settings &want, const Tables &tables,
                                     const ctlfiles::Snapshot &got)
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
		if (std::none_of(got.statics.begin(), got.statics.end(),
		                 [&](const auto &g) { return same_static(g, b); }))
			d.push_back("static " + b.mac + " " + b.ip +
			            " was not taken (does that MAC have a learned binding?)");
	for (const auto &entry : want.trusted)
		if (std::none_of(got.trusted.begin(), got.trusted.end(),
		                 [&](const auto &e) { return same_trusted(e, entry); }))
			d.push_back("trusted-server " + entry.first + " " + entry.second +
			            ": no port of that bridge holds it (is the bridge there, with "
			            "ports?)");
	for (const auto &bridge : want.secure)
		if (std::none_of(got.secure.begin(), got.secure.end(),
		                 [&](const auto &p) { return p.bridge == bridge; }))
			d.push_back("secure-bridge " + bridge +
			            ": no secure port (is the bridge there, with wireless ports?)");
	if (tables.statics)
		for (const auto &g : got.statics)
			if (std::none_of(want.statics.begin(), want.statics.end(),
			                 [&](const auto &b) { return same_static(g, b); }))
				d.push_back("static " + g.mac + " " + g.ip +
				            " is held, not written");
	if (tables.trusted)
		for (const auto &e : got.trusted)
			if (std::none_of(want.trusted.begin(), want.trusted.end(),
			                 [&](const auto &t) { return same_trusted(e, t); }))
				d.push_back("trusted-server " + e.bridge + " " + e.server_mac +
				            " is held on " + e.port + ", not written");
	if (tables.secure)
		for (const auto &p : got.secure)
			if (std::find(want.secure.begin(), want.secure.end(), p.bridge) ==
			    want.secure.end())
				d.push_back("secure port " + p.port + " of " + p.bridge +
				            " is held, not written");
	return d;
}

// The settings that give back what the module held, for the files of
// written: each switch and table as it was.
std::pair<Settings, Tables> as_before(const ctlfiles::Snapshot &before,
                                      const std::vector<Write> &written)
{
	auto was_written = [&](const char *file) {
		return std::any_of(written.begin(), written.end(),
		                   [&](const Write &w) { return std::strcmp(w.file, file) == 0; });
	};
	Settings s;
	if (was_written(ctlfiles::kEnable))
		s.enable = before.enable;
	if (was_written(ctlfiles::kArpCheck))
		s.arp_check = before.arp_check;
	if (was_written(ctlfiles::kIpCheck))
		s.ip_check = before.ip_check;
	if (was_written(ctlfiles::kEscapeTime))
		s.escape_time = before.escape_time;
	// The listings show one row per port; the files take a bridge each.
	for (const auto &e : before.trusted) {
		const std::pair<std::string, std::string> t{e.bridge,
		                                            ctlfiles::lower(e.server_mac)};
		if (std::find(s.trusted.begin(), s.trusted.end(), t) == s.trusted.end())
			s.trusted.push_back(t);
	}
	for (const auto &p : before.secure)
		if (std::find(s.secure.begin(), s.secure.end(), p.bridge) == s.secure.end())
			s.secure.push_back(p.bridge);
	s.statics = before.statics;
	return {s,
	        {was_written(ctlfiles::kTrusted), was_written(ctlfiles::kSecure),
	         was_written(ctlfiles::kStatic)}};
}

// Writes each in turn; the number written, the last one tried included
// (a failed table write may have replaced its table in part).
std::size_t write_all(const std::string &dir, const std::vector<Write> &writes, std::string &why)
{
	for (std::size_t i = 0; i < writes.size(); i++)
		if (!ctlfiles::write_file(dir + "/" + writes[i].file, writes[i].text, why)) {
			why = "writing " + dir + "/" + writes[i].file + ": " + why;
			return i + 1;
		}
	return writes.size();
}

// Puts back the files of written as before shows them, and says how that went.
void put_back(const std::string &dir, const ctlfiles::Snapshot &before,
              const std::vector<Write> &written, std::ostream &err)
{
	const auto [back, tables] = as_before(before, written);
	const std::vector<Write> writes = write_order(back, tables);
	std::string why;
	if (write_all(dir, writes, why) != writes.size() || !why.empty()) {
		err << "dhcp-snp-ctl: putting back what was there before failed: " << why << "\n";
		return;
	}
	const auto now = ctlfiles::read_snapshot(dir, why);
	const std::vector<std::string> d =
	    now ? differences(back, tables, *now) : std::vector<std::string>{why};
	if (d.empty()) {
		err << "dhcp-snp-ctl: what was there before is put back\n";
		return;
	}
	err << "dhcp-snp-ctl: what was there before is not all put back:\n";
	for (const std::string &line : d)
		err << "dhcp-snp-ctl:   " << line << "\n";
}

// "name:LINE: ..." for every bridge of the settings that devices lacks.
std::vector<std::string> missing_bridges(const ParsedSettings &p, const Devices &devices)
{
	std::vector<std::string> out;
	for (std::size_t i = 0; i < p.settings.trusted.size(); i++) {
		const auto &[bridge, mac] = p.settings.trusted[i];
		if (const std::string why = devices.bridge_problem(bridge); !why.empty())
			out.push_back(std::to_string(p.trusted_lines[i]) + ": trusted-server " +
			              bridge + " " + mac + ": " + why);
	}
	for (std::size_t i = 0; i < p.settings.secure.size(); i++)
		if (const std::string why = devices.bridge_problem(p.settings.secure[i]);
		    !why.empty())
			out.push_back(std::to_string(p.secure_lines[i]) + ": secure-bridge " +
			              p.settings.secure[i] + ": " + why);
	return out;
}

int refuse(std::ostream &err, const std::string &why)
{
	err << "dhcp-snp-ctl: " << why << "; nothing was written\n";
	return 1;
}

} // namespace

int apply(const std::string &dir, std::string_view text, const std::string &name,
          const Devices &devices, std::ostream &out, std::ostream &err)
{
	const ParsedSettings parsed = parse_settings(text);
	std::vector<std::string> wrong;
	for (const SettingsError &e : parsed.errors)
		wrong.push_back(std::to_string(e.line) + ": " + e.message);
	if (wrong.empty())
		wrong = missing_bridges(parsed, devices);
	if (!wrong.empty()) {
		for (const std::string &w : wrong)
			err << name << ":" << w << "\n";
		return refuse(err, std::to_string(wrong.size()) +
		                       (wrong.size() == 1 ? " wrong line" : " wrong lines"));
	}
	const Tables tables = named_in(parsed.settings);
	const std::vector<Write> writes = write_order(parsed.settings, tables);
	// Every file is checked, and what the module holds read, before the
	// first is written: that is what a failure puts back.
	for (const Write &w : writes)
		if (access((dir + "/" + w.file).c_str(), W_OK) != 0)
			return refuse(err, dir + "/" + w.file + ": " + std::strerror(errno));
	std::string why;
	const auto before = ctlfiles::read_snapshot(dir, why);
	if (!before)
		return refuse(err, why);
	if (!before->problems.empty())
		return refuse(err, "cannot read what the module holds now (" +
		                       before->problems.front() + ")");

	const std::size_t done = write_all(dir, writes, why);
	if (!why.empty()) {
		err << "dhcp-snp-ctl: " << why << "\n";
		put_back(dir, *before, {writes.begin(), writes.begin() + done}, err);
		return 1;
	}
	const auto got = ctlfiles::read_snapshot(dir, why);
	if (!got || !got->problems.empty()) {
		err << "dhcp-snp-ctl: reading back: " << (got ? got->problems.front() : why)
		    << "\n";
		put_back(dir, *before, writes, err);
		return 1;
	}
	const std::vector<std::string> d = differences(parsed.settings, tables, *got);
	if (!d.empty()) {
		for (const std::string &line : d)
			err << "dhcp-snp-ctl: " << line << "\n";
		put_back(dir, *before, writes, err);
		return 1;
	}
	out << "applied " << name << " (" << writes.size() << " writes); the module holds:\n"
	    << format_status(*got, dir, std::time(nullptr));
	return 0;
}

int apply(const std::string &dir, std::string_view text, const std::string &name, std::ostream &out,
          std::ostream &err)
{
	std::string why;
	const auto devices = read_devices(why);
	if (!devices)
		return refuse(err, "the network devices: " + why);
	return apply(dir, text, name, *devices, out, err);
}

int apply_file(const std::string &dir, const std::string &path, std::ostream &out,
               std::ostream &err)
{
	if (path == "-") {
		std::stringstream ss;
		ss << std::cin.rdbuf();
		return apply(dir, ss.str(), "<stdin>", out, err);
	}
	struct stat st {};
	if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
		return refuse(err, "cannot read " + path + ": it is a directory");
	std::string why;
	const auto text = ctlfiles::read_file(path, why);
	if (!text)
		return refuse(err, "cannot read " + path + ": " + why);
	return apply(dir, *text, path, out, err);
}

} // namespace ctl
