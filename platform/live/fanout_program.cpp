// The fanout program: DHCP to one worker, other frames spread by address.
#include "live/fanout_program.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::uint32_t ETH_P_IPV4 = 0x0800;
constexpr std::uint32_t ETH_P_VLAN = 0x8100;
constexpr std::uint32_t ETH_P_QINQ = 0x88a8;
constexpr std::uint32_t IPPROTO_UDP_ = 17;
constexpr std::uint32_t DHCP_SERVER_PORT = 67;
constexpr std::uint32_t DHCP_CLIENT_PORT = 68;
// Loads relative to the network header (which the kernel has set for
// every captured frame) and to the link-layer header.
constexpr std::uint32_t NET = static_cast<std::uint32_t>(SKF_NET_OFF);
constexpr std::uint32_t LL = static_cast<std::uint32_t>(SKF_LL_OFF);

// Program text with named jump targets, resolved into classic-BPF relative
// jumps (forward only, as the kernel requires).
class Assembler {
public:
	void label(std::string_view name) { labels_.push_back({name, code_.size()}); }
	void op(std::uint16_t code, std::uint32_t k = 0) { code_.push_back(BPF_STMT(code, k)); }
	// Jump to yes when the test holds, else to no ("" for the next one).
	void jump(std::uint16_t code, std::uint32_t k, std::string_view yes,
	          std::string_view no = "")
	{
		fixups_.push_back({code_.size(), yes, no});
		code_.push_back(BPF_JUMP(code, k, 0, 0));
	}
	void always(std::string_view to) { jump(BPF_JMP | BPF_JA, 0, to); }

	std::vector<struct sock_filter> finish()
	{
		for (const Fixup &f : fixups_) {
			struct sock_filter &insn = code_[f.at];
			if (BPF_OP(insn.code) == BPF_JA) {
				insn.k = static_cast<std::uint32_t>(distance(f.at, f.yes));
				continue;
			}
			insn.jt = static_cast<std::uint8_t>(distance(f.at, f.yes));
			insn.jf = static_cast<std::uint8_t>(distance(f.at, f.no));
		}
		return code_;
	}

private:
	struct Label {
		std::string_view name;
		std::size_t at;
	};
	struct Fixup {
		std::size_t at;
		std::string_view yes, no;
	};

	// Instructions to skip from the one at from to reach name.
	std::size_t distance(std::size_t from, std::string_view name) const
	{
		if (name.empty())
			return 0;
		for (const Label &l : labels_)
			if (l.name == name)
				return l.at - from - 1;
		return 0; // every name is defined below; a missing one falls through
	}

	std::vector<struct sock_filter> code_;
	std::vector<Label> labels_;
	std::vector<Fixup> fixups_;
};

// X = offset of the IPv4 header from the network header (0, or 4 behind a
// tag still in the frame); non-IPv4 frames go to "link".
void find_ipv4(Assembler &a)
{
	a.op(BPF_LD | BPF_W | BPF_ABS, SKF_AD_OFF + SKF_AD_PROTOCOL);
	a.jump(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IPV4, "untagged");
	a.jump(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_VLAN, "tagged");
	a.jump(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_QINQ, "tagged", "link");
	a.label("tagged");
	a.op(BPF_LD | BPF_H | BPF_ABS, NET + 2);
	a.jump(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IPV4, "", "link");
	a.op(BPF_LDX | BPF_W | BPF_IMM, 4);
	a.always("ipv4");
	a.label("untagged");
	a.op(BPF_LDX | BPF_W | BPF_IMM, 0);
	a.label("ipv4");
	a.op(BPF_STX, 0); // M[0] = the IPv4 header's offset
}

// DHCP: UDP, not a later fragment, port 67 or 68 on either side.
void match_dhcp(Assembler &a)
{
	a.op(BPF_LD | BPF_B | BPF_IND, NET + 9);
	a.jump(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP_, "", "address");
	a.op(BPF_LD | BPF_H | BPF_IND, NET + 6);
	a.jump(BPF_JMP | BPF_JSET | BPF_K, 0x1fff, "address");
	a.op(BPF_LD | BPF_B | BPF_IND, NET + 0);
	a.op(BPF_ALU | BPF_AND | BPF_K, 0x0f);
	a.op(BPF_ALU | BPF_LSH | BPF_K, 2);
	a.op(BPF_ALU | BPF_ADD | BPF_X);
	a.op(BPF_MISC | BPF_TAX); // X = offset of the UDP header
	for (std::uint32_t port_at : {0u, 2u}) {
		a.op(BPF_LD | BPF_H | BPF_IND, NET + port_at);
		a.jump(BPF_JMP | BPF_JEQ | BPF_K, DHCP_SERVER_PORT, "dhcp");
		a.jump(BPF_JMP | BPF_JEQ | BPF_K, DHCP_CLIENT_PORT, "dhcp");
	}
}

// A = source ^ destination: IPv4 addresses at "address", the last four
// bytes of the MAC addresses at "link"; then folded so that every byte
// counts in the low bits the kernel's modulo looks at.
void spread(Assembler &a)
{
	a.label("address");
	a.op(BPF_LDX | BPF_MEM, 0);
	a.op(BPF_LD | BPF_W | BPF_IND, NET + 12);
	a.op(BPF_ST, 1);
	a.op(BPF_LD | BPF_W | BPF_IND, NET + 16);
	a.always("mix");
	a.label("link");
	a.op(BPF_LD | BPF_W | BPF_ABS, LL + 8);
	a.op(BPF_ST, 1);
	a.op(BPF_LD | BPF_W | BPF_ABS, LL + 2);
	a.label("mix");
	a.op(BPF_LDX | BPF_MEM, 1);
	a.op(BPF_ALU | BPF_XOR | BPF_X);
	for (std::uint32_t shift : {16u, 8u}) {
		a.op(BPF_MISC | BPF_TAX);
		a.op(BPF_ALU | BPF_RSH | BPF_K, shift);
		a.op(BPF_ALU | BPF_XOR | BPF_X);
	}
	a.op(BPF_RET | BPF_A);
}

} // namespace

namespace live {

std::vector<struct sock_filter> fanout_program()
{
	Assembler a;
	find_ipv4(a);
	match_dhcp(a);
	spread(a);
	a.label("dhcp");
	a.op(BPF_RET | BPF_K, DHCP_WORKER);
	return a.finish();
}

} // namespace live
