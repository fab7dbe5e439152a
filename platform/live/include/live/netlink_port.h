// How user space talks to dhcp-snpd's generic netlink family.
//
// The live platform carries the family over NETLINK_USERSOCK (protocol 2)
// sockets of the daemon's network namespace, with exactly the bytes the
// module builds: a 16-byte netlink header whose type is the family id
// (DHCP_SNP_GENL_ID of dhcp_snp_uapi.h), a 4-byte generic header (command,
// version, 0) and the attributes.
//
// - The daemon's socket is bound to a fixed port id, DHCP_SNP_DAEMON_PORTID
//   unless started with --netlink-port N. It sends from that port id.
// - Events (commands 1 to 5) go to multicast group 2: a listener binds its
//   socket with nl_groups = DHCP_SNP_EVENT_GROUP_MASK (or joins group
//   DHCP_SNP_EVENT_GROUP with NETLINK_ADD_MEMBERSHIP) and reads them.
//   A listener whose receive buffer is full loses events (recv fails once
//   with ENOBUFS); the daemon never waits for anyone. Drop reports (command
//   8) go to group 3, DHCP_SNP_DROPS_GROUP, in the same way.
// - Requests are sent to the daemon's port id (sockaddr_nl.nl_pid). A
//   request needs NLM_F_REQUEST; NLM_F_DUMP is refused with an error
//   message carrying -95 (EOPNOTSUPP); with NLM_F_ACK an error message with
//   error 0 follows the handler's replies. Replies and acknowledgements go
//   to the sender's port id, sent without waiting: a full socket loses them.
// - The dump (command 6) and the drop counters (command 7) are open to every
//   sender. An operation that asks
//   for administrator rights (GENL_ADMIN_PERM) is refused with -1 (EPERM)
//   unless the message was sent with uid 0: the daemon takes the uid from
//   SCM_CREDENTIALS, which the kernel records when the message is sent (the
//   sender's real uid unless it passes its own, which the kernel checks),
//   as seen from the daemon's user namespace. Root of a user namespace of
//   its own, and capabilities without uid 0, do not count; a set-uid root
//   program passes by sending SCM_CREDENTIALS with uid 0 itself.
// - Port ids belong to a network namespace: run the client in the daemon's
//   namespace (for a lab router: nsenter --net=/run/netns/NAME ...).
#pragma once

#include <cstdint>

#include "dhcp_snp_uapi.h"

namespace live {

inline constexpr int DHCP_SNP_NETLINK_PROTOCOL = 2; // NETLINK_USERSOCK
// "DSNP": above any process id, so no autobound socket ever takes it.
inline constexpr std::uint32_t DHCP_SNP_DAEMON_PORTID = 0x44534e50;
inline constexpr std::uint16_t DHCP_SNP_FAMILY_ID = DHCP_SNP_GENL_ID;
inline constexpr unsigned DHCP_SNP_EVENT_GROUP = DHCP_SNP_MCAST_GROUP;
inline constexpr std::uint32_t DHCP_SNP_EVENT_GROUP_MASK = 1u << (DHCP_SNP_EVENT_GROUP - 1);
inline constexpr std::uint32_t DHCP_SNP_DROPS_GROUP_MASK = 1u << (DHCP_SNP_DROPS_GROUP - 1);

} // namespace live
