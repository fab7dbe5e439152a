/*
 * The DHCP_SNP generic netlink family as user space sees it: the family's
 * name, message type and version, its commands and attributes, the event
 * group, and the records its messages carry, byte for byte.
 *
 * Shared by the module and by every user-space program that talks to it.
 * Plain C on fixed-width types only, so that kernel C, C++ and user-space C
 * include the same file and lay the records out alike.
 */
#ifndef DHCP_SNP_UAPI_H
#define DHCP_SNP_UAPI_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#define DHCP_SNP_GENL_NAME "DHCP_SNP"
#define DHCP_SNP_GENL_ID 27 /* netlink message type of every family message */
#define DHCP_SNP_GENL_VERSION 1

/* Commands (the generic header's cmd). 1 to 5 are events; 6 is asked for. */
#define DHCP_SNP_CMD_CLIENT_ADD 1
#define DHCP_SNP_CMD_CLIENT_UPDATE 2
#define DHCP_SNP_CMD_CLIENT_DEL 3
#define DHCP_SNP_CMD_SERVER_OFFER 4
#define DHCP_SNP_CMD_SERVER_ACK 5
#define DHCP_SNP_CMD_DUMP 6 /* dump request and dump replies */
/* Asked for by anyone: one reply with a DHCP_SNP_ATTR_DROP_TOTALS record,
 * one DHCP_SNP_ATTR_DROP_PORT record per port that dropped a frame, one
 * DHCP_SNP_ATTR_DROP_CLOCK record and one DHCP_SNP_ATTR_DROP_OFFENDER record
 * per offender the module keeps. */
#define DHCP_SNP_CMD_DROP_COUNTERS 7
/* Sent to the drops group: one DHCP_SNP_ATTR_DROP_REPORT record. */
#define DHCP_SNP_CMD_DROP_REPORT 8

/* Attributes: each message carries one record. */
#define DHCP_SNP_ATTR_PAYLOAD 1       /* struct dhcp_snp_client_msg */
#define DHCP_SNP_ATTR_SERVER 2        /* struct dhcp_snp_server_rec */
#define DHCP_SNP_ATTR_MAX 2           /* highest attribute a request may carry */
#define DHCP_SNP_ATTR_DROP_REPORT 3   /* struct dhcp_snp_drop_report */
#define DHCP_SNP_ATTR_DROP_PORT 4     /* struct dhcp_snp_drop_port_rec */
#define DHCP_SNP_ATTR_DROP_TOTALS 5   /* struct dhcp_snp_drop_totals */
#define DHCP_SNP_ATTR_DROP_CLOCK 6    /* struct dhcp_snp_drop_clock */
#define DHCP_SNP_ATTR_DROP_OFFENDER 7 /* struct dhcp_snp_drop_offender_rec */

#define DHCP_SNP_MCAST_GROUP 2 /* the events' multicast group */
/* The drop reports' group: the daemon's number 3; the kernel module's group
 * of this name, numbered by the kernel. */
#define DHCP_SNP_DROPS_GROUP 3
#define DHCP_SNP_DROPS_GROUP_NAME "drops"

/* Why a frame was dropped. */
#define DHCP_SNP_DROP_ROGUE_SERVER 0 /* a server's reply from a source the port does not trust */
#define DHCP_SNP_DROP_ARP_SENDER 1   /* ARP whose sender MAC is not bound to its address */
#define DHCP_SNP_DROP_IP_SENDER 2    /* IPv4 whose source MAC is not bound to its address */
#define DHCP_SNP_DROP_REASONS 3

/* A port's name, terminating NUL included. */
#define DHCP_SNP_PORT_NAME_LEN 16

/* Text fields of the records, terminating NUL included. */
#define DHCP_SNP_VLAN_LEN 7
#define DHCP_SNP_HOST_NAME_LEN 65
#define DHCP_SNP_UID_LEN 65
#define DHCP_SNP_VENDER_ID_LEN 32
#define DHCP_SNP_PARAM_LIST_LEN 32

/* One client binding: 256 bytes, multi-byte numbers in host order. */
struct dhcp_snp_client_msg {
	uint8_t mac[6];                              /* client MAC */
	char host_name[DHCP_SNP_HOST_NAME_LEN];      /* host name text */
	char uid[DHCP_SNP_UID_LEN];                  /* client identifier text */
	char ip_str[16];                             /* address as dotted text */
	char mac_str[18];                            /* MAC as lower-case text */
	uint8_t reserved[2];                         /* zero */
	uint32_t renew_time;                         /* remaining lease in seconds */
	uint8_t acked;                               /* 1 once the lease was acknowledged */
	char vlan[DHCP_SNP_VLAN_LEN];                /* VLAN label */
	char vender_id[DHCP_SNP_VENDER_ID_LEN];      /* vendor class */
	uint8_t param_list[DHCP_SNP_PARAM_LIST_LEN]; /* parameter request list */
	uint8_t list[8];                             /* link words of a dump queue; 0 in events */
};

/* One learned DHCP server: 80 bytes, packed (server_ip sits at offset 6). */
struct dhcp_snp_server_rec {
	uint8_t mac[6];               /* server MAC: Ethernet source of its reply */
	uint32_t server_ip;           /* option 54, network order; 0 when absent */
	char server_ip_str[16];       /* server_ip as dotted text; empty when absent */
	char mask_str[16];            /* option 1 as dotted text; empty when absent */
	char mac_str[18];             /* mac as lower-case text */
	char vlan[DHCP_SNP_VLAN_LEN]; /* VLAN label of the port */
	uint8_t reserved;             /* zero */
	uint32_t age;                 /* timer runs since learned or refreshed; host order */
	uint8_t reserved2[8];         /* zero in events */
} __attribute__((packed));

