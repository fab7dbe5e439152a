// Netlink message framing: headers and attributes written at a buffer's tail.
#include <cstring>

#include "platform/errno.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"
#include "platform/skbuff.h"

// Builds messages in place at the tail of a buffer, checking the room first so that a failed call
// leaves the buffer unchanged. genlmsg_put writes the headers and returns the address of the user
// header, nla_put appends attributes, and genlmsg_end takes that same address to fill in the
// length, so it has to come last.
void *genlmsg_put(struct sk_buff *skb, u32 portid, u32 seq, const struct genl_family *family,
                  int flags, u8 cmd)
{
	unsigned int hdrsize = NLMSG_ALIGN(family->hdrsize);
	unsigned int total = NLMSG_HDRLEN + GENL_HDRLEN + hdrsize;
	if (skb_tailroom(skb) < total)
		return nullptr;
	unsigned char *start = skb_put(skb, total);
	std::memset(start, 0, total);
	// The length stays 0 until genlmsg_end covers what was added.
	struct nlmsghdr nlh = {0, static_cast<u16>(family->id), static_cast<u16>(flags), seq,
	                       portid};
	std::memcpy(start, &nlh, sizeof nlh);
	struct genlmsghdr gh = {cmd, static_cast<u8>(family->version), 0};
	std::memcpy(start + NLMSG_HDRLEN, &gh, sizeof gh);
	return start + NLMSG_HDRLEN + GENL_HDRLEN;
}

void genlmsg_end(struct sk_buff *skb, void *hdr)
{
	// Steps back over both headers to the start of the message; the length then runs from there to
	// the tail, padding included.
	unsigned char *nlh = static_cast<unsigned char *>(hdr) - GENL_HDRLEN - NLMSG_HDRLEN;
	u32 len = static_cast<u32>(skb_tail_pointer(skb) - nlh);
	std::memcpy(nlh + offsetof(struct nlmsghdr, nlmsg_len), &len, sizeof len);
}

int nla_put(struct sk_buff *skb, int attrtype, int attrlen, const void *data)
{
	// The 16-bit length field covers the 4-byte header too, so 65531 is the largest payload.
	if (attrlen < 0 || attrlen > 0xffff - NLA_HDRLEN)
		return -EINVAL;
	unsigned int total = nla_total_size(static_cast<unsigned int>(attrlen));
	if (skb_tailroom(skb) < total)
		return -EMSGSIZE;
	unsigned char *start = skb_put(skb, total);
	struct nlattr nla = {static_cast<u16>(NLA_HDRLEN + attrlen), static_cast<u16>(attrtype)};
	std::memcpy(start, &nla, sizeof nla);
	if (attrlen > 0)
		std::memcpy(start + NLA_HDRLEN, data, static_cast<size_t>(attrlen));
	// Zeroes the padding: a 5-byte payload gives a length field of 9 but takes up 12 bytes, the
	// last 3 zero.
	std::memset(start + NLA_HDRLEN + attrlen, 0,
	            total - NLA_HDRLEN - static_cast<unsigned int>(attrlen));
	return 0;
}
