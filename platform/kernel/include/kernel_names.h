// Included first by every C++ object of the kernel build.
//
// Two names of the platform interface are also names the kernel links: the
// module record `__this_module` (modpost defines the real one) and the
// namespace `init_net` (the shim passes the real one to the kernel). The
// module's own views of them get names of their own here, so the C++ objects
// and the shim never bind to each other's symbol.
#pragma once

#define __this_module dhcp_snp_module_view
#define init_net dhcp_snp_init_net_view
