// dhcp-snp-ctl apply refusing, before it writes anything, every settings
// file that would leave the module other than the file says: a bridge name
// that no bridge has (the module would skip it and empty the whole table),
// an address or MAC that no client or server can have, a settings path
// that is a directory or missing, a control file it cannot write or read.
// The control files here are plain files holding the module's listings; a
// refused apply leaves each byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apply.h"
#include "control_files.h"
#include "settings.h"

namespace {

namespace fs = std::filesystem;

// What the module's files say with a trusted LAN server and secure ports.
const std::map<std::string, std::string> kFiles = {
    {ctlfiles::kEnable, "1\n"},
    {ctlfiles::kArpCheck, "1\n"},
    {ctlfiles::kIpCheck, "0\n"},
    {ctlfiles::kEscapeTime, "10\n"},
    {ctlfiles::kTrusted, "eth1\tidx:2\tbr:br-lan_1\t02:5e:00:00:01:01\n"
                         "ra0\tidx:3\tbr:br-lan_1\t02:5e:00:00:01:01\n"},
    {ctlfiles::kSecure, "dev:ra0, idx:3, br_name:br-lan_1\n"
                        "dev:ra1, idx:4, br_name:br-lan_1\n"},
    {ctlfiles::kStatic, "00:aa:bb:cc:dd:ee     192.168.1.20\n"},
    {ctlfiles::kDelete, ""},
    {ctlfiles::kTable, "mac                 ip                  bridge_name     renew_time\n"},
    {ctlfiles::kServers, "02:5e:00:00:01:01, 192.168.1.2, 255.255.255.0, 1\n"},
};

const ctl::Devices kDevices = {{"br-lan_1", "br-wan"}, {"lo", "eth1", "ra0", "ra1", "eth0.2"}};

class ApplyRefusal : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/dsnp-apply-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		for (const auto &[name, text] : kFiles)
			std::ofstream(dir_ / name) << text;
	}
	void TearDown() override { fs::remove_all(dir_); }

	std::string read(const fs::path &p) const
	{
		std::ifstream in(p);
		std::stringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}
	// Every file the fixture made that is still a file, as it was.
	void expect_untouched(const std::string &what) const
	{
		for (const auto &[name, text] : kFiles) {
			if (fs::is_regular_file(dir_ / name)) {
				EXPECT_EQ(read(dir_ / name), text) << what << ": " << name;
			}
		}
	}

	fs::path dir_;
};

TEST_F(ApplyRefusal, EveryRefusedFileLeavesTheFilesAsTheyWere)
{
	struct Case {
		const char *settings;
		const char *message;          // on standard error, with the file's name and line
		const char *unmake = nullptr; // a control file made a directory first
	};
	const Case cases[] = {
	    // Bridge names checked against the devices: a typo would empty the
	    // secure or the trusted table.
	    {"arp-check on\nsecure-bridge br-lan1\n",
	     "router.conf:2: secure-bridge br-lan1: there is no device br-lan1 here (the "
	     "bridges are br-lan_1, br-wan)"},
	    {"trusted-server br-lan1 02:5e:00:00:01:01\n",
	     "router.conf:1: trusted-server br-lan1 02:5e:00:00:01:01: there is no device "
	     "br-lan1 here"},
	    {"secure-bridge br-lan_1\nsecure-bridge ra0\n",
	     "router.conf:2: secure-bridge ra0: ra0 is not a bridge"},
	    {"trusted-server br-wan 02:5e:00:00:02:01\ntrusted-server eth0.2 02:5e:00:00:02:01\n",
	     "router.conf:2: trusted-server eth0.2 02:5e:00:00:02:01: eth0.2 is not a bridge"},
	    // Addresses and MACs that cannot be a client's or a server's.
	    {"static 02:00:00:00:00:01 0.0.0.0\n",
	     "router.conf:1: static: 0.0.0.0 cannot be a client's address (0.0.0.0/8"},
	    {"enable on\nstatic 02:00:00:00:00:01 255.255.255.255\n",
	     "router.conf:2: static: 255.255.255.255 cannot be a client's address (the "
	     "broadcast address)"},
	    {"static 02:00:00:00:00:01 224.0.0.251\n",
	     "router.conf:1: static: 224.0.0.251 cannot be a client's address (224.0.0.0/4 is "
	     "multicast)"},
	    {"static 02:00:00:00:00:01 127.0.0.1\n", "router.conf:1: static: 127.0.0.1 cannot"},
	    {"static FF:FF:FF:FF:FF:FF 192.168.1.30\n",
	     "router.conf:1: static: ff:ff:ff:ff:ff:ff is the broadcast MAC, not a client's"},
	    {"static 01:00:5e:00:00:fb 192.168.1.30\n",
	     "router.conf:1: static: 01:00:5e:00:00:fb is a multicast MAC, not a client's"},
	    {"static 00:00:00:00:00:00 192.168.1.30\n",
	     "router.conf:1: static: 00:00:00:00:00:00 is the all-zero MAC"},
	    {"trusted-server br-lan_1 33:33:00:00:00:01\n",
	     "router.conf:1: trusted-server: 33:33:00:00:00:01 is a multicast MAC, not a "
	     "server's"},
	    // A control file that cannot be read: what it holds could not be
	    // put back after a failure, so nothing is written.
	    {"enable off\nsecure-bridge br-lan_1\n",
	     "cannot read what the module holds now (dhcp_snp_server: ", ctlfiles::kServers},
	};
	for (const Case &c : cases) {
		SetUp();
		if (c.unmake) {
			fs::remove(dir_ / c.unmake);
			fs::create_directory(dir_ / c.unmake);
		}
		std::ostringstream out, err;
		EXPECT_EQ(ctl::apply(dir_, c.settings, "router.conf", kDevices, out, err), 1)
		    << c.settings;
		EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
		EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
		expect_untouched(c.settings);
		TearDown();
	}
}

