// dhcp-snp-ctl status's drops: the counters per port and reason, the last
// offenders (the most recent first, at most ten) and the rogue servers.
#include <gtest/gtest.h>

#include <string>

#include "drops_section.h"

namespace {

// 10 + n is written in decimal, so n must stay below 90 for the MAC's last part to keep two
// digits: n = 1 gives 02:c1:00:00:00:11 and 192.168.1.201.
nlformat::Offender offender(unsigned n, unsigned reason, std::uint32_t last, std::uint64_t drops)
{
	return {"02:c1:00:00:00:" + std::to_string(10 + n),
	        "192.168.1." + std::to_string(200 + n),
	        reason,
	        6,
	        "ra1",
	        "br-lan_1",
	        last - 100,
	        last,
	        drops};
}

TEST(DropsSection, CountsOffendersAndRogueServers)
{
	nlformat::DropCounters c;
	// Each port's counts stand in the order rogue-server, arp-sender, ip-sender. eth1 has only
	// zeros and gets no line; the entry with index 0 and no name is printed as other ports.
	c.ports = {{6, "ra1", {1, 9, 0}}, {3, "eth1", {0, 0, 0}}, {0, "", {0, 0, 2}}};
	c.reports_sent = 4;
	c.reports_held_back = 1;
	// At 250 ticks a second, 750 ticks back prints as 3 s, and 75 s back as 1 min, rounded down.
	c.tick = 250 * 4000;
	c.hz = 250;
	c.offenders = {offender(1, DHCP_SNP_DROP_ARP_SENDER, c.tick - 250 * 3, 9),
	               offender(2, DHCP_SNP_DROP_ROGUE_SERVER, c.tick - 250 * 75, 1)};
	// Without a bridge name the parentheses are left out as well.
	c.offenders[1].bridge = "";
	EXPECT_EQ(
	    ctl::drops_section(c),
	    "drops\n"
	    "  ra1          rogue-server 1, arp-sender 9\n"
	    "  other ports  ip-sender 2\n"
	    "drop reports sent 4, held back 1, lost 0; events lost 0\n"
	    "last offenders\n"
	    "  02:c1:00:00:00:11  192.168.1.201    ra1 (br-lan_1)        arp-sender    9 drops  "
	    "   last 3 s ago\n"
	    "  02:c1:00:00:00:12  192.168.1.202    ra1                   rogue-server  1 drop  "
	    "    last 1 min ago\n"
	    "rogue servers\n"
	    "  02:c1:00:00:00:12  192.168.1.202    ra1                   1 drop      last seen "
	    "1 min ago\n");
}

TEST(DropsSection, NothingDroppedSaysNone)
{
	EXPECT_EQ(ctl::drops_section({}),
	          "drops\n  none\n"
	          "drop reports sent 0, held back 0, lost 0; events lost 0\n"
	          "last offenders\n  none\nrogue servers\n  none\n");
}

// Only the most recent offenders are listed; every rogue server is.
TEST(DropsSection, TheLastTenOffenders)
{
	nlformat::DropCounters c;
	c.tick = 100000;
	c.hz = 250;
	// i = 0 is the most recent and each next one is a second older. The tenth, i = 9, has a MAC
	// ending in 19 and the eleventh one ending in 20; i = 13 is too old for the first list but
	// must still appear among the rogue servers.
	for (unsigned i = 0; i < 14; i++)
		c.offenders.push_back(
		    offender(i, i == 13 ? DHCP_SNP_DROP_ROGUE_SERVER : DHCP_SNP_DROP_IP_SENDER,
		             c.tick - i * 250, 1));
	const std::string out = ctl::drops_section(c);
	EXPECT_NE(out.find("00:00:19"), std::string::npos) << "the tenth";
	EXPECT_EQ(out.find("00:00:20"), std::string::npos) << "the eleventh";
	EXPECT_NE(out.find("rogue servers\n  02:c1:00:00:00:23"), std::string::npos) << out;
}

TEST(DropsSection, Ages)
{
	// The cases sit on both sides of each change of unit, and hours do not turn into days.
	const std::pair<std::uint64_t, const char *> cases[] = {
	    {0, "0 s"},
	    {59, "59 s"},
	    {60, "1 min"},
	    {3599, "59 min"},
	    {3600, "1 h 00 min"},
	    {3 * 3600 + 4 * 60 + 59, "3 h 04 min"},
	    {50 * 3600, "50 h 00 min"}};
	for (const auto &[s, want] : cases)
		EXPECT_EQ(ctl::age_text(s), want) << s;
}

} // namespace
