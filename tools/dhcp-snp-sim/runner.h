// The scenario runner: its state, its command table and the helpers that the
// commands of every area share.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "script.h"

namespace runner {

// What a script builds up besides the simulated host.
struct State {
	std::map<std::string, std::uint32_t, std::less<>> sockets; // name -> port id
};

// The arguments after the command name.
using Args = std::span<const std::string>;
using Handler = void (*)(State &state, Args args);

struct Command {
	std::string_view name;
	Handler run;
};

// The command of that name, or null.
const Command *find_command(std::string_view name);
// Run one tokenized line; throws ScriptError.
void run_line(State &state, std::span<const std::string> tokens);

// Handlers, by area.
void cmd_jiffies(State &, Args);
void cmd_advance(State &, Args);
void cmd_load(State &, Args);
void cmd_unload(State &, Args);

void cmd_dev(State &, Args);
void cmd_up(State &, Args);
void cmd_join(State &, Args);
void cmd_leave(State &, Args);
void cmd_unregister(State &, Args);
void cmd_rename(State &, Args);
void cmd_notify(State &, Args);

void cmd_frame(State &, Args);
void cmd_pcap(State &, Args);
void cmd_dhcp(State &, Args);
void cmd_arp(State &, Args);
void cmd_ipv4(State &, Args);

void cmd_ls(State &, Args);
void cmd_write(State &, Args);
void cmd_read(State &, Args);
void cmd_readonce(State &, Args);

void cmd_sock(State &, Args);
void cmd_dump(State &, Args);
void cmd_recv(State &, Args);

void cmd_fail(State &, Args);
void cmd_stat(State &, Args);

// Shared helpers.
void print_line(std::string_view text);   // text and a newline on standard output
void print_bytes(std::string_view bytes); // as they are
// At least min and at most max arguments, else "missing argument, usage: USAGE"
// or bad argument (the first one too many).
void expect_count(Args args, std::size_t min, std::size_t max, std::string_view usage);
void require_device(std::string_view name); // else "unknown device NAME"

// Apply key=value and flag (bare word) arguments through a table, in argument
// order; an unknown key, a flag with a value or a key without one is a bad argument.
template <class T>
struct Key {
	std::string_view name;
	void (*apply)(T &target, std::string_view value, std::string_view token);
	bool flag = false;
};

template <class T>
void apply_keys(std::span<const Key<T>> keys, Args args, T &target)
{
	for (const std::string &token : args) {
		const Arg arg = split_arg(token);
		const Key<T> *key = nullptr;
		for (const Key<T> &k : keys)
			if (k.name == arg.key)
				key = &k;
		if (!key || key->flag == arg.value.has_value())
			bad_argument(token);
		key->apply(target, arg.value.value_or(std::string_view{}), token);
	}
}

} // namespace runner