TEST_F(ApplyRefusal, ControlFileMissing)
{
	fs::remove(dir_ / ctlfiles::kSecure);
	std::ostringstream out, err;
	EXPECT_EQ(ctl::apply(dir_, "enable off\nsecure-bridge br-lan_1\n", "router.conf", kDevices,
	                     out, err),
	          1);
	EXPECT_NE(err.str().find(std::string(ctlfiles::kSecure) +
	                         ": No such file or directory; nothing was written"),
	          std::string::npos)
	    << err.str();
	expect_untouched("missing secure file");
}

TEST_F(ApplyRefusal, SettingsPathThatIsNoFile)
{
	struct Case {
		std::string path;
		std::string message;
	};
	const Case cases[] = {
	    {dir_.string(), "cannot read " + dir_.string() + ": it is a directory"},
	    {(dir_ / "none.conf").string(),
	     "cannot read " + (dir_ / "none.conf").string() + ": No such file or directory"},
	};
	for (const Case &c : cases) {
		std::ostringstream out, err;
		EXPECT_EQ(ctl::apply_file(dir_, c.path, out, err), 1);
		EXPECT_EQ(err.str(), "dhcp-snp-ctl: " + c.message + "; nothing was written\n");
		expect_untouched(c.path);
	}
}

// When the module does not hold what was written (here: the plain file
// does not list the trusted server in the module's form), every file that
// was written is written again with what its listing held before: each
// switch's value, and each table as the pairs and bridges it listed.
TEST_F(ApplyRefusal, ReadBackThatDiffersPutsBackWhatWasThere)
{
	std::ostringstream out, err;
	EXPECT_EQ(ctl::apply(dir_,
	                     "enable off\nip-check on\nstatic 02:00:00:00:00:31 192.168.1.031\n"
	                     "trusted-server br-wan 02:5e:00:00:02:01\n",
	                     "router.conf", kDevices, out, err),
	          1);
	EXPECT_NE(err.str().find("trusted-server br-wan 02:5e:00:00:02:01: no port of that "
	                         "bridge holds it"),
	          std::string::npos)
	    << err.str();
	// A plain file is overwritten in place, not cut: what was written last
	// is its start.
	auto written = [&](const char *f) {
		const std::string text = read(dir_ / f);
		return text.substr(0, text.find('\n') + 1);
	};
	EXPECT_EQ(written(ctlfiles::kEnable), "1\n");
	EXPECT_EQ(written(ctlfiles::kIpCheck), "0\n");
	EXPECT_EQ(written(ctlfiles::kStatic), "00:aa:bb:cc:dd:ee 192.168.1.20\n");
	EXPECT_EQ(written(ctlfiles::kTrusted), "br-lan_1 02:5e:00:00:01:01\n");
	// Files the settings did not name are not written.
	for (const char *f : {ctlfiles::kArpCheck, ctlfiles::kEscapeTime, ctlfiles::kSecure})
		EXPECT_EQ(read(dir_ / f), kFiles.at(f)) << f;
	EXPECT_EQ(out.str(), "");
}

// The read-back compares values: the static file lists the address the
// module parsed, and both sides are compared as numbers and MACs.
TEST(ApplyValues, AddressesAreWrittenAndComparedAsValues)
{
	const auto p = ctl::parse_settings("static 02:AA:00:00:00:01 192.168.001.010\n");
	ASSERT_TRUE(p.errors.empty()) << p.errors[0].message;
	EXPECT_EQ(ctl::static_text(p.settings), "02:aa:00:00:00:01 192.168.1.10\n");
	EXPECT_EQ(ctl::ipv4_value("192.168.1.010"), ctl::ipv4_value("192.168.1.10"));
	EXPECT_EQ(ctl::ipv4_value("10.0.0.1"), 0x0a000001u);
	EXPECT_FALSE(ctl::ipv4_value("192.168.1"));
	for (const char *ok : {"192.168.1.10", "10.0.0.1", "100.64.0.1", "223.255.255.254"})
		EXPECT_EQ(ctl::not_a_client_address(*ctl::ipv4_value(ok)), "") << ok;
	for (const char *ok : {"02:00:00:00:00:01", "00:aa:bb:cc:dd:ee", "fe:ff:ff:ff:ff:ff"})
		EXPECT_EQ(ctl::not_a_host_mac(ok), "") << ok;
}

} // namespace
