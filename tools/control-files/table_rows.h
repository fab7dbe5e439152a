// The rows of dhcp_snp_table matched one by one against bindings whose texts
// are known (the module's dump of its dynamic bindings, the static bindings
// of dhcp_snp_static_ipmac). The listing pads each text to a column but
// prints a longer one whole, and a client's host name may hold blanks or a
// newline: split into words, its rows can be lost or forged. Knowing every
// text, the walk below knows exactly where each row ends, and takes from the
// row only what the dump lacks: the bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_files.h"

namespace ctlfiles {

// The header line the module prints above the first row.
std::string table_header();

// The bindings of the listing, in its order, each with its bridge from its
// row and everything else from dynamic (by MAC) or statics (whose texts
// the module keeps as "NULL"). nullopt with a reason when the listing is not
// exactly one row for each of them: the table changed between the two
// reads, or a row is not the module's.
std::optional<std::vector<Binding>> match_table_rows(std::string_view listing,
                                                     const std::vector<Binding> &dynamic,
                                                     const std::vector<StaticBinding> &statics,
                                                     std::string &why);

} // namespace ctlfiles
