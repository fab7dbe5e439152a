// dhcp-snpd in a fresh network namespace: a bridge with two veth ports, the
// ten files read and written through the mount, a DHCPDISCOVER played into a
// port from the peer side, the events and a dump over netlink, and a clean
// stop. The namespace and the mount are removed whatever happens.
#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drops.h"
#include "frames.h"
#include "live/netlink_port.h"
#include "live_support.h"
#include "usersock_client.h"

namespace {

using namespace std::chrono_literals;
using livetest::Bytes;

constexpr std::uint8_t CMD_CLIENT_ADD = 1;
constexpr std::uint8_t CMD_CLIENT_DEL = 3;
constexpr std::uint8_t CMD_DUMP = 6;
const frames::Mac CLIENT = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const char *const CLIENT_TEXT = "02:1a:2b:3c:4d:5e";

const char *const TEN_FILES[] = {
    "dhcp_snp_table",        "dhcp_snp_server",     "dhcp_snp_trust_intf", "dhcp_snp_sercure_intf",
    "dhcp_snp_static_ipmac", "dhcp_snp_del_ipmac",  "dhcp_snp_enable",     "dhcp_snp_arp_check",
    "dhcp_snp_ip_check",     "dhcp_snp_escap_time",
};

int run(const std::string &cmd)
{
	return std::system((cmd + " >/dev/null 2>&1").c_str());
}

using livetest::in_netns;

std::string read_file(const std::string &path, int *err = nullptr)
{
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0) {
		if (err)
			*err = errno;
		return "";
	}
	std::string text;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		text.append(buf, static_cast<size_t>(n));
	if (err)
		*err = n < 0 ? errno : 0;
	close(fd);
	return text;
}

// As the shell's echo TEXT > FILE: a truncating open and one write.
bool echo_into(const std::string &path, const std::string &text)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return false;
	bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	return close(fd) == 0 && ok;
}

struct Event {
	std::uint16_t type = 0;
	std::uint8_t cmd = 0;
	std::uint16_t attr = 0;
	Bytes record;
};

Event decode(const Bytes &m)
{
	Event ev;
	struct nlmsghdr nlh;
	std::memcpy(&nlh, m.data(), sizeof nlh);
	ev.type = nlh.nlmsg_type;
	if (m.size() >= 24) {
		ev.cmd = m[16];
		std::uint16_t len;
		std::memcpy(&len, &m[20], 2);
		std::memcpy(&ev.attr, &m[22], 2);
		if (len >= 4 && 20u + len <= m.size())
			ev.record.assign(m.begin() + 24, m.begin() + 20 + len);
	}
	return ev;
}

bool record_is_client(const Event &ev)
{
	return ev.record.size() >= 6 && std::memcmp(ev.record.data(), CLIENT.data(), 6) == 0;
}

// In a child in the namespace that has become nobody: a dump request with an
// acknowledgement. Exit 0 when the one binding came and then an
// acknowledgement with error 0; 1 when anything else came.
int dump_as_nobody(const std::string &ns)
{
	int code = -1;
	in_netns(ns, [&] {
		pid_t pid = fork();
		if (pid < 0)
			return;
		if (pid == 0) {
			if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
			    setresuid(65534, 65534, 65534) != 0)
				_exit(3);
			livetest::UsersockClient c;
			if (!c.ok() ||
			    c.send_to(live::DHCP_SNP_DAEMON_PORTID,
			              livetest::genl_request(live::DHCP_SNP_FAMILY_ID, CMD_DUMP,
			                                     NLM_F_REQUEST | NLM_F_ACK, 43)) != 0)
				_exit(4);
			std::vector<Bytes> got;
			while (auto m = c.next(10s)) {
				got.push_back(*m);
				if (decode(*m).type == NLMSG_ERROR)
					break;
			}
			int error = -1;
			if (got.size() == 2 && got[1].size() >= NLMSG_HDRLEN + sizeof error)
				std::memcpy(&error, got[1].data() + NLMSG_HDRLEN, sizeof error);
			bool ok = got.size() == 2 && decode(got[0]).cmd == CMD_DUMP &&
			          record_is_client(decode(got[0])) && error == 0;
			_exit(ok ? 0 : 1);
		}
		int status = 0;
		if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
			code = WEXITSTATUS(status);
	});
	return code;
}

