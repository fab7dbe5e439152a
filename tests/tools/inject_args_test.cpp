// The injector's frame arguments: the runner's keys mapped onto the frame
// builders, in the order given, and the arguments it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_args.h"
#include "frames.h"
#include "script.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<std::string>;

frames::Mac mac(const char *text)
{
	return *frames::parse_mac(text);
}

frames::Ip4 ip(const char *text)
{
	return *frames::parse_ip(text);
}

Bytes rogue_offer()
{
	frames::DhcpFrame f;
	f.src = mac("02:66:00:00:00:66");
	f.dst = mac("02:c0:00:00:00:10");
	f.chaddr = mac("02:c0:00:00:00:10");
	f.yiaddr = ip("192.168.1.66");
	f.sip = ip("192.168.1.254");
	f.dip = ip("192.168.1.66");
	f.msg_type(2).server_id(ip("192.168.1.254")).mask(ip("255.255.255.0")).lease(600);
	return f.build();
}

Bytes discover_with_every_option()
{
	frames::DhcpFrame f;
	f.chaddr = mac("02:c0:00:00:00:10");
	f.sport = 1068;
	f.dport = 1067;
	f.udplen = 200;
	f.end = false;
	f.pad = false;
	// Options in the order of the arguments, host name before the type.
	f.hostname("laptop").msg_type(1).t1(30).vendor("lab v1").clientid({0x01, 0xaa, 0xbb});
	f.params({1, 3, 6}).opt(43, {0xde, 0xad}).opt(80, {}).raw({0x00, 0x00});
	return f.build();
}

Bytes overloaded_release()
{
	frames::DhcpFrame f;
	f.chaddr = mac("02:c0:00:00:00:10");
	f.ciaddr = ip("192.168.1.10");
	f.cookie = {99, 130, 83, 98};
	f.sname = {0x35, 0x01, 0x02};
	f.file = {0x00, 0xff};
	f.msg_type(7);
	return f.build();
}

Bytes spoofed_arp()
{
	frames::ArpFrame f;
	f.op = 2;
	f.sha = mac("02:c1:00:00:00:11");
	f.spa = ip("192.168.1.200");
	f.tha = mac("02:c0:00:00:00:10");
	f.tpa = ip("192.168.1.1");
	f.src = mac("02:c1:00:00:00:12");
	f.dst = mac("02:c0:00:00:00:10");
	f.htype = 6;
	f.ptype = 0x86dd;
	f.hlen = 6;
	f.plen = 4;
	return f.build();
}

Bytes spoofed_udp()
{
	frames::Ipv4Frame f;
	f.src = mac("02:c1:00:00:00:11");
	f.dst = mac("02:5e:00:00:01:01");
	f.sip = ip("192.168.1.201");
	f.dip = ip("192.168.1.2");
	f.proto = 17;
	f.sport = 5000;
	f.dport = 53;
	f.len = 40;
	return f.build();
}

TEST(InjectArgsTest, BuildsWhatTheRunnersArgumentsDescribe)
{
	struct Case {
		const char *kind;
		Tokens args;
		Bytes want;
	};
	const Case cases[] = {
	    {"dhcp",
	     {"src=02:66:00:00:00:66", "dst=02:c0:00:00:00:10", "chaddr=02:c0:00:00:00:10",
	      "yiaddr=192.168.1.66", "sip=192.168.1.254", "dip=192.168.1.66", "type=2",
	      "server_id=192.168.1.254", "mask=255.255.255.0", "lease=600"},
	     rogue_offer()},
	    {"dhcp",
	     {"hostname=laptop", "chaddr=02:c0:00:00:00:10", "type=1", "sport=1068", "t1=30",
	      "vendor=lab v1", "dport=1067", "clientid=01aabb", "params=1,3,6", "opt=43:dead",
	      "opt=80:", "udplen=200", "raw=0000", "end=no", "pad=no"},
	     discover_with_every_option()},
	    {"dhcp",
	     {"chaddr=02:c0:00:00:00:10", "ciaddr=192.168.1.10", "cookie=63825362", "sname=350102",
	      "file=00ff", "type=7"},
	     overloaded_release()},
	    {"arp",
	     {"op=2", "sha=02:c1:00:00:00:11", "spa=192.168.1.200", "tha=02:c0:00:00:00:10",
	      "tpa=192.168.1.1", "src=02:c1:00:00:00:12", "dst=02:c0:00:00:00:10", "htype=6",
	      "ptype=0x86dd", "hlen=6", "plen=4"},
	     spoofed_arp()},
	    {"ipv4",
	     {"src=02:c1:00:00:00:11", "dst=02:5e:00:00:01:01", "sip=192.168.1.201",
	      "dip=192.168.1.2", "proto=17", "sport=5000", "dport=53", "len=40"},
	     spoofed_udp()},
	    {"frame",
	     {"ffffffffffff", "02:c1:00:00:00:11", "0806"},
	     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0xc1, 0, 0, 0, 0x11, 0x08, 0x06}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(frame_args::build_frame(c.kind, c.args), c.want)
		    << c.kind << " " << c.args[0];
}

TEST(InjectArgsTest, RefusesWhatTheRunnerRefuses)
{
	struct Case {
		const char *kind;
		Tokens args;
	};
	const Case cases[] = {
	    {"dhcp", {"colour=red"}},                        // unknown key
	    {"dhcp", {"hostname"}},                          // key without a value
	    {"arp", {"sha=02:c1:00:00:00"}},                 // short MAC
	    {"arp", {"spa=192.168.1"}},                      // short address
	    {"dhcp", {"sport=65536"}},                       // beyond a port
	    {"dhcp", {"type=256"}},                          // beyond a byte
	    {"dhcp", {"params=1,,3"}},                       // empty code
	    {"dhcp", {"params=1,"}},                         // trailing comma
	    {"dhcp", {"opt=43"}},                            // no colon
	    {"dhcp", {"clientid=0"}},                        // odd hex
	    {"dhcp", {"end=maybe"}},                         // neither yes nor no
	    {"dhcp", {"cookie=638253"}},                     // not four bytes
	    {"dhcp", {"sname=" + std::string(130, '0')}},    // beyond the 64-byte field
	    {"dhcp", {"hostname=" + std::string(256, 'h')}}, // longer than an option holds
	    {"ipv4", {"len=65516"}},                         // the datagram would not fit 16 bits
	    {"ipv4", {"sha=02:c1:00:00:00:11"}},             // a key of another kind
	    {"frame", {"0x0806"}},                           // not hex bytes
	    {"frame", {}},                                   // no bytes at all
	    {"pcap", {"file"}},                              // not a kind the injector sends
	};
	for (const Case &c : cases)
		EXPECT_THROW(frame_args::build_frame(c.kind, c.args), runner::ScriptError)
		    << c.kind << " " << (c.args.empty() ? "" : c.args[0]);
}

} // namespace
