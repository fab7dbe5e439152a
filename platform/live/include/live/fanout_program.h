// The classic-BPF program that picks the frame worker of every captured
// frame (PACKET_FANOUT_CBPF): DHCP frames all go to worker 0, the rest are
// spread over all workers by their addresses.
//
// The module judges a DHCP exchange by the order of its messages (a client's
// REQUEST before its server's ACK), and those messages belong to different
// flows: a flow hash would hand them to different workers, each draining its
// ring at its own pace, and the ACK could be judged first. One worker for all
// of DHCP keeps them in arrival order; everything else (ARP and IPv4 checks)
// is judged frame by frame and may run anywhere. One program in one fanout
// group keeps a single ring per worker (no second socket per worker, no
// frame seen twice).
#pragma once

#include <linux/filter.h>

#include <vector>

namespace live {

// The worker that judges every DHCP frame.
inline constexpr unsigned DHCP_WORKER = 0;

// The program, for PACKET_FANOUT_DATA. It returns DHCP_WORKER for an IPv4
// UDP frame from or to port 67 or 68 (untagged, or with one 802.1Q / 802.1ad
// tag left in the frame; the kernel strips the outer tag before capture) that
// is not a later fragment; for any other IPv4 frame a mix of its source and
// destination addresses, for other frames a mix of its MAC addresses. The
// kernel takes the result modulo the number of workers.
std::vector<struct sock_filter> fanout_program();

} // namespace live
