// dhcp-snp-ctl apply: a settings file checked whole, written in a safe
// order and read back; what was there before put back when the module does
// not hold what was written.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "devices.h"

namespace ctl {

// Applies the settings text (named name in messages) to the control files
// of dir. Nothing is written when a line is wrong (each reported on err as
// "name:LINE: message"), when a bridge it names is not a bridge of devices,
// or when a control file cannot be read or written. Otherwise the files
// are written (switches being turned off first, then the static bindings,
// the trusted servers, the secure bridges and the escape time, the switches
// being turned on last) and read back; when a write fails or the module
// does not hold every value as written, each file written is put back as
// it was. What the module holds is printed on out. 0 when every setting
// reads back as written; 1 otherwise.
int apply(const std::string &dir, std::string_view text, const std::string &name,
          const Devices &devices, std::ostream &out, std::ostream &err);

// The same with the devices of this network namespace.
int apply(const std::string &dir, std::string_view text, const std::string &name, std::ostream &out,
          std::ostream &err);

// The settings file at path ("-": standard input) applied; a directory or a
// file that cannot be read is refused with the reason, and nothing written.
int apply_file(const std::string &dir, const std::string &path, std::ostream &out,
               std::ostream &err);

} // namespace ctl
