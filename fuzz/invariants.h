// Consistency checks of the module's tables, for the fuzz harnesses and the
// tests that hammer the module: they abort with a message on the first fault.
#pragma once

namespace fuzz {

// The binding table: counters equal to what is stored, one binding per MAC in
// the bucket of its last byte, at most 128 dynamic, types 0 or 1, text fields
// NUL-terminated within their widths. The server list: one record per MAC and
// label, texts terminated. The interface table: count within capacity.
void check_invariants();

} // namespace fuzz
