// One frame entering the hook of a loaded module whose tables hold bindings,
// servers and trust entries; the module's verdict must be the reference's
// (fuzz/reference) on the tables read from the module just before.
//
// The router: reference::load_guest_router.
//
// Input: byte 0: bits 0-1 choose the port (eth1, ra0, ra1, eth2), bit 2 a
// shaped frame, bits 3-7 the buffer (N: linear when 0, else split
// (N-1)^2/3 bytes behind the Ethernet header into head and fragment).
// A raw input's remaining bytes are the Ethernet frame, judged with both
// checks on and the escape time over. A shaped input's byte 1 sets the
// switches (bit 0 IP check, bit 1 ARP check, bit 2 escape time not over) and
// the port (bit 3: ra2 instead), and the rest are the choices of
// reference::shape_frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_shapes.h"
#include "invariants.h"
#include "module_verdicts.h"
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
	reference::load_guest_router(100, 8);
	loaded = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (runs++ % reload_every == 0)
		reload();
	if (size < 1)
		return 0;
	const char *port = reference::guest_router_ports[data[0] & 3];
	const unsigned n = data[0] >> 3;
	sim::split_frames(n ? std::optional<unsigned int>((n - 1) * (n - 1) / 3) : std::nullopt);

	std::vector<std::uint8_t> frame(data + 1, data + size);
	if (!(data[0] & 4)) {
		reference::set_switches({});
	} else {
		const uint8_t settings = size > 1 ? data[1] : 0;
		reference::set_switches(
		    {(settings & 1) != 0, (settings & 2) != 0, (settings & 4) != 0});
		if (settings & 8)
			port = reference::guest_router_ports[4];
		reference::Choices choices(
		    std::span<const uint8_t>(data, size).subspan(size > 1 ? 2 : 1));
		frame = reference::shape_frame(choices, reference::module_tables());
	}
	if (auto fault = reference::compare_verdict(port, frame)) {
		std::fprintf(stderr, "%s\n", fault->c_str());
		std::abort();
	}
	fuzz::check_invariants();
	return 0;
}
