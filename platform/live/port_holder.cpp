// The holder of a netlink port id, from /proc/net/netlink and the
// descriptors of the processes.
#include "live/port_holder.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace {

// The inode of the socket bound to portid, or 0. A line of /proc/net/netlink:
// sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode.
unsigned long socket_inode(int protocol, std::uint32_t portid)
{
	std::ifstream in("/proc/net/netlink");
	std::string line;
	std::getline(in, line); // the header
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string sk, groups, rmem, wmem, dump, locks, drops;
		int eth = -1;
		unsigned long pid = 0, inode = 0;
		if (fields >> sk >> eth >> pid >> groups >> rmem >> wmem >> dump >> locks >>
		        drops >> inode &&
		    eth == protocol && pid == portid)
			return inode;
	}
	return 0;
}

// Picks the process directories out of /proc and the descriptor links out of an fd directory;
// "self", "." and an empty name are refused.
bool is_number(const char *name)
{
	if (!*name)
		return false;
	for (; *name; ++name)
		if (*name < '0' || *name > '9')
			return false;
	return true;
}

// Whether process pid has the socket of that inode open.
bool has_socket(const std::string &pid, const std::string &target)
{
	std::string fds = "/proc/" + pid + "/fd";
	DIR *d = opendir(fds.c_str());
	// Fails when the process has ended or belongs to a user whose descriptors may not be read;
	// either counts as not holding the socket.
	if (!d)
		return false;
	bool found = false;
	while (struct dirent *e = readdir(d)) {
		if (!is_number(e->d_name))
			continue;
		char link[64];
		ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
		// readlink adds no terminating zero, so n gives the length. A longer target is cut to 63
		// bytes and cannot equal the much shorter socket name.
		if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) {
			found = true;
			break;
		}
	}
	closedir(d);
	return found;
}

void read_process(live::PortHolder &h)
{
	std::string dir = "/proc/" + std::to_string(h.pid);
	std::ifstream comm(dir + "/comm");
	std::getline(comm, h.name);
	std::ifstream status(dir + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("Uid:", 0) == 0) {
			// The line lists several ids and the first, the real uid, is taken:
			// "Uid:\t1000\t0\t0\t0" gives 1000.
			std::istringstream(line.substr(4)) >> h.uid;
			break;
		}
}

} // namespace

namespace live {

// Empty when no socket has the port id; with only the inode set when no process could be matched
// to it.
std::optional<PortHolder> netlink_port_holder(int protocol, std::uint32_t portid)
{
	PortHolder h;
	h.inode = socket_inode(protocol, portid);
	if (h.inode == 0)
		return std::nullopt;
	// The link text of a socket descriptor: inode 48213 gives "socket:[48213]".
	std::string target = "socket:[" + std::to_string(h.inode) + "]";
	DIR *proc = opendir("/proc");
	if (!proc)
		return h;
	while (struct dirent *e = readdir(proc)) {
		if (is_number(e->d_name) && has_socket(e->d_name, target)) {
			// The first match ends the search, so of several processes sharing the socket just one
			// is reported.
			h.pid = std::stoi(e->d_name);
			break;
		}
	}
	closedir(proc);
	if (h.pid)
		read_process(h);
	return h;
}

std::string describe(const PortHolder &holder)
{
	if (holder.pid == 0)
		return "a socket of a process this user cannot see (inode " +
		       std::to_string(holder.inode) + ")";
	return "pid " + std::to_string(holder.pid) + " (" + holder.name + "), uid " +
	       std::to_string(holder.uid);
}

// The result starts with a blank, or is empty without a holder, so it can be appended directly to
// a message.
std::string held_by(int protocol, std::uint32_t portid)
{
	std::optional<PortHolder> h = netlink_port_holder(protocol, portid);
	return h ? " by " + describe(*h) : "";
}

} // namespace live
