// The options of a DHCP message, walked once from front to back as a client
// reads them, so that what DHCP handling and server learning see is what the
// client that takes the message sees: pad is a single byte, end closes an
// area, nothing counts without the magic cookie, and option overload (52)
// moves further options into the `file` and `sname` fields of the header.
#include "inspect/dhcp_snp_options.h"

#include <cstring>

#define DHCP_SNP_BOOTP_SNAME_LEN 64
#define DHCP_SNP_BOOTP_FILE_LEN 128
#define DHCP_SNP_OVERLOAD_FILE 1
#define DHCP_SNP_OVERLOAD_SNAME 2

// The option areas in the order they are read.
enum dhcp_snp_opt_area {
	DHCP_SNP_AREA_OPTIONS, // behind the cookie, to the message length
	DHCP_SNP_AREA_FILE,    // the boot file name field, when overloaded
	DHCP_SNP_AREA_SNAME,   // the server host name field, when overloaded
	DHCP_SNP_AREA_DONE,    // nothing more to read
};

static const u8 dhcp_snp_cookie[4] = {99, 130, 83, 99};

static void dhcp_snp_opt_area(struct dhcp_snp_opt_walk *w, u8 area, u32 start, u32 len)
{
	w->area = area;
	w->pos = start;
	w->end = start + len;
}

// The area after the current one, as option 52 of the options field allows.
static void dhcp_snp_opt_next_area(struct dhcp_snp_opt_walk *w)
{
	if (w->area == DHCP_SNP_AREA_OPTIONS && (w->overload & DHCP_SNP_OVERLOAD_FILE))
		dhcp_snp_opt_area(w, DHCP_SNP_AREA_FILE, DHCP_SNP_BOOTP_FILE,
		                  DHCP_SNP_BOOTP_FILE_LEN);
	else if (w->area != DHCP_SNP_AREA_SNAME && (w->overload & DHCP_SNP_OVERLOAD_SNAME))
		dhcp_snp_opt_area(w, DHCP_SNP_AREA_SNAME, DHCP_SNP_BOOTP_SNAME,
		                  DHCP_SNP_BOOTP_SNAME_LEN);
	else
		w->area = DHCP_SNP_AREA_DONE;
}

void dhcp_snp_opt_begin(struct dhcp_snp_opt_walk *w, const struct dhcp_snp_msg *m)
{
	u8 cookie[sizeof(dhcp_snp_cookie)];

	std::memset(w, 0, sizeof(*w));
	w->m = m;
	w->area = DHCP_SNP_AREA_DONE;
	// The cookie lies right before the options field, so a message that has
	// it also holds the whole fixed header with both overload fields.
	if (!m || dhcp_snp_msg_read(m, DHCP_SNP_BOOTP_COOKIE, cookie, sizeof(cookie)) ||
	    std::memcmp(cookie, dhcp_snp_cookie, sizeof(cookie)) != 0)
		return;
	dhcp_snp_opt_area(w, DHCP_SNP_AREA_OPTIONS, DHCP_SNP_BOOTP_OPTIONS,
	                  m->len - DHCP_SNP_BOOTP_OPTIONS);
}

// Only the first option 52 of the options field counts; one in an overloaded
// field would point back at fields already being read.
static void dhcp_snp_opt_overload(struct dhcp_snp_opt_walk *w, const struct dhcp_snp_opt *opt)
{
	u8 value;

	if (w->area != DHCP_SNP_AREA_OPTIONS || w->overload_seen || opt->len < 1)
		return;
	w->overload_seen = 1;
	if (dhcp_snp_msg_read(w->m, opt->data, &value, 1) == 0 && value >= 1 &&
	    value <= (DHCP_SNP_OVERLOAD_FILE | DHCP_SNP_OVERLOAD_SNAME))
		w->overload = value;
}

int dhcp_snp_opt_next(struct dhcp_snp_opt_walk *w, struct dhcp_snp_opt *opt)
{
	u8 head[2]; // code and length

	while (w->area != DHCP_SNP_AREA_DONE) {
		if (w->pos >= w->end || dhcp_snp_msg_read(w->m, w->pos, head, 1)) {
			dhcp_snp_opt_next_area(w);
			continue;
		}
		if (head[0] == DHCP_SNP_OPT_PAD) {
			w->pos++;
			continue;
		}
		if (head[0] == DHCP_SNP_OPT_END) {
			dhcp_snp_opt_next_area(w);
			continue;
		}
		// The length byte and the data must lie within the area.
		if (w->end - w->pos < 2 || dhcp_snp_msg_read(w->m, w->pos + 1, &head[1], 1) ||
		    head[1] > w->end - w->pos - 2)
			break;
		opt->code = head[0];
		opt->len = head[1];
		opt->data = w->pos + 2;
		w->pos += 2u + head[1];
		if (opt->code == DHCP_SNP_OPT_OVERLOAD)
			dhcp_snp_opt_overload(w, opt);
		return 1;
	}
	w->area = DHCP_SNP_AREA_DONE;
	return 0;
}
