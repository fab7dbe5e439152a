/*
 * Sets up the simulator as a router with the module loaded, and wraps raw bytes as frames for its
 * hook. load_router creates the devices, loads the module, writes its control files and only then
 * injects the DHCP exchanges, because the bindings come from the module's own handling of those
 * frames. Addresses are derived from an index, so a caller can rebuild a client's addresses from
 * its number. A failed device lookup, load, write or binding count prints a message and aborts.
 */
#include "router.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "sim/sim.h"

namespace router {

PreparedFrame::PreparedFrame(const char *dev, std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes))
{
	// The buffer pointers lead into bytes_, so the object must stay where it is while skb_ is in
	// use. bytes must hold at least the 14-byte Ethernet header, or the unsigned len wraps. A
	// 60-byte frame gives len 46 and end 60.
	skb_.head = bytes_.data();
	skb_.mac_header = bytes_.data();
	skb_.network_header = bytes_.data() + ETH_HLEN;
	skb_.data = skb_.network_header;
	skb_.len = static_cast<unsigned int>(bytes_.size() - ETH_HLEN);
	skb_.end = static_cast<unsigned int>(bytes_.size());
	std::uint16_t proto;
	// Copied without a byte swap, so protocol stays in network order.
	__builtin_memcpy(&proto, bytes_.data() + 12, 2);
	skb_.protocol = proto;
	skb_.dev = sim::find_device(dev);
	if (!skb_.dev) {
		std::fprintf(stderr, "no device %s\n", dev);
		std::abort();
	}
	state_.hook = NF_BR_PRE_ROUTING;
	state_.pf = NFPROTO_BRIDGE;
	state_.in = skb_.dev;
	state_.net = &init_net;
}

// Only the low 16 bits of i count: 300 ends in 01:2c, and 65536 repeats the address of 0.
frames::Mac client_mac(unsigned i)
{
	return {0x00,
	        0x1a,
	        0x2b,
	        0x00,
	        static_cast<std::uint8_t>(i >> 8),
	        static_cast<std::uint8_t>(i)};
}
frames::Ip4 client_ip(unsigned i)
{
	return {10, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
}
frames::Mac static_mac(unsigned i)
{
	return {0x00,
	        0x5e,
	        0x5e,
	        0x00,
	        static_cast<std::uint8_t>(i >> 8),
	        static_cast<std::uint8_t>(i)};
}
frames::Ip4 static_ip(unsigned i)
{
	return {10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
}

static std::string mac_text(const frames::Mac &m)
{
	char buf[18];
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
	              m[4], m[5]);
	return buf;
}
static std::string ip_text(const frames::Ip4 &a)
{
	return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
	       "." + std::to_string(a[3]);
}

void add_port(const char *name, int ifindex, bool wireless, unsigned short type,
              unsigned char addr_len)
{
	sim::DeviceSpec desc;
	desc.name = name;
	desc.ifindex = ifindex;
	desc.wireless = wireless;
	desc.type = type;
	desc.addr_len = addr_len;
	desc.mac = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(ifindex)};
	sim::add_device(desc);
	sim::set_up(name);
}

void must_write(const char *file, const std::string &text)
{
	std::string path = std::string("dhcp_snp/") + file;
	if (sim::proc_write(path, text) != static_cast<ssize_t>(text.size())) {
		std::fprintf(stderr, "write %s failed\n", file);
		std::abort();
	}
}

// A client gets its binding through a DISCOVER on the wireless port and an
// ACK from the server on the wired port, as on a real router.
static void bind_client(unsigned i)
{
	// The ACK's source MAC is the one load_router writes to dhcp_snp_trust_intf; change both
	// together.
	frames::DhcpFrame discover;
	discover.chaddr = client_mac(i);
	discover.msg_type(1);
	sim::inject_frame("ra0", discover.build());
	frames::DhcpFrame ack;
	ack.src = frames::Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	ack.chaddr = client_mac(i);
	ack.yiaddr = client_ip(i);
	ack.msg_type(5).server_id({10, 0, 0, 1}).mask({255, 255, 0, 0}).lease(86400);
	sim::inject_frame("eth1", ack.build());
}

void load_router(unsigned dyn, unsigned stat)
{
	sim::reset();
	add_port("br-lan_1", 2, false);
	add_port("ra0", 3, true);
	add_port("eth1", 4, false);
	sim::join_bridge("ra0", "br-lan_1");
	sim::join_bridge("eth1", "br-lan_1");
	if (init_module() != 0) {
		std::fprintf(stderr, "load failed\n");
		std::abort();
	}
	must_write("dhcp_snp_sercure_intf", "br-lan_1\n");
	must_write("dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:55\n");
	must_write("dhcp_snp_arp_check", "1\n");
	must_write("dhcp_snp_ip_check", "1\n");
	for (unsigned i = 0; i < dyn; i++)
		bind_client(i);
	std::string pairs;
	for (unsigned i = 0; i < stat; i++)
		pairs += mac_text(static_mac(i)) + " " + ip_text(static_ip(i)) + " ";
	// With no static pairs the file is left untouched instead of being sent a bare newline.
	if (stat)
		must_write("dhcp_snp_static_ipmac", pairs + "\n");
	must_write("dhcp_snp_escap_time", "0\n");
	// Injection reports nothing here, so this count is what reveals a client that got no binding.
	if (dhcp_snp_dyn_num != static_cast<s32>(dyn)) {
		std::fprintf(stderr, "expected %u dynamic bindings, have %d\n", dyn,
		             dhcp_snp_dyn_num);
		std::abort();
	}
}

void unload_router()
{
	// The module goes first, while the simulated devices it was loaded on still exist.
	cleanup_module();
	sim::reset();
}

} // namespace router
