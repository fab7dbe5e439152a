// The command table and what every command shares.
#include <cstdio>

#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// Dispatches a tokenized line to its handler and supplies the output and argument checks that
// handlers share. The first token selects a row of this table and the rest become the handler's
// arguments. The checks throw ScriptError, so a handler that calls them first needs no error path
// of its own.
constexpr Command kCommands[] = {
    {"jiffies", cmd_jiffies},
    {"advance", cmd_advance},
    {"load", cmd_load},
    {"unload", cmd_unload},
    {"dev", cmd_dev},
    {"up", cmd_up},
    {"join", cmd_join},
    {"leave", cmd_leave},
    {"unregister", cmd_unregister},
    {"rename", cmd_rename},
    {"notify", cmd_notify},
    {"frame", cmd_frame},
    {"pcap", cmd_pcap},
    {"dhcp", cmd_dhcp},
    {"arp", cmd_arp},
    {"ipv4", cmd_ipv4},
    {"ls", cmd_ls},
    {"write", cmd_write},
    {"read", cmd_read},
    {"readonce", cmd_readonce},
    {"sock", cmd_sock},
    {"dump", cmd_dump},
    {"recv", cmd_recv},
    {"fail", cmd_fail},
    {"stat", cmd_stat},
};

} // namespace

const Command *find_command(std::string_view name)
{
	// The table has static storage, so the returned pointer stays valid for the whole run.
	for (const Command &c : kCommands)
		if (c.name == name)
			return &c;
	return nullptr;
}

void run_line(State &state, std::span<const std::string> tokens)
{
	// Blank and comment lines arrive without tokens, and tokens[0] below needs at least one.
	if (tokens.empty())
		return;
	const Command *command = find_command(tokens[0]);
	if (!command)
		throw ScriptError("unknown command " + tokens[0]);
	command->run(state, tokens.subspan(1));
}

void print_line(std::string_view text)
{
	// Written by length, because a string_view need not end in a zero byte and may contain some.
	std::fwrite(text.data(), 1, text.size(), stdout);
	std::fputc('\n', stdout);
}

void print_bytes(std::string_view bytes)
{
	std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void expect_count(Args args, std::size_t min, std::size_t max, std::string_view usage)
{
	if (args.size() < min)
		throw ScriptError("missing argument, usage: " + std::string(usage));
	// With max 2 and three arguments, args[2] is reported.
	if (args.size() > max)
		bad_argument(args[max]);
}

void require_device(std::string_view name)
{
	if (!sim::find_device(name))
		throw ScriptError("unknown device " + std::string(name));
}

} // namespace runner
