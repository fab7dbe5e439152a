// dhcp-snp-web: a read-only status page of the DHCP snooping module.
//
//   dhcp-snp-web [--files DIR] [--listen ADDR:PORT] [--allow-host NAME]...
//                [--port N]
//
// Serves the page (built into the program), the JSON endpoints and the
// event stream on 127.0.0.1:8067 unless another address is given.
#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "bridge_fdb.h"
#include "control_files.h"
#include "event_hub.h"
#include "events_client.h"
#include "genl_transport.h"
#include "live/netlink_port.h"
#include "metrics.h"
#include "module_bindings.h"
#include "page_files.h"
#include "program_start.h"
#include "state_reader.h"
#include "status_api.h"
#include "web_args.h"

namespace {

constexpr std::string_view kUsage =
    "usage: dhcp-snp-web [--files DIR] [--listen ADDR:PORT] [--allow-host NAME]...\n"
    "                    [--port N]\n"
    "       dhcp-snp-web --version\n";

constexpr std::string_view kHelp =
    "\n"
    "A read-only status page of the DHCP snooping module: bindings (updated live\n"
    "from its events), servers, ports, drops and offenders, switches and the last\n"
    "events.\n"
    "\n"
    "  --files DIR        the control files in DIR (dhcp-snpd's --mount) instead of\n"
    "                     /proc/dhcp_snp\n"
    "  --listen ADDR:PORT where to serve (default 127.0.0.1:8067); an address that\n"
    "                     is not loopback makes the page readable from the network\n"
    "  --allow-host NAME  a name (or NAME:PORT) the page may be asked by besides the\n"
    "                     listening address; requests naming any other host get 421\n"
    "  --port N           dhcp-snpd's netlink port id for the events, the dump and\n"
    "                     the drop counters\n"
    "\n"
    "Endpoints: / (the page), /api/bindings, /api/servers, /api/ports,\n"
    "/api/drops, /api/settings, /api/events (the last events), /events\n"
    "(Server-Sent Events), /metrics (Prometheus).\n";

bool loopback(const std::string &address)
{
	in_addr in{};
	inet_pton(AF_INET, address.c_str(), &in);
	return (ntohl(in.s_addr) >> 24) == 127;
}

// Hands every complete line written to it to a function.
class LineSink : public std::streambuf {
public:
	explicit LineSink(std::function<void(std::string)> f) : f_(std::move(f)) {}

protected:
	int_type overflow(int_type c) override
	{
		if (c == traits_type::eof())
			return c;
		if (c == '\n')
			f_(std::exchange(line_, {}));
		else
			line_ += static_cast<char>(c);
		return c;
	}

private:
	std::function<void(std::string)> f_;
	std::string line_;
};

// The module's events as JSON lines into the hub, until stop_fd is readable:
// over generic netlink when the kernel module's family is here, else from
// dhcp-snpd at netlink_port. The listener's word that the kernel dropped
// events is counted in losses.
void listen_events(web::EventHub &hub, std::uint32_t netlink_port, int stop_fd,
                   std::atomic<std::uint64_t> &losses)
{
	LineSink lines([&hub](std::string l) { hub.publish(std::move(l), std::time(nullptr)); });
	LineSink errors([&losses](std::string l) {
		if (l.find("events were lost") != std::string::npos)
			losses++;
		std::cerr << l << '\n';
	});
	std::ostream out(&lines), err_out(&errors);
	std::ostringstream err;
	const events::Channel channel = modstate::module_channel(netlink_port);
	const auto listener = events::Listener::open(channel, 0, err);
	if (!listener) {
		hub.set_problem(err.str());
		std::cerr << err.str();
		return;
	}
	const events::Output o{out, err_out, events::Format::json};
	listener->run(o, stop_fd);
}

std::string json_lines_array(const std::vector<std::string> &lines)
{
	std::string out = "[";
	for (const std::string &l : lines)
		out += (out.size() > 1 ? "," : "") + l;
	return out + "]";
}

// Everything one read of the module gives the endpoints.
struct ModuleState {
	std::optional<ctlfiles::Snapshot> snapshot; // nullopt: err says why
	std::string err;
	web::BridgeFdb fdb;
	std::optional<nlformat::DropCounters> drops; // nullopt: drops_note says why
	std::string drops_note;
	const nlformat::DropCounters *drops_or_null() const { return drops ? &*drops : nullptr; }
};

// The limits that keep the server answering whoever else holds it: every
// connection holds one of kThreads workers while it is open (an event
// stream for as long as the page is open, a slow sender of headers until
// kReadTimeout passes without a byte), so the streams are capped well
// below the workers, and a read of the module's state that does not come
// within kStateWait answers 504.
constexpr int kMaxStreams = 256;
constexpr int kThreads = kMaxStreams + 128;
constexpr int kReadTimeoutS = 5;
constexpr auto kStateWait = std::chrono::seconds(3);

constexpr const char *kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

class StatusServer {
public:
	StatusServer(const web::Args &a, web::EventHub &hub,
	             const std::atomic<std::uint64_t> &losses)
	    : args_(a), hub_(hub), losses_(losses), reader_([this] { return read_state(); })
	{
		for (const std::string &h : allowed_names())
			allowed_hosts_.insert(ctlfiles::lower(h));
		svr_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
		svr_.set_read_timeout(kReadTimeoutS, 0);
		svr_.set_write_timeout(kReadTimeoutS, 0);
		svr_.set_keep_alive_timeout(2);
		svr_.set_default_headers({{"Content-Security-Policy", kSecurityPolicy},
		                          {"X-Content-Type-Options", "nosniff"},
		                          {"Referrer-Policy", "no-referrer"},
		                          {"X-Frame-Options", "DENY"}});
		routes();
	}