class DaemonInANamespace : public ::testing::Test {
protected:
	void SetUp() override
	{
		LIVE_SKIP_UNLESS(livetest::fuse_missing());
		LIVE_SKIP_UNLESS(livetest::have_program("ip") ? "" : "ip (iproute2) is missing");
		LIVE_SKIP_UNLESS(access(DHCP_SNPD_PATH, X_OK) == 0 ? "" : "dhcp-snpd is not built");
		ns = "dsnp-e2e-" + std::to_string(getpid());
		ASSERT_EQ(run("ip netns add " + ns), 0);
		made_ns = true;
		const std::string ip = "ip -n " + ns + " link ";
		for (const std::string &cmd :
		     {ip + "add br-lan_1 type bridge", ip + "add ra0 type veth peer name ra0-peer",
		      ip + "add eth1 type veth peer name eth1-peer", ip + "set ra0 master br-lan_1",
		      ip + "set eth1 master br-lan_1"})
			ASSERT_EQ(run(cmd), 0) << cmd;
		for (const char *dev : {"lo", "br-lan_1", "ra0", "ra0-peer", "eth1", "eth1-peer"})
			ASSERT_EQ(run(ip + "set " + dev + " up"), 0) << dev;
		ASSERT_FALSE(mnt.path().empty());
	}

	void TearDown() override
	{
		if (daemon > 0) {
			kill(daemon, SIGKILL);
			waitpid(daemon, nullptr, 0);
			umount2(mnt.path().c_str(), MNT_DETACH);
		}
		if (out_fd >= 0)
			close(out_fd);
		if (made_ns)
			run("ip netns del " + ns);
	}

	// Start the daemon inside the namespace, its standard output and error
	// to a pipe.
	void start_daemon(const char *port = nullptr)
	{
		if (out_fd >= 0)
			close(out_fd);
		int pipefd[2];
		ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
		std::string netns = "/run/netns/" + ns;
		std::string mount = mnt.path();
		daemon = fork();
		ASSERT_GE(daemon, 0);
		if (daemon == 0) {
			int fd = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
				_exit(120);
			dup2(pipefd[1], STDOUT_FILENO);
			dup2(pipefd[1], STDERR_FILENO);
			if (port)
				execl(DHCP_SNPD_PATH, "dhcp-snpd", "--mount", mount.c_str(),
				      "--netlink-port", port, static_cast<char *>(nullptr));
			else
				execl(DHCP_SNPD_PATH, "dhcp-snpd", "--mount", mount.c_str(),
				      "--wireless", "ra0", "--workers", "2",
				      static_cast<char *>(nullptr));
			_exit(121);
		}
		close(pipefd[1]);
		out_fd = pipefd[0];
	}

