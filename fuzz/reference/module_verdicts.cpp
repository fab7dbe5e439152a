/*
 * Copies the module's tables into the reference's types, lets judge() decide on that copy, then
 * sends the same frame through the module and compares the two verdicts. load_guest_router must
 * run before set_switches, because both rely on a record of the switch settings last written. A
 * switch written by other means leaves that record stale, and a later set_switches may then skip a
 * write that is needed.
 */
#include "module_verdicts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/dhcp_snp_binding.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "router.h"
#include "sim/sim.h"
#include "trust/dhcp_snp_trust.h"

namespace reference {
namespace {

Ip4 ip_bytes(u32 network_order)
{
	Ip4 a;
	std::memcpy(a.data(), &network_order, 4);
	return a;
}

Mac mac_bytes(const u8 *m)
{
	Mac a;
	std::memcpy(a.data(), m, 6);
	return a;
}

std::string hex(std::span<const std::uint8_t> bytes)
{
	std::string s;
	char b[3];
	for (std::uint8_t c : bytes) {
		std::snprintf(b, sizeof b, "%02x", c);
		s += b;
	}
	return s;
}

// Bindings are given only by number, so the text stays short however full the table is.
std::string describe(const Tables &t, const Port &p)
{
	std::string s = "port ifindex " + std::to_string(p.ifindex) +
	                (p.wireless ? " wireless" : " wired") + " hw " + std::to_string(p.hw_type) +
	                "/" + std::to_string(p.addr_len) + "; ip_check " +
	                std::to_string(t.ip_check) + " arp_check " + std::to_string(t.arp_check) +
	                " escape_over " + std::to_string(t.escape_over) + " room " +
	                std::to_string(t.room_for_dynamic) + "; secure:";
	for (int i : t.secure)
		s += " " + std::to_string(i);
	s += "; trusted:";
	for (const TrustedServer &ts : t.trusted)
		s += " " + std::to_string(ts.ifindex) + "=" + hex(ts.mac);
	s += "; " + std::to_string(t.bindings.size()) + " bindings";
	return s;
}

constexpr u32 join_period = 7500; // ticks between the module's deferred-join runs
// What the module's switches are taken to be; it is not read back from the module.
Switches current;

} // namespace

using router::add_port;
using router::must_write;

void load_guest_router(unsigned dyn, unsigned stat)
{
	router::load_router(dyn, stat);
	add_port("br-guest", 5, false, 1, 6);
	add_port("ra2", 6, true, 6, 8);
	add_port("ra1", 7, true, 1, 6);
	add_port("eth2", 8, false, 1, 6);
	// A join reaches the module's tables with its next deferred-join run.
	sim::join_bridge("ra2", "br-guest");
	// ra2 has to be in br-guest before the two writes below name that bridge, while ra1 and eth2
	// must join only after them.
	sim::advance(join_period);
	must_write("dhcp_snp_trust_intf",
	           "br-lan_1 00:11:22:33:44:55 br-guest 00:11:22:33:44:66\n");
	must_write("dhcp_snp_sercure_intf", "br-lan_1 br-guest\n");
	sim::join_bridge("ra1", "br-guest");
	sim::join_bridge("eth2", "br-guest");
	sim::advance(join_period);
	// A reload puts the switches back to their defaults. With an old ip_check of false kept here,
	// a request to turn the check off would write nothing and leave it on.
	current = Switches{};
}

void set_switches(const Switches &s)
{
	if (s.ip_check != current.ip_check)
		must_write("dhcp_snp_ip_check", s.ip_check ? "1\n" : "0\n");
	if (s.arp_check != current.arp_check)
		must_write("dhcp_snp_arp_check", s.arp_check ? "1\n" : "0\n");
	if (s.in_escape != current.in_escape)
		must_write("dhcp_snp_escap_time", s.in_escape ? "30\n" : "0\n");
	current = s;
}

Tables module_tables()
{
	Tables t;
	// The three locks are taken in turn, not nested. The dynamic counter is read under the same
	// lock as the bindings so that the two agree.
	spin_lock_bh(&hash_lock);
	for (unsigned b = 0; b < DHCP_SNP_HASH_SIZE; b++) {
		dhcp_snp_entry *e;
		list_for_each_entry(e, &dhcp_snp_hash[b], list)
			t.bindings.push_back(
			    {mac_bytes(e->mac), ip_bytes(e->ip), e->type == DHCP_SNP_TYPE_DYNAMIC});
	}
	t.room_for_dynamic = dhcp_snp_dyn_num < DHCP_SNP_MAX_DYN;
	spin_unlock_bh(&hash_lock);

	spin_lock_bh(&trust_lock);
	// The pointer is tested under the lock in each round; without a table the list simply stays
	// empty.
	for (s32 i = 0; dhcp_snp_trust_tab && i < dhcp_snp_trust_tab->count; i++) {
		const dhcp_snp_trust_entry &e = dhcp_snp_trust_tab->entries[i];
		t.trusted.push_back({e.ifindex, mac_bytes(e.server_mac)});
	}
	spin_unlock_bh(&trust_lock);
	spin_lock_bh(&sercure_lock);
	for (s32 i = 0; dhcp_snp_sercure_tab && i < dhcp_snp_sercure_tab->count; i++)
		t.secure.push_back(dhcp_snp_sercure_tab->entries[i].ifindex);
	spin_unlock_bh(&sercure_lock);

	t.ip_check = dhcp_snp_ip_check != 0;
	t.arp_check = dhcp_snp_arp_check != 0;
	// Over once the begin time has been seen passed (the latch), or when the
	// clock is not before it.
	t.escape_over = dhcp_snp_filter_passed_begin == dhcp_snp_filter_begin_time ||
	                static_cast<s32>(jiffies - dhcp_snp_filter_begin_time) >= 0;
	return t;
}

Port device_port(std::string_view dev)
{
	const net_device *d = sim::find_device(dev);
	if (!d)
		return {};
	// A port counts as wireless when its device has wireless handlers, whatever its name.
	return {d->ifindex, d->wireless_handlers != nullptr, d->type, d->addr_len};
}

std::optional<std::string> compare_verdict(std::string_view dev,
                                           std::span<const std::uint8_t> frame, Judgement *judged)
{
	// Without the device or the module's hook nothing is judged.
	if (!sim::find_device(dev) || sim::hooks_registered() == 0) {
		// The frame still goes in, but *judged is left as it was.
		sim::inject_frame(dev, frame);
		return std::nullopt;
	}
	// Read before the injection because the frame itself may add a binding or fill in an address.
	// Nothing else may change the tables in between, or the two verdicts would rest on different
	// states.
	const Tables before = module_tables();
	const Port port = device_port(dev);
	const Judgement expected = judge(before, port, frame);
	if (judged)
		*judged = expected;
	// Every result other than NF_DROP counts as accept.
	const Verdict got =
	    sim::inject_frame(dev, frame) == NF_DROP ? Verdict::drop : Verdict::accept;
	if (got == expected.verdict)
		return std::nullopt;
	// Describes the tables as they were before the frame, the state the reference judged on.
	return std::string("verdict on ") + std::string(dev) + ": module " + verdict_name(got) +
	       ", reference " + verdict_name(expected.verdict) + " (" + rule_name(expected.rule) +
	       ")\n  " + describe(before, port) + "\n  frame " + hex(frame);
}

} // namespace reference
