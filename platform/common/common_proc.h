// The proc tree as a platform's file front end sees it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common_proc_gate.h"
#include "platform/proc_fs.h"

namespace platform {

// What opening a proc file needs.
struct ProcFileRef {
	const struct proc_ops *fops = nullptr;
	void *data = nullptr;
	unsigned short mode = 0; // mode bits as given at creation
	// Every call of fops goes through it (ProcCall), every open registers
	// its release with it: removal waits for the one and runs the other.
	std::shared_ptr<ProcGate> gate;
};

struct ProcEntryRef {
	std::string name;
	unsigned short mode;
};

// The file at path ("dir/file", relative to the proc root); false when there
// is none or the path names a directory.
bool proc_lookup_file(std::string_view path, ProcFileRef &out);
// "" is the root, which always exists.
bool proc_lookup_dir(std::string_view path);
// The files (not directories) of a directory, in creation order.
std::vector<ProcEntryRef> proc_files_of(std::string_view dir);
// Every entry below the root, directories included.
int proc_entry_count();
// The next creation of an entry called name fails, once.
void proc_fail_next(std::string_view name);
// Disarm every armed failure.
void proc_clear_failures();
// Forget every entry and armed failure.
void proc_reset();

} // namespace platform