	bool run()
	{
		if (!svr_.bind_to_port(args_.address, args_.port)) {
			std::cerr << "dhcp-snp-web: cannot listen on " << args_.address << ":"
			          << args_.port << "\n";
			return false;
		}
		std::cerr << "dhcp-snp-web: http://" << args_.address << ":" << args_.port
		          << "/ (files " << args_.dir << ")\n";
		return svr_.listen_after_bind();
	}
	void stop() { svr_.stop(); }

private:
	// The Host names a request may carry: the listening address and the
	// names of --allow-host, each alone and with the port. Any other name
	// is a page of another site that a name of its own points here (DNS
	// rebinding), reading the table through the administrator's browser.
	std::vector<std::string> allowed_names() const
	{
		std::vector<std::string> names = args_.allow_hosts;
		names.push_back(args_.address);
		const std::size_t n = names.size();
		for (std::size_t i = 0; i < n; i++)
			names.push_back(names[i] + ":" + std::to_string(args_.port));
		return names;
	}

	ModuleState read_state()
	{
		ModuleState st;
		const events::Channel channel = args_.dir_given
		                                    ? events::daemon_channel(args_.netlink_port)
		                                    : modstate::module_channel(args_.netlink_port);
		st.snapshot = ctlfiles::read_snapshot(args_.dir, st.err);
		if (st.snapshot)
			modstate::read_bindings(args_.dir, channel, *st.snapshot);
		st.fdb = web::read_bridge_fdb();
		std::ostringstream why;
		st.drops = events::read_drop_counters(channel, why);
		st.drops_note =
		    st.drops ? "the module's counters"
		             : "no drop counters: " + why.str().substr(0, why.str().find('\n'));
		return st;
	}

	static void error(httplib::Response &res, int status, const std::string &why)
	{
		res.status = status;
		res.set_header("Cache-Control", "no-store");
		res.set_content(web::json_text({{"error", why}}), "application/json");
	}

	static void json(httplib::Response &res, const nlohmann::json &j)
	{
		res.set_header("Cache-Control", "no-store");
		res.set_content(web::json_text(j), "application/json");
	}

	// Answers from a fresh read of the module, or 504 when the source does
	// not give one in time, or 503 when there are no control files.
	template <class F>
	void with_state(httplib::Response &res, F &&f)
	{
		const auto st = reader_.get(kStateWait);
		if (!st)
			return error(res, 504,
			             "the module's state did not come within " +
			                 std::to_string(kStateWait.count()) +
			                 " s: is dhcp-snpd stopped or its files stalled?");
		if (!st->snapshot)
			return error(res, 503, st->err);
		f(*st);
	}

