// The device notification codes of the user-space platforms. Included by
// platform/netdevice.h.
#pragma once

#define NETDEV_UP 0x0001
#define NETDEV_DOWN 0x0002
#define NETDEV_REGISTER 0x0005
#define NETDEV_UNREGISTER 0x0006
#define NETDEV_JOIN 0x0014
