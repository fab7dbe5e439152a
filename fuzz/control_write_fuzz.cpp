// One write to a control file of a loaded module, followed by a read of the
// file it configures. Input: byte 0 chooses the file, the rest is written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invariants.h"
#include "router.h"
#include "sim/sim.h"

namespace {

struct WriteTarget {
	const char *file; // written
	const char *read; // read back afterwards (may be the same)
};
constexpr WriteTarget targets[] = {
    {"dhcp_snp_trust_intf", "dhcp_snp_trust_intf"},
    {"dhcp_snp_sercure_intf", "dhcp_snp_sercure_intf"},
    {"dhcp_snp_static_ipmac", "dhcp_snp_static_ipmac"},
    {"dhcp_snp_del_ipmac", "dhcp_snp_table"},
    {"dhcp_snp_enable", "dhcp_snp_enable"},
    {"dhcp_snp_arp_check", "dhcp_snp_arp_check"},
    {"dhcp_snp_ip_check", "dhcp_snp_ip_check"},
    {"dhcp_snp_escap_time", "dhcp_snp_escap_time"},
};
constexpr unsigned reload_every = 500;
unsigned runs;
bool loaded;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (runs++ % reload_every == 0) {
		if (loaded)
			router::unload_router();
		router::load_router(20, 4);
		loaded = true;
	}
	if (size < 1)
		return 0;
	const WriteTarget &t = targets[data[0] % std::size(targets)];
	std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
	sim::proc_write(std::string("dhcp_snp/") + t.file, text);
	ssize_t err = 0;
	sim::proc_read_all(std::string("dhcp_snp/") + t.read, 4096, &err);
	fuzz::check_invariants();
	return 0;
}
