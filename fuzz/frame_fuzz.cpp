// One frame entering the hook on the wireless or the wired port of a loaded
// module whose tables hold bindings, servers and trust entries.
// Input: byte 0 chooses the port (bit 0: wireless ra0, else wired eth1) and
// the buffer (bits 1-7, N: linear when 0, else split N-1 bytes behind the
// Ethernet header into head and fragment); the rest is the Ethernet frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "invariants.h"
#include "router.h"
#include "sim/sim.h"

namespace {

constexpr unsigned reload_every = 2000; // keep the tables from saturating for good
unsigned runs;
bool loaded;

void reload()
{
	if (loaded)
		router::unload_router();
	router::load_router(100, 8);
	loaded = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (runs++ % reload_every == 0)
		reload();
	if (size < 1)
		return 0;
	const char *port = (data[0] & 1) ? "ra0" : "eth1";
	unsigned int split = data[0] >> 1;
	sim::split_frames(split ? std::optional<unsigned int>(split - 1) : std::nullopt);
	sim::inject_frame(port, std::span<const uint8_t>(data + 1, size - 1));
	fuzz::check_invariants();
	return 0;
}
