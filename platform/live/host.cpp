// The pieces of the live platform in the order the module needs them.
#include "live/live.h"

#include <algorithm>

#include "live/device_table.h"
#include "live/frames.h"
#include "live/genl_socket.h"
#include "live/log.h"
#include "live/procfs_mount.h"
#include "live/rtnl.h"

// Owns the pieces of the platform and brings them up in the order of their needs. The
// configuration is declared first because later members are built from it, and the device table
// precedes the link watcher and the frame service, which are built on it. Start, serve,
// stop_serving and stop are called in that order, and a failed start undoes itself through stop().
struct live::Host::Impl {
	HostConfig cfg;
	TimerService timers;
	DeviceTable devices;
	RtnlWatcher rtnl;
	GenlSocket genl;
	ProcMount proc;
	FrameService frames;

	explicit Impl(HostConfig c)
	    : cfg(std::move(c)),
	      devices([this](const std::string &name) { return wireless(name); }), rtnl(devices),
	      proc(cfg.mount_dir, cfg.proc_dir), frames(devices)
	{
	}

	bool wireless(const std::string &name) const
	{
		// A configured name wins; sysfs is asked only for names that are not listed.
		return std::find(cfg.wireless.begin(), cfg.wireless.end(), name) !=
		           cfg.wireless.end() ||
		       sysfs_says_wireless(name);
	}
};

namespace live {

Host::Host(HostConfig cfg) : impl_(std::make_unique<Impl>(std::move(cfg))) {}

Host::~Host()
{
	stop();
}

bool Host::start(std::string &err)
{
	Impl &s = *impl_;
	bool ok = s.timers.start(s.cfg.initial_jiffies, err);
	if (ok && !s.devices.install()) {
		err = "another device table is in use";
		ok = false;
	}
	// The first failure skips the remaining steps and leaves its reason in err. The table is
	// installed before the watcher starts feeding it links.
	ok = ok && s.rtnl.start(err) && s.genl.open(s.cfg.netlink_port, err) && s.proc.mount(err) &&
	     s.frames.start(s.cfg.workers, err);
	if (!ok) {
		// stop() thus also meets pieces that never started, and the destructor runs it once more.
		stop();
		return false;
	}
	log(1, "up: %zu devices, netlink port %u, %u frame workers, jiffies from %u",
	    s.devices.names().size(), s.genl.portid(), s.frames.workers(), s.cfg.initial_jiffies);
	return true;
}

bool Host::serve(std::string &err)
{
	return impl_->proc.serve(err) && impl_->genl.serve(err);
}

void Host::stop_serving()
{
	impl_->proc.stop_serving();
	impl_->genl.stop_serving();
}

void Host::stop()
{
	Impl &s = *impl_;
	stop_serving();
	s.frames.stop();
	s.rtnl.stop();
	s.timers.stop();
	s.genl.close();
	s.proc.unmount();
	// Last, after the frame workers and the link watcher that use the table have stopped.
	s.devices.uninstall();
}

std::string Host::verdict_report() const
{
	return format_verdicts(impl_->frames.counts(), impl_->frames.frames_lost());
}

} // namespace live
