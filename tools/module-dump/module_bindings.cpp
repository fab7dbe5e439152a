// The module's dump of its dynamic bindings, joined with the listings.
#include "module_bindings.h"

#include <cstring>
#include <span>
#include <sstream>
#include <string_view>

#include "dhcp_snp_uapi.h"
#include "events_client.h"
#include "message.h"
#include "table_rows.h"

namespace modstate {

namespace {

constexpr int kAttempts = 3; // reads of the dump and the listing until both agree

template <std::size_t N>
std::string text(const char (&field)[N])
{
	// Stops at the first zero byte or at the end of the field, so a field filled completely,
	// without a terminator, is not read past its end.
	return std::string(field, strnlen(field, N));
}

ctlfiles::Binding binding_of(const dhcp_snp_client_msg &c)
{
	ctlfiles::Binding b;
	b.mac = text(c.mac_str);
	b.ip = text(c.ip_str);
	b.renew = static_cast<long>(c.renew_time);
	b.host = text(c.host_name);
	b.uid = text(c.uid);
	b.vendor = text(c.vender_id);
	b.dynamic = true;
	return b;
}

// The dump's lines on err as one text for a problem of the snapshot: without
// the program's prefix, "; " between lines.
std::string problem_text(const std::string &said)
{
	constexpr std::string_view prefix = "dhcp-snp-events: ";
	std::string out;
	std::istringstream lines(said);
	for (std::string line; std::getline(lines, line);) {
		if (line.starts_with(prefix))
			line.erase(0, prefix.size());
		if (!line.empty())
			out += (out.empty() ? "" : "; ") + line;
	}
	return out;
}

} // namespace

events::Channel module_channel(std::uint32_t daemon_port)
{
	// The argument of value_or is evaluated either way, so daemon_channel runs even when the
	// kernel's channel is used.
	return events::kernel_channel().value_or(events::daemon_channel(daemon_port));
}

std::optional<std::vector<ctlfiles::Binding>> dump_bindings(const events::Channel &c,
                                                            int timeout_ms, std::string &err)
{
	std::vector<ctlfiles::Binding> out;
	std::string refused;
	std::ostringstream said;
	// The callback runs per message and just collects. An error message with code 0 is no refusal;
	// other codes are negative errno values, hence the minus for strerror.
	const int status =
	    events::dump_messages(c, said, timeout_ms, [&](std::span<const std::uint8_t> msg) {
		    const nlformat::Message m = nlformat::decode_message(msg);
		    if (m.kind == nlformat::Message::Kind::client)
			    out.push_back(binding_of(m.client));
		    else if (m.kind == nlformat::Message::Kind::error && m.error != 0)
			    refused =
			        std::string("the dump was refused: ") + std::strerror(-m.error);
	    });
	if (status == 0)
		return out;
	// Bindings gathered before a failure are dropped, as a partial list would look complete. The
	// refusal names the cause most directly, so it goes before what the dump printed.
	err = refused.empty() ? problem_text(said.str()) : refused;
	if (err.empty())
		err = "the dump failed";
	return std::nullopt;
}

void read_bindings(const std::string &dir, const events::Channel &c, ctlfiles::Snapshot &s)
{
	const std::string table = dir + "/" + ctlfiles::kTable;
	std::string why;
	std::optional<std::vector<ctlfiles::Binding>> dynamic;
	// Listing and dump are read one after the other, so a binding that changes in between makes
	// the match fail. Each round reads both afresh, and why keeps the reason of the last mismatch.
	for (int attempt = 0; attempt < kAttempts; attempt++) {
		std::string err;
		const auto listing = ctlfiles::read_file(table, err);
		dynamic = dump_bindings(c, kDumpTimeoutMs, err);
		if (!dynamic) {
			s.bindings.clear();
			s.problems.push_back(std::string("the module's dump: ") + err);
			return;
		}
		if (!listing) {
			why = ctlfiles::kTable + std::string(": ") + err;
			// An unreadable listing is not retried; the dump of this round is still used below.
			break;
		}
		if (auto rows = ctlfiles::match_table_rows(*listing, *dynamic, s.statics, why)) {
			s.bindings = std::move(*rows);
			return;
		}
	}
	// The bindings still, as the dump and the static file give them.
	s.bindings = *dynamic;
	// The dump brings dynamic bindings alone, so the static ones are added here, with "NULL" for
	// the texts they lack, while the dynamic ones keep an empty bridge.
	for (const ctlfiles::StaticBinding &st : s.statics) {
		ctlfiles::Binding b;
		b.mac = st.mac;
		b.ip = st.ip;
		b.bridge = b.host = b.uid = b.vendor = "NULL";
		b.dynamic = false;
		s.bindings.push_back(b);
	}
	s.problems.push_back(std::string(ctlfiles::kTable) + ": no bridges shown (" + why + ")");
}

} // namespace modstate
