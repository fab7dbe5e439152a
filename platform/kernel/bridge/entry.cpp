// The module's entry points as the shim calls them, and the C++ support a
// freestanding kernel object needs.
#include "bridge.h"
#include "core/dhcp_snp_main.h"

extern "C" int dhcp_snp_kb_init(void)
{
	return init_module();
}

extern "C" void dhcp_snp_kb_exit(void)
{
	cleanup_module();
}

// Never called: the module has no virtual functions; a kernel object that
// did would stop here rather than jump through a null entry.
extern "C" void __cxa_pure_virtual(void)
{
	for (;;)
		kshim_relax();
}
