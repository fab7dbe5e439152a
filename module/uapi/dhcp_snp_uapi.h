/*
 * The DHCP_SNP generic netlink family as user space sees it: the family's
 * name, message type and version, its commands and attributes, the event
 * group, and the two records its messages carry, byte for byte.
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

/* Attributes: each message carries one record. */
#define DHCP_SNP_ATTR_PAYLOAD 1 /* struct dhcp_snp_client_msg */
#define DHCP_SNP_ATTR_SERVER 2  /* struct dhcp_snp_server_rec */
#define DHCP_SNP_ATTR_MAX 2

#define DHCP_SNP_MCAST_GROUP 2 /* the events' multicast group */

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

#undef DHCP_SNP_UAPI_AT
#undef DHCP_SNP_UAPI_CHECK

#endif /* DHCP_SNP_UAPI_H */
