// Commands on generic netlink sockets: sock, dump, recv.
#include <cstring>

#include "dhcp_snp_uapi.h"
#include "output_format.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// Opens generic netlink sockets in the simulated host, sends dump requests on them and prints what
// they receive. State::sockets maps a script's name for a socket to its port id; cmd_sock fills it
// and the other two commands look names up, so sock has to come first. A dump only sends, and its
// replies are printed by a later recv.
std::uint32_t socket_of(const State &state, const std::string &name)
{
	const auto it = state.sockets.find(name);
	if (it == state.sockets.end())
		throw ScriptError("unknown socket " + name);
	return it->second;
}

constexpr Key<sim::SocketSpec> kSockKeys[] = {
    {"group", [](sim::SocketSpec &s, std::string_view, std::string_view) { s.join_group = true; },
     true},
    {"rcvbuf",
     [](sim::SocketSpec &s, std::string_view v, std::string_view t) {
	     s.rcvbuf = static_cast<size_t>(number_arg(v, 0, 1LL << 40, t));
     }},
    {"unprivileged",
     [](sim::SocketSpec &s, std::string_view, std::string_view) { s.admin = false; }, true},
};

struct DumpRequest {
	nlmsghdr nlh{};
	genlmsghdr genl{};
};

constexpr Key<DumpRequest> kDumpKeys[] = {
    {"flags",
     [](DumpRequest &r, std::string_view v, std::string_view t) {
	     // The value replaces the whole flags word: flags=0x300 drops NLM_F_REQUEST, while 0x301
	     // keeps it.
	     r.nlh.nlmsg_flags = static_cast<u16>(number_arg(v, 0, 0xffff, t));
     }},
    {"seq",
     [](DumpRequest &r, std::string_view v, std::string_view t) {
	     r.nlh.nlmsg_seq = static_cast<u32>(number_arg(v, 0, 0xffffffffLL, t));
     }},
};

} // namespace

void cmd_sock(State &state, Args args)
{
	expect_count(args, 1, 4, "sock NAME [group] [rcvbuf=N] [unprivileged]");
	// Tested before opening, so a duplicate name does not leave behind a socket that no name
	// refers to.
	if (state.sockets.contains(args[0]))
		throw ScriptError("socket " + args[0] + " exists");
	sim::SocketSpec desc;
	apply_keys<sim::SocketSpec>(kSockKeys, args.subspan(1), desc);
	state.sockets.emplace(args[0], sim::socket_open(desc));
}

void cmd_dump(State &state, Args args)
{
	expect_count(args, 1, 3, "dump NAME [flags=N] [seq=N]");
	const std::uint32_t portid = socket_of(state, args[0]);
	DumpRequest req;
	// A default, set before the keys are applied so that flags=N can override it.
	req.nlh.nlmsg_flags = NLM_F_REQUEST;
	apply_keys<DumpRequest>(kDumpKeys, args.subspan(1), req);
	// Two headers and no attributes: 16 + 4 = 20 bytes, the exact size of msg.
	req.nlh.nlmsg_len = NLMSG_HDRLEN + GENL_HDRLEN;
	req.nlh.nlmsg_type = DHCP_SNP_GENL_ID;
	req.nlh.nlmsg_pid = portid;
	req.genl.cmd = DHCP_SNP_CMD_DUMP;
	req.genl.version = DHCP_SNP_GENL_VERSION;
	std::uint8_t msg[NLMSG_HDRLEN + GENL_HDRLEN];
	// Copying avoids treating a plain byte array as header structs, which could break alignment
	// and aliasing rules.
	std::memcpy(msg, &req.nlh, sizeof req.nlh);
	std::memcpy(msg + NLMSG_HDRLEN, &req.genl, sizeof req.genl);
	sim::socket_send(portid, msg);
}

void cmd_recv(State &state, Args args)
{
	expect_count(args, 1, 1, "recv NAME");
	for (const std::vector<u8> &msg : sim::socket_recv(socket_of(state, args[0])))
		print_line(format_netlink_message(msg));
}

} // namespace runner
