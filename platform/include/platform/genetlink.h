// Generic netlink families, their operations and message helpers.
#pragma once

#include "platform/list.h"
#include "platform/netlink.h"
#include "platform/types.h"

struct module;
struct nla_policy;

#define GENL_NAMSIZ 16
#define GENL_ADMIN_PERM 0x01

struct genl_info {
	u32 snd_seq;                  // sequence number of the request
	u32 snd_portid;               // port id of the requester
	const struct nlmsghdr *nlhdr; // the request's netlink header
	struct genlmsghdr *genlhdr;   // the request's generic header
	struct nlattr **attrs;        // parsed attributes (none are parsed: null)
};

struct genl_ops {
	u8 cmd;                                                   // command number
	u8 internal_flags;                                        // unused
	unsigned int flags;                                       // GENL_ADMIN_PERM or 0
	const struct nla_policy *policy;                          // attribute policy, or null
	int (*doit)(struct sk_buff *skb, struct genl_info *info); // request handler
	int (*dumpit)(struct sk_buff *skb, void *cb);             // dump callback, or null
	int (*done)(void *cb);                                    // dump completion, or null
	struct list_head ops_list;                                // the platform's
};

struct genl_family {
	unsigned int id;        // fixed family id (the message type)
	unsigned int hdrsize;   // family header size
	char name[GENL_NAMSIZ]; // family name
	unsigned int version;   // version sent in every message
	unsigned int maxattr;   // highest attribute type
	bool netnsok;           // works in other namespaces
	bool parallel_ops;      // the platform may run requests at once
	void *pre_doit;         // unused hooks
	void *post_doit;
	struct module *module;        // owning module
	struct list_head ops_list;    // the platform's: registered operations
	struct list_head family_list; // the platform's
};

// Register family under its fixed id; 0 or a negative errno (-EEXIST when the
// id or name is taken).
int genl_register_family(struct genl_family *family);
// Unregister family and every operation still registered on it.
int genl_unregister_family(struct genl_family *family);
int genl_register_ops(struct genl_family *family, struct genl_ops *ops);
int genl_unregister_ops(struct genl_family *family, struct genl_ops *ops);

// Put a netlink header (type = family id) and a generic header (cmd, version)
// at the tail; returns the start of the family payload, or null when the
// buffer has no room.
void *genlmsg_put(struct sk_buff *skb, u32 portid, u32 seq, const struct genl_family *family,
                  int flags, u8 cmd);
// Finish the message begun with genlmsg_put: its length covers all added since.
void genlmsg_end(struct sk_buff *skb, void *hdr);
