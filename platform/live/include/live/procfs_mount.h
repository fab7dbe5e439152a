// The files of one proc directory, served through FUSE at a mount point.
//
// The files appear at the top of the mount (for the module's directory:
// MOUNT/dhcp_snp_table and the other nine), with the modes they were created
// with, as regular files of size 0. Every open makes one file of the module
// (open is its open), a read at offset N is one read call with the file
// position at N, one write(2) of any size is one write call (the pieces
// that FUSE cuts a large one into are gathered first; a write(2) of an exact
// multiple of the piece size waits for the next operation on its file, and
// at the latest for close, whose flush returns its error), closing is its
// release.
// Nothing is cached (direct I/O, no attribute or entry caching), so every
// read reaches the module. A truncating open (echo > FILE) is accepted, as
// is a size change, which changes nothing.
#pragma once

#include <memory>
#include <string>

namespace live {

class ProcMount {
public:
	// Serve the proc directory dir (relative to the proc root) at mountpoint.
	ProcMount(std::string mountpoint, std::string dir);
	~ProcMount(); // stops serving and unmounts
	ProcMount(const ProcMount &) = delete;
	ProcMount &operator=(const ProcMount &) = delete;

	// Mount (creating the directory when it does not exist); false with one
	// line of reason: FUSE missing, the mount point busy or unusable. A dead
	// FUSE mount at the mount point (its server gone, every call failing
	// with ENOTCONN, as a killed daemon leaves it) is detached first, and
	// that is logged.
	bool mount(std::string &err);
	// Answer requests on a thread of its own.
	bool serve(std::string &err);
	// After this returns no file operation runs or will run; files still
	// open are released. Requests wait in the kernel until unmount fails them.
	void stop_serving();
	// Detach the mount (and remove the directory if mount created it).
	void unmount();

	const std::string &mountpoint() const;
	bool mounted() const;

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

// "" when dir can take a mount: no mount there already (nor a dead FUSE
// mount) and a directory, or a path whose parent exists. Else the reason.
std::string mount_point_problem(const std::string &dir);

} // namespace live
