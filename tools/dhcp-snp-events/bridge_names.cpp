// Bridges of clients from the binding table.
#include "bridge_names.h"

#include "control_files.h"

namespace events {

// Entries in seen_ are overwritten but not erased, so a deleted binding can still be named. A
// failed read leaves them as they were and answers from them.
std::string BridgeNames::operator()(const std::string &mac, bool bound)
{
	std::string err;
	const auto table =
	    bound ? ctlfiles::read_file(dir_ + "/" + ctlfiles::kTable, err) : std::nullopt;
	if (table)
		for (const ctlfiles::Binding &b : ctlfiles::parse_table(*table))
			seen_[ctlfiles::lower(b.mac)] = b.bridge;
	const auto it = seen_.find(ctlfiles::lower(mac));
	return it == seen_.end() ? "" : it->second;
}

} // namespace events
