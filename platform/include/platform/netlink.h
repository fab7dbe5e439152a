// Netlink message framing and the socket operations the module calls.
#pragma once

#include "platform/types.h"

struct sk_buff;
struct sock; // opaque

#define NLM_F_REQUEST 0x1
#define NLM_F_MULTI 0x2
#define NLM_F_ACK 0x4
#define NLM_F_ECHO 0x8
#define NLM_F_ROOT 0x100
#define NLM_F_MATCH 0x200
#define NLM_F_DUMP (NLM_F_ROOT | NLM_F_MATCH)

#define NLMSG_NOOP 0x1
#define NLMSG_ERROR 0x2
#define NLMSG_DONE 0x3

#define NLMSG_ALIGNTO 4u
#define NLMSG_ALIGN(len) (((len) + NLMSG_ALIGNTO - 1) & ~(NLMSG_ALIGNTO - 1))
#define NLA_ALIGNTO 4
#define NLA_ALIGN(len) (((len) + NLA_ALIGNTO - 1) & ~(NLA_ALIGNTO - 1))
#define NLA_HDRLEN 4
#define GENL_HDRLEN 4

struct nlmsghdr {
	u32 nlmsg_len;   // length including this header
	u16 nlmsg_type;  // message type (the family id)
	u16 nlmsg_flags; // NLM_F_*
	u32 nlmsg_seq;   // sequence number
	u32 nlmsg_pid;   // sender's port id
};
static_assert(sizeof(struct nlmsghdr) == 16);

#define NLMSG_HDRLEN (static_cast<unsigned int>(NLMSG_ALIGN(sizeof(struct nlmsghdr))))

struct nlmsgerr {
	int error;           // 0 for an acknowledgement, else a negative errno
	struct nlmsghdr msg; // header of the request answered
};

struct nlattr {
	u16 nla_len;  // length including this header
	u16 nla_type; // attribute type
};

struct genlmsghdr {
	u8 cmd;       // command
	u8 version;   // family version
	u16 reserved; // zero
};
static_assert(sizeof(struct genlmsghdr) == GENL_HDRLEN);

// Size of a message whose payload (after the netlink header) is payload bytes.
static inline unsigned int nlmsg_total_size(unsigned int payload)
{
	return NLMSG_ALIGN(NLMSG_HDRLEN + payload);
}
// Size of an attribute carrying payload bytes, padding included.
static inline unsigned int nla_total_size(unsigned int payload)
{
	return NLA_ALIGN(NLA_HDRLEN + payload);
}

// Append an attribute; -EMSGSIZE when the buffer has no room (nothing added).
int nla_put(struct sk_buff *skb, int attrtype, int attrlen, const void *data);

// Send skb to every socket that joined group on the socket's protocol, except
// portid (0 excludes nobody). Consumes skb. A listener whose receive buffer is
// full loses the message. 0, or -ESRCH when nobody got it.
int netlink_broadcast(struct sock *ssk, struct sk_buff *skb, u32 portid, u32 group,
                      gfp_t allocation);
// Whether any socket has joined group on the socket's protocol (1 or 0); a
// platform that cannot tell answers 1.
int netlink_has_listeners(struct sock *sk, unsigned int group);
// Send skb to the socket bound to portid. Consumes skb. Returns the length
// queued, or a negative errno (the receiver is gone or full).
int netlink_unicast(struct sock *ssk, struct sk_buff *skb, u32 portid, int nonblock);