/* A drop report names one offender: 64 bytes, multi-byte numbers in host
 * order except ip.
 * At most one report per offender (MAC) and reason every
 * DHCP_SNP_DROP_REPORT_GAP_SECS, and DHCP_SNP_DROP_REPORTS_PER_SEC in all. */
#define DHCP_SNP_DROP_REPORT_GAP_SECS 10
#define DHCP_SNP_DROP_REPORTS_PER_SEC 20
struct dhcp_snp_drop_report {
	uint8_t mac[6];                      /* sender MAC (ARP: sender hardware address) */
	uint8_t reason;                      /* DHCP_SNP_DROP_* */
	uint8_t reserved;                    /* zero */
	uint32_t ip;                         /* sender IPv4 address, network order */
	uint32_t ifindex;                    /* port the frame entered on */
	char port[DHCP_SNP_PORT_NAME_LEN];   /* its name */
	char bridge[DHCP_SNP_PORT_NAME_LEN]; /* its bridge; "NULL" when unknown */
	uint32_t tick;                       /* tick counter at the drop (250 a second) */
	uint32_t drops;                      /* drops of this offender and reason since its
	                                      * previous report, this one included */
	uint32_t held_back;                  /* reports held back by the limit since the
	                                      * previous report sent */
	uint32_t reserved2;                  /* zero */
};

/* The drops of one port: 48 bytes. */
struct dhcp_snp_drop_port_rec {
	uint32_t ifindex;                      /* 0: ports beyond those counted one by one */
	char port[DHCP_SNP_PORT_NAME_LEN];     /* name when first counted; "" for 0 */
	uint32_t reserved;                     /* zero */
	uint64_t drops[DHCP_SNP_DROP_REASONS]; /* by reason */
};

/* Totals of the reports and events: 40 bytes. */
struct dhcp_snp_drop_totals {
	uint64_t reports_sent;      /* drop reports broadcast */
	uint64_t reports_held_back; /* not sent: over the limit of the second, or busy */
	uint64_t reports_lost;      /* not sent: no memory */
	uint64_t events_lost;       /* events that could not be built or delivered */
	uint32_t ports;             /* DHCP_SNP_ATTR_DROP_PORT records that follow */
	uint32_t reserved;          /* zero */
};

/* The module's clock when it answered: 8 bytes. An offender's last_seen is
 * (tick - last_seen) / hz seconds ago (unsigned 32-bit difference). */
struct dhcp_snp_drop_clock {
	uint32_t tick; /* tick counter now */
	uint32_t hz;   /* ticks a second */
};

/* One offender the module keeps (a MAC and reason of its drop reports'
 * table, kept whether or not anyone listens; a full table gives a new
 * offender the slot of an old one): 64 bytes, host order except ip. */
struct dhcp_snp_drop_offender_rec {
	uint8_t mac[6];                    /* sender MAC */
	uint8_t reason;                    /* DHCP_SNP_DROP_* */
	uint8_t reserved;                  /* zero */
	uint32_t ip;                       /* sender IPv4 address of its last drop, network order */
	uint32_t ifindex;                  /* port of its last drop */
	char port[DHCP_SNP_PORT_NAME_LEN]; /* its name */
	char bridge[DHCP_SNP_PORT_NAME_LEN]; /* its bridge now; "NULL" when unknown */
	uint32_t first_seen;                 /* tick of its first drop kept */
	uint32_t last_seen;                  /* tick of its last drop */
	uint64_t drops;                      /* drops since first_seen */
};

#ifdef __cplusplus
#define DHCP_SNP_UAPI_CHECK(cond, what) static_assert(cond, what)
#else
#define DHCP_SNP_UAPI_CHECK(cond, what) _Static_assert(cond, what)
#endif
#define DHCP_SNP_UAPI_AT(type, field, at)                                                          \
	DHCP_SNP_UAPI_CHECK(__builtin_offsetof(struct type, field) == (at), #type "." #field)

DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_client_msg) == 256, "client record size");
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, host_name, 6);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, uid, 71);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, ip_str, 136);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, mac_str, 152);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, reserved, 170);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, renew_time, 172);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, acked, 176);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, vlan, 177);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, vender_id, 184);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, param_list, 216);
DHCP_SNP_UAPI_AT(dhcp_snp_client_msg, list, 248);

DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_server_rec) == 80, "server record size");
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, server_ip, 6);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, server_ip_str, 10);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, mask_str, 26);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, mac_str, 42);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, vlan, 60);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, reserved, 67);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, age, 68);
DHCP_SNP_UAPI_AT(dhcp_snp_server_rec, reserved2, 72);

DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_drop_report) == 64, "drop report size");
DHCP_SNP_UAPI_AT(dhcp_snp_drop_report, ip, 8);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_report, port, 16);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_report, bridge, 32);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_report, tick, 48);
DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_drop_port_rec) == 48, "drop port record size");
DHCP_SNP_UAPI_AT(dhcp_snp_drop_port_rec, drops, 24);
DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_drop_totals) == 40, "drop totals size");
DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_drop_clock) == 8, "drop clock size");
DHCP_SNP_UAPI_CHECK(sizeof(struct dhcp_snp_drop_offender_rec) == 64, "drop offender size");
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, ip, 8);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, ifindex, 12);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, port, 16);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, bridge, 32);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, first_seen, 48);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, last_seen, 52);
DHCP_SNP_UAPI_AT(dhcp_snp_drop_offender_rec, drops, 56);

#undef DHCP_SNP_UAPI_AT
#undef DHCP_SNP_UAPI_CHECK

#endif /* DHCP_SNP_UAPI_H */