	// Stop it as an operator would; its exit status.
	int stop_daemon()
	{
		kill(daemon, SIGTERM);
		int status = 0;
		waitpid(daemon, &status, 0);
		daemon = 0;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	std::string daemon_output()
	{
		std::string text;
		char buf[1024];
		ssize_t n;
		while ((n = read(out_fd, buf, sizeof buf)) > 0)
			text.append(buf, static_cast<size_t>(n));
		return text;
	}

	void send_discover()
	{
		frames::DhcpFrame d;
		d.chaddr = CLIENT;
		d.msg_type(1).hostname("laptop");
		send_frame("ra0-peer", d.build());
	}

	// One frame into the bridge from the peer of one of its ports.
	void send_frame(const char *peer, const Bytes &frame)
	{
		ssize_t sent = -1;
		in_netns(ns, [&] {
			int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
			struct sockaddr_ll to = {};
			to.sll_family = AF_PACKET;
			to.sll_ifindex = static_cast<int>(if_nametoindex(peer));
			to.sll_halen = 6;
			std::memset(to.sll_addr, 0xff, 6);
			sent = sendto(fd, frame.data(), frame.size(), 0,
			              reinterpret_cast<struct sockaddr *>(&to), sizeof to);
			close(fd);
		});
		ASSERT_EQ(sent, static_cast<ssize_t>(frame.size()));
	}

	std::string file(const char *name) const { return mnt.path() + "/" + name; }

	std::string ns;
	bool made_ns = false;
	livetest::TempDir mnt;
	pid_t daemon = 0;
	int out_fd = -1;
};

TEST_F(DaemonInANamespace, ServesFilesFramesAndEventsAndStopsCleanly)
{
	std::unique_ptr<livetest::UsersockClient> listener, requester;
	in_netns(ns, [&] {
		listener =
		    std::make_unique<livetest::UsersockClient>(live::DHCP_SNP_EVENT_GROUP_MASK);
		requester = std::make_unique<livetest::UsersockClient>();
	});
	ASSERT_TRUE(listener && listener->ok() && requester && requester->ok());

	start_daemon();
	ASSERT_TRUE(livetest::eventually([&] {
		return access(file("dhcp_snp_ip_check").c_str(), F_OK) == 0;
	})) << "the files did not appear";

	// Exactly the ten files, with the modes the module gave them.
	std::set<std::string> names;
	DIR *d = opendir(mnt.path().c_str());
	ASSERT_NE(d, nullptr);
	while (struct dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			names.insert(e->d_name);
	closedir(d);
	EXPECT_EQ(names, std::set<std::string>(std::begin(TEN_FILES), std::end(TEN_FILES)));
	for (const char *name : TEN_FILES) {
		struct stat st;
		ASSERT_EQ(stat(file(name).c_str(), &st), 0) << name;
		EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0644)) << name;
	}

	// cat of every file; the switches at their defaults.
	struct {
		const char *name;
		const char *text; // null: not compared
		int err;          // errno of reading it
	} const reads[] = {
	    {"dhcp_snp_enable", "1\n", 0},         {"dhcp_snp_arp_check", "0\n", 0},
	    {"dhcp_snp_ip_check", "0\n", 0},       {"dhcp_snp_escap_time", "40\n", 0},
	    {"dhcp_snp_table", nullptr, 0},        {"dhcp_snp_server", nullptr, 0},
	    {"dhcp_snp_trust_intf", nullptr, 0},   {"dhcp_snp_sercure_intf", nullptr, 0},
	    {"dhcp_snp_static_ipmac", nullptr, 0}, {"dhcp_snp_del_ipmac", "", EINVAL},
	};
	for (const auto &r : reads) {
		int err = -1;
		std::string text = read_file(file(r.name), &err);
		EXPECT_EQ(err, r.err) << r.name;
		if (r.text) {
			EXPECT_EQ(text, r.text) << r.name;
		}
	}

	// echo into the switches, read back.
	struct {
		const char *name;
		const char *text;
		const char *after;
	} const writes[] = {
	    {"dhcp_snp_escap_time", "5\n", "5\n"},
	    {"dhcp_snp_arp_check", "1\n", "1\n"},
	    {"dhcp_snp_arp_check", "0\n", "0\n"},
	};
	for (const auto &w : writes) {
		EXPECT_TRUE(echo_into(file(w.name), w.text)) << w.name;
		EXPECT_EQ(read_file(file(w.name)), w.after) << w.name;
	}

	// A DHCPDISCOVER from a wireless port's peer: a binding and its event.
	send_discover();
	EXPECT_TRUE(livetest::eventually([&] {
		return read_file(file("dhcp_snp_table")).find(CLIENT_TEXT) != std::string::npos;
	})) << read_file(file("dhcp_snp_table"));
	auto added = listener->next(10s);
	ASSERT_TRUE(added);
	Event ev = decode(*added);
	EXPECT_EQ(ev.type, live::DHCP_SNP_FAMILY_ID);
	EXPECT_EQ(ev.cmd, CMD_CLIENT_ADD);
	EXPECT_EQ(ev.record.size(), 256u);
	EXPECT_TRUE(record_is_client(ev));