	void routes()
	{
		svr_.set_pre_routing_handler(
		    [this](const httplib::Request &req, httplib::Response &res) {
			    if (req.has_header("Host") && !allowed_hosts_.contains(ctlfiles::lower(
			                                      req.get_header_value("Host")))) {
				    res.status = 421;
				    res.set_content(
				        "this server answers only to the names it was given "
				        "(--listen, --allow-host)\n",
				        "text/plain");
				    return httplib::Server::HandlerResponse::Handled;
			    }
			    return httplib::Server::HandlerResponse::Unhandled;
		    });
		const auto read_only = [](const httplib::Request &, httplib::Response &res) {
			res.status = 405;
			res.set_header("Allow", "GET, HEAD");
			res.set_content("read only: GET and HEAD\n", "text/plain");
		};
		svr_.Post(".*", read_only);
		svr_.Put(".*", read_only);
		svr_.Delete(".*", read_only);
		svr_.Patch(".*", read_only);
		svr_.Options(".*", read_only);
		for (const web::PageFile &f : web::page_files())
			svr_.Get(f.path, [f](const httplib::Request &, httplib::Response &res) {
				res.set_header("Cache-Control", "no-cache");
				res.set_content(std::string(f.body), f.type);
			});
		svr_.Get("/api/bindings", [this](const httplib::Request &, httplib::Response &res) {
			with_state(res, [&](const ModuleState &st) {
				json(res, web::bindings_json(*st.snapshot, st.fdb.ports_by_mac));
			});
		});
		svr_.Get("/api/servers", [this](const httplib::Request &, httplib::Response &res) {
			with_state(res, [&](const ModuleState &st) {
				json(res, web::servers_json(*st.snapshot));
			});
		});
		svr_.Get("/api/ports", [this](const httplib::Request &, httplib::Response &res) {
			with_state(res, [&](const ModuleState &st) {
				json(res, web::ports_json(*st.snapshot, st.drops_or_null(),
				                          st.fdb.bridge_of_port));
			});
		});
		svr_.Get("/api/drops", [this](const httplib::Request &, httplib::Response &res) {
			with_state(res, [&](const ModuleState &st) {
				json(res, web::drops_json(st.drops_or_null()));
			});
		});
		svr_.Get("/api/settings", [this](const httplib::Request &, httplib::Response &res) {
			const std::string problem = hub_.problem();
			with_state(res, [&](const ModuleState &st) {
				json(res, web::settings_json(*st.snapshot, args_.dir,
				                             std::time(nullptr), st.drops_note,
				                             problem.empty() ? "live" : problem));
			});
		});
		svr_.Get("/api/events", [this](const httplib::Request &, httplib::Response &res) {
			res.set_header("Cache-Control", "no-store");
			res.set_content(json_lines_array(hub_.recent()), "application/json");
		});
		svr_.Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
			with_state(res, [&](const ModuleState &st) {
				res.set_header("Cache-Control", "no-store");
				res.set_content(web::metrics_text(*st.snapshot,
				                                  {hub_.newest(), losses_},
				                                  st.drops_or_null()),
				                "text/plain; version=0.0.4; charset=utf-8");
			});
		});
		svr_.Get("/events",
		         [this](const httplib::Request &, httplib::Response &res) { stream(res); });
	}

	// Server-Sent Events: the kept events first (event "history"), then each
	// new one as it comes (default event), a comment every 15 s to keep the
	// connection, until the page goes or the server stops. At most
	// kMaxStreams at once; more get 503.
	void stream(httplib::Response &res)
	{
		if (++streams_ > kMaxStreams) {
			streams_--;
			res.set_header("Retry-After", "10");
			return error(res, 503,
			             "too many event streams open (" + std::to_string(kMaxStreams) +
			                 ")");
		}
		res.set_header("Cache-Control", "no-store");
		auto cursor = std::make_shared<std::uint64_t>(hub_.newest());
		auto first = std::make_shared<bool>(true);
		res.set_chunked_content_provider(
		    "text/event-stream",
		    [this, cursor, first](size_t, httplib::DataSink &sink) {
			    std::string chunk;
			    if (*first) {
				    *first = false;
				    chunk = "retry: 1000\n\n";
				    for (const std::string &e : hub_.recent())
					    chunk += "event: history\ndata: " + e + "\n\n";
			    } else {
				    const auto events =
				        hub_.wait(*cursor, std::chrono::seconds(15));
				    if (hub_.closed())
					    return false;
				    for (const std::string &e : events)
					    chunk += "data: " + e + "\n\n";
				    if (chunk.empty())
					    chunk = ": still here\n\n";
			    }
			    return sink.write(chunk.data(), chunk.size());
		    },
		    [this](bool) { streams_--; });
	}

	const web::Args &args_;
	web::EventHub &hub_;
	const std::atomic<std::uint64_t> &losses_;
	std::set<std::string> allowed_hosts_;
	std::atomic<int> streams_{0};
	web::StateReader<ModuleState> reader_;
	httplib::Server svr_;
};

} // namespace

int main(int argc, char **argv)
{
	const std::optional<web::Args> args = web::parse_args(argc, argv);
	if (const auto status = dhcp_snp::exit_before_running(
	        {"dhcp-snp-web", kUsage, kHelp}, argc, argv, args.has_value(), args && args->help))
		return *status;
	if (!loopback(args->address))
		std::cerr << "dhcp-snp-web: serving on " << args->address
		          << ", not a loopback address: the page is readable from the network\n";

	// SIGINT and SIGTERM end the server from a thread of their own.
	sigset_t stop_signals;
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGINT);
	sigaddset(&stop_signals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
	std::signal(SIGPIPE, SIG_IGN);

	web::EventHub hub;
	std::atomic<std::uint64_t> losses{0};
	const int events_stop = eventfd(0, EFD_CLOEXEC);
	std::thread events([&] { listen_events(hub, args->netlink_port, events_stop, losses); });
	StatusServer server(*args, hub, losses);
	std::thread signals([&] {
		int sig = 0;
		sigwait(&stop_signals, &sig);
		hub.close();
		server.stop();
	});
	const bool ok = server.run();
	if (!ok) {
		hub.close();
		pthread_kill(signals.native_handle(), SIGTERM);
	}
	signals.join();
	const std::uint64_t one = 1;
	if (write(events_stop, &one, sizeof one) < 0)
		std::cerr << "dhcp-snp-web: cannot stop the event listener\n";
	events.join();
	close(events_stop);
	return ok ? 0 : 1;
}
