// dhcp-snp-ctl apply: a settings file checked whole, written in a safe
// order and read back.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace ctl {

// Applies the settings text (named name in messages) to the control files
// of dir. Every wrong line is reported on err as "name:LINE: message" and
// then nothing is written; otherwise the files are written (switches being
// turned off first, then the static bindings, the trusted servers, the
// secure bridges and the escape time, the switches being turned on last),
// read back, and what the module holds is printed on out. 0 when every
// setting reads back as written; 1 otherwise.
int apply(const std::string &dir, std::string_view text, const std::string &name, std::ostream &out,
          std::ostream &err);

} // namespace ctl