	// A dump: the binding, then the acknowledgement.
	ASSERT_EQ(requester->send_to(live::DHCP_SNP_DAEMON_PORTID,
	                             livetest::genl_request(live::DHCP_SNP_FAMILY_ID, CMD_DUMP,
	                                                    NLM_F_REQUEST | NLM_F_ACK, 42)),
	          0);
	std::vector<Event> dump;
	while (auto m = requester->next(10s)) {
		dump.push_back(decode(*m));
		if (dump.back().type == NLMSG_ERROR)
			break;
	}
	ASSERT_EQ(dump.size(), 2u);
	EXPECT_EQ(dump[0].cmd, CMD_DUMP);
	EXPECT_EQ(dump[0].attr, 1);
	EXPECT_TRUE(record_is_client(dump[0]));
	EXPECT_EQ(dump[1].type, NLMSG_ERROR);
	// The same for a requester without administrator rights.
	EXPECT_EQ(dump_as_nobody(ns), 0) << "0: the binding, then an acknowledgement with error 0";

	// Stopping: exit 0, one delete event, the verdicts, no mount left.
	EXPECT_EQ(stop_daemon(), 0);
	auto deleted = listener->next(5s);
	ASSERT_TRUE(deleted);
	Event del = decode(*deleted);
	EXPECT_EQ(del.cmd, CMD_CLIENT_DEL);
	EXPECT_TRUE(record_is_client(del));
	EXPECT_FALSE(listener->next(0ms)) << "one delete event per binding";
	std::string out = daemon_output();
	EXPECT_NE(out.find("verdicts: ra0 accepted "), std::string::npos) << out;
	std::ifstream mounts("/proc/self/mountinfo");
	std::string all((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
	EXPECT_EQ(all.find(" " + mnt.path() + " "), std::string::npos) << "still mounted";
}

// A spoofed ARP request from the secure port ra0: reported on group 3 (not
// on the events' group 2) with its reason, MAC and port, and counted in the
// counters that command 7 gives any user.
TEST_F(DaemonInANamespace, DropsAreReportedOnTheirGroupAndCounted)
{
	std::unique_ptr<livetest::UsersockClient> events, drops, requester;
	in_netns(ns, [&] {
		events =
		    std::make_unique<livetest::UsersockClient>(live::DHCP_SNP_EVENT_GROUP_MASK);
		drops = std::make_unique<livetest::UsersockClient>(live::DHCP_SNP_DROPS_GROUP_MASK);
		requester = std::make_unique<livetest::UsersockClient>();
	});
	ASSERT_TRUE(events && events->ok() && drops && drops->ok() && requester && requester->ok());
	start_daemon();
	ASSERT_TRUE(livetest::eventually([&] {
		return access(file("dhcp_snp_ip_check").c_str(), F_OK) == 0;
	})) << "the files did not appear";
	for (const auto &[name, text] : {std::pair{"dhcp_snp_sercure_intf", "br-lan_1\n"},
	                                 {"dhcp_snp_arp_check", "1\n"},
	                                 {"dhcp_snp_escap_time", "0\n"}})
		ASSERT_TRUE(echo_into(file(name), text)) << name;

	frames::ArpFrame arp;
	arp.sha = CLIENT;
	arp.spa = {192, 168, 1, 201};
	arp.tpa = {192, 168, 1, 1};
	send_frame("ra0-peer", arp.build());
	const auto msg = drops->next(10s);
	ASSERT_TRUE(msg) << "no drop report";
	const auto report = nlformat::decode_drop_report(*msg);
	ASSERT_TRUE(report);
	EXPECT_EQ(report->reason, DHCP_SNP_DROP_ARP_SENDER);
	EXPECT_EQ(report->mac, CLIENT_TEXT);
	EXPECT_EQ(report->ip, "192.168.1.201");
	EXPECT_EQ(report->port, "ra0");
	EXPECT_EQ(report->bridge, "br-lan_1");
	EXPECT_FALSE(events->next(200ms)) << "nothing on the events group";

	ASSERT_EQ(requester->send_to(live::DHCP_SNP_DAEMON_PORTID,
	                             nlformat::drop_counters_request(live::DHCP_SNP_FAMILY_ID, 9)),
	          0);
	const auto reply = requester->next(10s);
	ASSERT_TRUE(reply);
	const auto counters = nlformat::decode_drop_counters(*reply);
	ASSERT_TRUE(counters);
	ASSERT_EQ(counters->ports.size(), 1u);
	EXPECT_EQ(counters->ports[0].port, "ra0");
	EXPECT_EQ(counters->ports[0].drops[DHCP_SNP_DROP_ARP_SENDER], 1u);
	EXPECT_EQ(counters->reports_sent, 1u);
	EXPECT_EQ(stop_daemon(), 0);
}

TEST_F(DaemonInANamespace, ABusyMountPointIsRefusedAndLeavesNothingMounted)
{
	start_daemon();
	ASSERT_TRUE(livetest::eventually(
	    [&] { return access(file("dhcp_snp_table").c_str(), F_OK) == 0; }));
	struct {
		const char *what;
		const char *port;   // the second daemon's --netlink-port
		const char *reason; // a part of its one line of error
	} const cases[] = {
	    {"the same port id", nullptr, "port id 1146310224 is taken"},
	    {"the same mount point", "77", "is busy"},
	};
	pid_t first = daemon;
	for (const auto &c : cases) {
		start_daemon(c.port);
		int status = 0;
		ASSERT_EQ(waitpid(daemon, &status, 0), daemon) << c.what;
		ASSERT_TRUE(WIFEXITED(status)) << c.what;
		EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
		std::string out = daemon_output();
		EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1)
		    << c.what << ": one line: " << out;
		if (!c.port) {
			// The holder of the port, named.
			EXPECT_NE(out.find("taken by pid " + std::to_string(first) +
			                   " (dhcp-snpd), uid 0"),
			          std::string::npos)
			    << out;
		}
	}
	daemon = first;
	EXPECT_EQ(access(file("dhcp_snp_table").c_str(), F_OK), 0)
	    << "the first daemon's files stay";
	EXPECT_EQ(stop_daemon(), 0);
	EXPECT_NE(access(file("dhcp_snp_table").c_str(), F_OK), 0);
}

// One write(2) of any size is one write of the module, as in the kernel:
// of a 1 MiB static-binding write the module reads the pairs at its start
// and nothing else (a tail taken as a second write would leave no static
// binding), and "x" followed by a million 1s is not a switch value.
TEST_F(DaemonInANamespace, LargeWritesAreOneWriteEach)
{
	start_daemon();
	ASSERT_TRUE(livetest::eventually(
	    [&] { return access(file("dhcp_snp_table").c_str(), F_OK) == 0; }));
	const std::string pairs = "02:aa:bb:cc:dd:01 192.168.1.51 02:aa:bb:cc:dd:02 192.168.1.52";
	struct {
		const char *name;
		std::string text;
		const char *after; // the file read back
	} const cases[] = {
	    {"dhcp_snp_static_ipmac", pairs + std::string((1 << 20) - pairs.size(), ' '),
	     // in bucket order
	     "02:aa:bb:cc:dd:02     192.168.1.52\n02:aa:bb:cc:dd:01     192.168.1.51\n"},
	    {"dhcp_snp_arp_check", "x" + std::string(1000000, '1'), "0\n"},
	};
	for (const auto &c : cases) {
		// From a buffer that starts one byte past a page, as most do.
		std::vector<char> storage(c.text.size() + 8192);
		auto base = reinterpret_cast<std::uintptr_t>(storage.data());
		char *data = storage.data() + (4096 - base % 4096) % 4096 + 1;
		std::memcpy(data, c.text.data(), c.text.size());
		int fd = open(file(c.name).c_str(), O_WRONLY | O_TRUNC);
		ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
		EXPECT_EQ(write(fd, data, c.text.size()), static_cast<ssize_t>(c.text.size()))
		    << c.name;
		EXPECT_EQ(close(fd), 0) << c.name;
		EXPECT_EQ(read_file(file(c.name)), c.after) << c.name;
	}
	EXPECT_EQ(stop_daemon(), 0);
}

// A listing of dhcp_snp_table without its renew_time column (from column
// 56, 15 wide here): the seconds left count down while the table is read,
// and a static binding's too while the tick counter is below 0, the first
// five minutes.
std::string without_renew(std::string text)
{
	for (size_t at = 0; at < text.size();) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			nl = text.size();
		if (nl - at > 71)
			text.replace(at + 56, 15, 15, ' ');
		at = nl + 1;
	}
	return text;
}

