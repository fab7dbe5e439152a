// A whole life of the module from one input: the input is split into steps
// (frames, clock advances, device notifications, control-file writes and
// reads, injected allocation failures); the module is loaded fresh for every
// input, the tables are checked after each step, every frame's verdict must
// be the verdict reference's on the tables as they stand, and after unload
// no allocation may be left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/dhcp_snp_main.h"
#include "invariants.h"
#include "module_verdicts.h"
#include "platform/platform.h"
#include "sim/sim.h"

namespace {

// Reads the input front to back; an exhausted input yields zeros.
class Input {
public:
	Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
	bool done() const { return pos_ >= size_; }
	uint8_t byte() { return done() ? 0 : data_[pos_++]; }
	uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
	std::span<const uint8_t> bytes(size_t n)
	{
		n = std::min(n, size_ - std::min(pos_, size_));
		std::span<const uint8_t> s(data_ + pos_, n);
		pos_ += n;
		return s;
	}

private:
	const uint8_t *data_;
	size_t size_;
	size_t pos_ = 0;
};

constexpr const char *devices[] = {"br-lan_1", "ra0", "ra1", "eth1", "br-wan", "eth0.2"};
constexpr const char *files[] = {
    "dhcp_snp_trust_intf", "dhcp_snp_sercure_intf", "dhcp_snp_static_ipmac", "dhcp_snp_del_ipmac",
    "dhcp_snp_enable",     "dhcp_snp_arp_check",    "dhcp_snp_ip_check",     "dhcp_snp_escap_time",
    "dhcp_snp_table",      "dhcp_snp_server"};

void build_host()
{
	for (unsigned i = 0; i < std::size(devices); i++) {
		sim::DeviceSpec desc;
		desc.name = devices[i];
		desc.ifindex = static_cast<int>(i + 2);
		desc.wireless = desc.name.rfind("ra", 0) == 0;
		desc.mac = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(i + 2)};
		sim::add_device(desc);
		sim::set_up(devices[i]);
	}
	sim::join_bridge("ra0", "br-lan_1");
	sim::join_bridge("eth1", "br-lan_1");
	sim::join_bridge("eth0.2", "br-wan");
}

void device_step(Input &in)
{
	const char *dev = devices[in.byte() % std::size(devices)];
	switch (in.byte() % 6) {
	case 0:
		sim::join_bridge(dev, (in.byte() & 1) ? "br-lan_1" : "br-wan");
		break;
	case 1:
		sim::leave_bridge(dev);
		break;
	case 2:
		sim::notify(dev, NETDEV_UP);
		break;
	case 3:
		sim::notify(dev, in.byte());
		break;
	case 4:
		sim::unregister_device(dev);
		break;
	default: {
		sim::DeviceSpec desc;
		desc.name = dev;
		desc.wireless = in.byte() & 1;
		sim::add_device(desc);
		break;
	}
	}
}

void step(Input &in)
{
	switch (in.byte() % 7) {
	case 0: {
		const char *dev = devices[in.byte() % std::size(devices)];
		auto frame = in.bytes(in.word() % 1600);
		// While an allocation is set to fail, whether traffic learning can
		// store a binding is not known beforehand: no verdict to compare.
		if (sim::alloc_failure_pending()) {
			sim::inject_frame(dev, frame);
			break;
		}
		if (auto fault = reference::compare_verdict(dev, frame)) {
			std::fprintf(stderr, "%s\n", fault->c_str());
			std::abort();
		}
		break;
	}
	case 1:
		sim::advance(static_cast<u32>(in.word()) * 64);
		break;
	case 2:
		device_step(in);
		break;
	case 3: {
		std::string path = std::string("dhcp_snp/") + files[in.byte() % std::size(files)];
		auto text = in.bytes(in.byte());
		sim::proc_write(path, std::string_view(reinterpret_cast<const char *>(text.data()),
		                                       text.size()));
		break;
	}
	case 4: {
		std::string path = std::string("dhcp_snp/") + files[in.byte() % std::size(files)];
		ssize_t err = 0;
		sim::proc_read_all(path, 1 + in.byte() % 200, &err);
		break;
	}
	case 5:
		sim::fail_alloc(1 + in.byte() % 8);
		break;
	default:
		sim::set_jiffies(
		    sim::stat().timers ? jiffies.load() + (static_cast<u32>(in.word()) << 16) : 0);
		break;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	sim::reset();
	build_host();
	if (init_module() != 0) {
		std::fprintf(stderr, "load failed on a fresh host\n");
		std::abort();
	}
	Input in(data, size);
	while (!in.done()) {
		step(in);
		fuzz::check_invariants();
	}
	sim::clear_failures();
	cleanup_module();
	if (sim::live_allocations() != 0) {
		std::fprintf(stderr, "%ld allocations left after unload\n",
		             sim::live_allocations());
		std::abort();
	}
	sim::reset();
	return 0;
}
