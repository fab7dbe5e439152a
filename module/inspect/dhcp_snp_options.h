// The options of a DHCP message, walked the way clients read them.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "platform/platform.h"

#define DHCP_SNP_BOOTP_OPTIONS 240 // options start behind the header and cookie
#define DHCP_SNP_BOOTP_COOKIE 236  // the magic cookie 99.130.83.99
#define DHCP_SNP_BOOTP_SNAME 44    // server host name field, 64 bytes
#define DHCP_SNP_BOOTP_FILE 108    // boot file name field, 128 bytes

#define DHCP_SNP_OPT_PAD 0
#define DHCP_SNP_OPT_OVERLOAD 52
#define DHCP_SNP_OPT_END 255

// Where the walk stands: the option area it reads and what is left of it.
struct dhcp_snp_opt_walk {
	const struct dhcp_snp_msg *m; // the message
	u32 pos;                      // message offset of the next option
	u32 end;                      // end of the area being read
	u8 area;                      // the area (options, file, sname) or done
	u8 overload;                  // the first option 52: 1 file, 2 sname, 3 both
	u8 overload_seen;             // an option 52 was met in the options field
};

// One option. Its data lies wholly within the message and within its area.
struct dhcp_snp_opt {
	u8 code;  // option code, never pad or end
	u8 len;   // data bytes
	u32 data; // message offset of the first data byte
};

// Start a walk of m's options; without the magic cookie there are none.
void dhcp_snp_opt_begin(struct dhcp_snp_opt_walk *w, const struct dhcp_snp_msg *m);

// 1 with the next option in *opt, 0 once the walk has ended. Pad is one
// byte; end closes the options field, after which the `file` and then the
// `sname` field follow when option 52 says they hold options; an option whose
// length byte or data would run past its area ends the whole walk.
int dhcp_snp_opt_next(struct dhcp_snp_opt_walk *w, struct dhcp_snp_opt *opt);