// Through the mount as in the kernel: each of the ten files read one byte
// at a time gives what reads of 4096 bytes give, with listings longer than
// one read (40 static bindings, 24 learned servers).
TEST_F(DaemonInANamespace, ReadsOfOneByteGiveWhatWholeReadsGive)
{
	start_daemon();
	ASSERT_TRUE(livetest::eventually(
	    [&] { return access(file("dhcp_snp_table").c_str(), F_OK) == 0; }));
	// The servers offer to a client with a static binding: offers to a
	// client nobody knows teach nothing.
	std::string statics = "02:77:00:00:00:01 192.168.1.200 ";
	for (int i = 1; i < 40; i++) {
		char pair[40];
		std::snprintf(pair, sizeof pair, "02:aa:00:00:00:%02x 192.168.1.%d ", i, i + 30);
		statics += pair;
	}
	ASSERT_TRUE(echo_into(file("dhcp_snp_static_ipmac"), statics + "\n"));
	ASSERT_TRUE(echo_into(file("dhcp_snp_trust_intf"), "br-lan_1 00:11:22:33:44:55\n"));
	ASSERT_TRUE(echo_into(file("dhcp_snp_sercure_intf"), "br-lan_1\n"));
	constexpr int kServers = 24;
	for (int i = 1; i <= kServers; i++) {
		frames::DhcpFrame offer;
		offer.src = frames::Mac{0x02, 0x5e, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(i)};
		offer.chaddr = {0x02, 0x77, 0x00, 0x00, 0x00, 0x01};
		offer.yiaddr = {192, 168, 1, 200};
		offer.sip = {192, 168, 1, static_cast<std::uint8_t>(100 + i)};
		offer.msg_type(2).server_id(offer.sip).mask({255, 255, 255, 0}).lease(600);
		send_frame("eth1-peer", offer.build());
	}
	ASSERT_TRUE(livetest::eventually([&] {
		std::string text = read_file(file("dhcp_snp_server"));
		return std::count(text.begin(), text.end(), '\n') == kServers;
	})) << read_file(file("dhcp_snp_server"));

	for (const char *name : TEN_FILES) {
		SCOPED_TRACE(name);
		int whole_err = -1;
		std::string whole = read_file(file(name), &whole_err);
		int fd = open(file(name).c_str(), O_RDONLY);
		ASSERT_GE(fd, 0) << std::strerror(errno);
		std::string bytes;
		char c;
		ssize_t n;
		while ((n = read(fd, &c, 1)) == 1)
			bytes += c;
		int bytes_err = n < 0 ? errno : 0;
		close(fd);
		EXPECT_EQ(bytes_err, whole_err);
		if (std::strcmp(name, "dhcp_snp_table") == 0) {
			bytes = without_renew(bytes);
			whole = without_renew(whole);
		}
		EXPECT_EQ(bytes, whole);
	}
	EXPECT_GT(read_file(file("dhcp_snp_static_ipmac")).size(), 1000u);
	EXPECT_EQ(stop_daemon(), 0);
}

