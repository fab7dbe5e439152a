/*
 * Walks the module's live binding, server and interface tables in turn and ends the process at the
 * first inconsistency. Each walk takes that table's own lock and releases it before the next, so
 * each table is seen whole but the three do not form one snapshot. The caller must hold none of
 * these locks.
 */
#include "invariants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "inspect/dhcp_snp_server.h"
#include "intf/dhcp_snp_intf.h"

namespace fuzz {
namespace {

[[noreturn]] void fault(const char *what)
{
	std::fprintf(stderr, "invariant broken: %s\n", what);
	std::abort();
}

// The search stops at the field's width, so a text that fills its field without a NUL is caught
// without reading past it.
bool terminated(const char *text, size_t width)
{
	return std::memchr(text, 0, width) != nullptr;
}

void check_entry(const dhcp_snp_entry *e, unsigned bucket)
{
	if (dhcp_snp_hash_index(e->mac) != bucket)
		fault("binding in the wrong bucket");
	if (e->type != DHCP_SNP_TYPE_DYNAMIC && e->type != DHCP_SNP_TYPE_STATIC)
		fault("stored binding of type any");
	if (!terminated(e->vlan, sizeof e->vlan) ||
	    !terminated(e->host_name, sizeof e->host_name) || !terminated(e->uid, sizeof e->uid) ||
	    !terminated(e->vender_id, sizeof e->vender_id) ||
	    !terminated(e->bridge_name, sizeof e->bridge_name))
		fault("binding text not terminated within its field");
}

void check_bindings()
{
	spin_lock_bh(&hash_lock);
	long dynamic = 0, addressless = 0;
	for (unsigned b = 0; b < DHCP_SNP_HASH_SIZE; b++) {
		dhcp_snp_entry *e;
		list_for_each_entry(e, &dhcp_snp_hash[b], list) {
			check_entry(e, b);
			dynamic += e->type == DHCP_SNP_TYPE_DYNAMIC;
			addressless += e->ip == 0;
			dhcp_snp_entry *o = e;
			// Searching this bucket alone is enough: equal MACs hash alike, and a copy in another
			// bucket fails check_entry when the walk reaches it.
			list_for_each_entry(o, &dhcp_snp_hash[b], list) {
				if (o != e && std::memcmp(o->mac, e->mac, 6) == 0)
					fault("two bindings of one MAC");
			}
		}
	}
	// Compared while the lock is still held, so no insertion can come between counting and
	// comparing.
	if (dynamic != dhcp_snp_dyn_num)
		fault("dhcp_snp_dyn_num differs from the dynamic bindings stored");
	if (addressless != g_ip_zero_num)
		fault("g_ip_zero_num differs from the address-less bindings stored");
	if (dynamic > DHCP_SNP_MAX_DYN)
		fault("more than 128 dynamic bindings");
	spin_unlock_bh(&hash_lock);
}

void check_servers()
{
	spin_lock_bh(&server_list_lock);
	dhcp_snp_server_node *s, *o;
	list_for_each_entry(s, &dhcp_snp_server, list) {
		const dhcp_snp_server_rec &r = s->rec;
		if (!terminated(r.server_ip_str, sizeof r.server_ip_str) ||
		    !terminated(r.mask_str, sizeof r.mask_str) ||
		    !terminated(r.mac_str, sizeof r.mac_str))
			fault("server text not terminated within its field");
		list_for_each_entry(o, &dhcp_snp_server, list) {
			// The label comparison is bounded because the checks above do not cover the label's
			// termination.
			if (o != s && std::memcmp(o->rec.mac, r.mac, 6) == 0 &&
			    std::strncmp(o->rec.vlan, r.vlan, sizeof r.vlan) == 0)
				fault("two server records of one MAC and label");
		}
	}
	spin_unlock_bh(&server_list_lock);
}

void check_interfaces()
{
	spin_lock_bh(&intf_table_lock);
	// A table that does not exist passes, and so does a full one, whose count equals its capacity.
	if (intf_table && (intf_table->count < 0 || intf_table->count > intf_table->capacity))
		fault("interface table count beyond its capacity");
	spin_unlock_bh(&intf_table_lock);
}

} // namespace

void check_invariants()
{
	check_bindings();
	check_servers();
	check_interfaces();
}

} // namespace fuzz