// A daemon killed outright leaves its FUSE mount dead (every call on it
// fails with ENOTCONN); the next one detaches it, says so, and serves.
TEST_F(DaemonInANamespace, ADeadMountOfAKilledDaemonIsClearedByTheNext)
{
	start_daemon();
	ASSERT_TRUE(livetest::eventually(
	    [&] { return access(file("dhcp_snp_table").c_str(), F_OK) == 0; }));
	kill(daemon, SIGKILL);
	waitpid(daemon, nullptr, 0);
	daemon = 0;
	struct stat st;
	ASSERT_NE(stat(mnt.path().c_str(), &st), 0);
	ASSERT_EQ(errno, ENOTCONN) << "the mount is not dead";

	start_daemon();
	ASSERT_TRUE(livetest::eventually([&] {
		return access(file("dhcp_snp_table").c_str(), F_OK) == 0;
	})) << daemon_output();
	EXPECT_EQ(read_file(file("dhcp_snp_enable")), "1\n");
	EXPECT_EQ(stop_daemon(), 0);
	std::string out = daemon_output();
	EXPECT_NE(out.find("detached the dead FUSE mount"), std::string::npos) << out;
	std::ifstream mounts("/proc/self/mountinfo");
	std::string all((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
	EXPECT_EQ(all.find(" " + mnt.path() + " "), std::string::npos) << "a mount is left";
}

} // namespace
