// The proc front end of the live host: a FUSE low-level file system whose
// files are the proc tree's files of one directory, with their operations.
#define FUSE_USE_VERSION 34

#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common_proc.h"
#include "live/fd.h"
#include "live/log.h"
#include "live/procfs_mount.h"

namespace {

constexpr fuse_ino_t FIRST_FILE_INO = 2;
constexpr const char *MOUNT_OPTIONS =
    "allow_other,default_permissions,fsname=dhcp_snp,subtype=dhcp_snp";

// A write(2) that the kernel is still handing over in pieces: where it
// began and the bytes so far.
struct PendingWrite {
	bool active = false;
	loff_t start = 0;
	std::vector<char> bytes;

	loff_t end() const { return start + static_cast<loff_t>(bytes.size()); }
};

// One open of a proc file: the inode and file the module's operations see.
struct OpenFile {
	struct inode inode {};
	struct file file {};
	const struct proc_ops *fops = nullptr;
	std::shared_ptr<platform::ProcGate> gate; // the entry's: calls end before its removal does
	PendingWrite pending;
};

// How the kernel cuts one write(2) into FUSE write requests: pieces of at
// most max_write bytes that also fit in the pages one request may pin, each
// at the offset where the previous one ended, the next sent only once the
// previous one is answered. max_write is set one page and a byte short of
// those pages, so that the pages never cut a piece, however the caller's
// buffer lies: every piece but the last has exactly max_write bytes, and a
// shorter piece ends its write(2).
struct WriteSplit {
	size_t max_write = 0;

	bool may_continue(size_t piece) const { return piece == max_write; }
};

WriteSplit write_split;

// The pages one FUSE request may carry: the kernel's limit where it tells
// it (fs.fuse.max_pages_limit), else the 256 of kernels without the setting.
size_t kernel_max_pages()
{
	std::ifstream in("/proc/sys/fs/fuse/max_pages_limit");
	size_t pages = 0;
	if (in >> pages && pages > 0)
		return pages;
	return 256;
}

// A mount point as /proc/self/mountinfo writes it, its octal escapes
// (\040 for a blank and the like) undone.
std::string unescape_mountinfo(const std::string &field)
{
	std::string out;
	for (size_t i = 0; i < field.size(); ++i) {
		bool escape = field[i] == '\\' && i + 3 < field.size();
		for (size_t k = 1; escape && k <= 3; ++k)
			escape = field[i + k] >= '0' && field[i + k] <= '7';
		if (escape) {
			out += static_cast<char>((field[i + 1] - '0') * 64 +
			                         (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
			i += 3;
		} else {
			out += field[i];
		}
	}
	return out;
}

// The type of the file system mounted at path ("" when none is): the
// fifth field of a /proc/self/mountinfo line and the first after " - ".
std::string mounted_type(const std::string &path)
{
	std::ifstream in("/proc/self/mountinfo");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string id, parent, dev, root, point;
		if (!(fields >> id >> parent >> dev >> root >> point) ||
		    unescape_mountinfo(point) != path)
			continue;
		size_t dash = line.find(" - ");
		std::string type = dash == std::string::npos ? "" : line.substr(dash + 3);
		type = type.substr(0, type.find(' '));
		return type.empty() ? "?" : type;
	}
	return "";
}

// The directory that holds dir.
std::string parent_of(const std::string &dir)
{
	size_t slash = dir.find_last_of('/');
	return slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
}

// The absolute path of dir without asking dir itself (a dead mount answers
// nothing): its parent resolved, then its last name.
std::string path_beside(const std::string &dir)
{
	size_t slash = dir.find_last_of('/');
	std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
	char real[PATH_MAX];
	if (name.empty() || !realpath(parent_of(dir).c_str(), real))
		return "";
	std::string path = real;
	return path == "/" ? "/" + name : path + "/" + name;
}

// A FUSE mount at dir whose server is gone (every call on it fails with
// ENOTCONN) is detached: nobody can be serving it, and it would keep a new
// mount from being made there. True when one was.
bool clear_dead_fuse_mount(const std::string &dir)
{
	struct stat st;
	if (stat(dir.c_str(), &st) == 0 || errno != ENOTCONN)
		return false;
	std::string path = path_beside(dir);
	if (path.empty() || mounted_type(path).rfind("fuse", 0) != 0)
		return false;
	if (umount2(path.c_str(), MNT_DETACH) != 0) {
		live::log(0,
		          "mount point %s: a dead FUSE mount is there and cannot be detached: %s",
		          dir.c_str(), std::strerror(errno));
		return false;
	}
	live::log(0, "mount point %s: detached the dead FUSE mount left there (its server is gone)",
	          dir.c_str());
	return true;
}

int errno_of(long result)
{
	// A kernel errno is below 4096; anything else is no errno at all.
	return result < 0 && result > -4096 ? static_cast<int>(-result) : EIO;
}

// The whole write(2) of f, as one write call of the module; its result.
ssize_t deliver(OpenFile &f)
{
	PendingWrite w = std::move(f.pending);
	f.pending = {};
	platform::ProcCall call(f.gate);
	if (!call)
		return -EIO;
	f.file.f_pos = w.start;
	return f.fops->proc_write(&f.file, w.bytes.data(), w.bytes.size(), &f.file.f_pos);
}

// The module's release of f.
void release_module_file(OpenFile &f)
{
	if (f.fops && f.fops->proc_release)
		f.fops->proc_release(&f.inode, &f.file);
}

// The last of f: its release runs now, unless the removal of its entry ran
// it already (as the kernel closes the files of a removed proc entry).
void close_file(OpenFile &f)
{
	if (f.gate)
		f.gate->closed(&f);
	else
		release_module_file(f);
}

// Before anything else happens to f: a write still waiting for more pieces
// was whole after all. Its result has no caller left to go to but a flush.
int settle(OpenFile &f)
{
	if (!f.pending.active)
		return 0;
	ssize_t n = deliver(f);
	return n < 0 ? errno_of(n) : 0;
}

} // namespace

struct live::ProcMount::Impl {
	std::string mountpoint;
	std::string dir;
	struct fuse_session *se = nullptr;
	bool created_dir = false;
	time_t mount_time = 0;
	Wakeup stop;
	std::thread thread;

	std::mutex mutex; // guards the inode numbers and the open files
	std::map<std::string, fuse_ino_t> ino_of_name;
	std::vector<std::string> name_of_ino; // index ino - FIRST_FILE_INO
	std::map<uint64_t, std::unique_ptr<OpenFile>> open_files;
	uint64_t next_fh = 1;

	fuse_ino_t ino_for(const std::string &name);
	bool name_for(fuse_ino_t ino, std::string &name);
	bool lookup(const std::string &name, platform::ProcFileRef &ref);
	struct stat file_attr(fuse_ino_t ino, unsigned short mode) const;
	struct stat dir_attr() const;
	OpenFile *file_of(uint64_t fh);
	void release_all();
	void loop();
};

fuse_ino_t live::ProcMount::Impl::ino_for(const std::string &name)
{
	std::lock_guard<std::mutex> guard(mutex);
	auto it = ino_of_name.find(name);
	if (it != ino_of_name.end())
		return it->second;
	fuse_ino_t ino = FIRST_FILE_INO + name_of_ino.size();
	name_of_ino.push_back(name);
	ino_of_name.emplace(name, ino);
	return ino;
}

bool live::ProcMount::Impl::name_for(fuse_ino_t ino, std::string &name)
{
	std::lock_guard<std::mutex> guard(mutex);
	if (ino < FIRST_FILE_INO || ino - FIRST_FILE_INO >= name_of_ino.size())
		return false;
	name = name_of_ino[ino - FIRST_FILE_INO];
	return true;
}

bool live::ProcMount::Impl::lookup(const std::string &name, platform::ProcFileRef &ref)
{
	return name.find('/') == std::string::npos &&
	       platform::proc_lookup_file(dir + "/" + name, ref);
}

struct stat live::ProcMount::Impl::file_attr(fuse_ino_t ino, unsigned short mode) const
{
	struct stat st = {};
	st.st_ino = ino;
	st.st_mode = S_IFREG | (mode & 07777);
	st.st_nlink = 1;
	st.st_uid = getuid();
	st.st_gid = getgid();
	st.st_atime = st.st_mtime = st.st_ctime = mount_time;
	return st;
}

struct stat live::ProcMount::Impl::dir_attr() const
{
	struct stat st = {};
	st.st_ino = FUSE_ROOT_ID;
	st.st_mode = S_IFDIR | 0555;
	st.st_nlink = 2;
	st.st_uid = getuid();
	st.st_gid = getgid();
	st.st_atime = st.st_mtime = st.st_ctime = mount_time;
	return st;
}

OpenFile *live::ProcMount::Impl::file_of(uint64_t fh)
{
	std::lock_guard<std::mutex> guard(mutex);
	auto it = open_files.find(fh);
	return it == open_files.end() ? nullptr : it->second.get();
}

void live::ProcMount::Impl::release_all()
{
	std::map<uint64_t, std::unique_ptr<OpenFile>> files;
	{
		std::lock_guard<std::mutex> guard(mutex);
		files.swap(open_files);
	}
	for (auto &[fh, f] : files) {
		settle(*f);
		close_file(*f);
	}
}

namespace {

live::ProcMount::Impl &impl_of(fuse_req_t req)
{
	return *static_cast<live::ProcMount::Impl *>(fuse_req_userdata(req));
}

void op_init(void *userdata, struct fuse_conn_info *conn)
{
	(void)userdata;
	// "echo > FILE" then opens with O_TRUNC instead of truncating apart.
	if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
		conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
	// Pieces as large as the kernel allows (libfuse offers its receive
	// buffer, 256 pages, which is also the kernel's usual limit): most
	// writes then come in one piece. libfuse asks for the pages that
	// max_write needs, the kernel grants up to its limit.
	long page_size = sysconf(_SC_PAGESIZE);
	size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
	size_t pages = std::min(kernel_max_pages(), (conn->max_write + page - 1) / page);
	if (pages > 1)
		conn->max_write = static_cast<unsigned>(
		    std::min<size_t>(conn->max_write, (pages - 1) * page + 1));
	write_split.max_write = conn->max_write;
	live::log(2, "proc files: writes in pieces of %u bytes", conn->max_write);
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	auto &s = impl_of(req);
	platform::ProcFileRef ref;
	if (parent != FUSE_ROOT_ID || !s.lookup(name, ref)) {
		fuse_reply_err(req, ENOENT);
		return;
	}
	struct fuse_entry_param e = {};
	e.ino = s.ino_for(name);
	e.attr = s.file_attr(e.ino, ref.mode);
	e.attr_timeout = 0;
	e.entry_timeout = 0;
	fuse_reply_entry(req, &e);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)fi;
	auto &s = impl_of(req);
	if (ino == FUSE_ROOT_ID) {
		struct stat st = s.dir_attr();
		fuse_reply_attr(req, &st, 0);
		return;
	}
	std::string name;
	platform::ProcFileRef ref;
	if (!s.name_for(ino, name) || !s.lookup(name, ref)) {
		fuse_reply_err(req, ENOENT);
		return;
	}
	struct stat st = s.file_attr(ino, ref.mode);
	fuse_reply_attr(req, &st, 0);
}

// A size change (the truncation of "echo > FILE") and time stamps are
// accepted and change nothing; owners and modes stay as created.
void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int to_set,
                struct fuse_file_info *fi)
{
	(void)attr;
	if (to_set & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
		fuse_reply_err(req, EPERM);
		return;
	}
	op_getattr(req, ino, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)fi;
	auto &s = impl_of(req);
	if (ino != FUSE_ROOT_ID) {
		fuse_reply_err(req, ENOTDIR);
		return;
	}
	std::vector<std::pair<std::string, struct stat>> entries;
	entries.emplace_back(".", s.dir_attr());
	entries.emplace_back("..", s.dir_attr());
	for (const auto &f : platform::proc_files_of(s.dir)) {
		fuse_ino_t fino = s.ino_for(f.name);
		entries.emplace_back(f.name, s.file_attr(fino, f.mode));
	}
	std::vector<char> buf(size);
	size_t used = 0;
	for (size_t i = off < 0 ? entries.size() : static_cast<size_t>(off); i < entries.size();
	     ++i) {
		size_t need =
		    fuse_add_direntry(req, buf.data() + used, size - used, entries[i].first.c_str(),
		                      &entries[i].second, static_cast<off_t>(i + 1));
		if (need > size - used)
			break;
		used += need;
	}
	fuse_reply_buf(req, buf.data(), used);
}

void op_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	auto &s = impl_of(req);
	std::string name;
	platform::ProcFileRef ref;
	if (!s.name_for(ino, name) || !s.lookup(name, ref)) {
		fuse_reply_err(req, ENOENT);
		return;
	}
	auto f = std::make_unique<OpenFile>();
	f->fops = ref.fops;
	f->inode.i_mode = static_cast<unsigned short>(S_IFREG | (ref.mode & 07777));
	f->inode.i_private = ref.data;
	f->file.f_inode = &f->inode;
	f->file.f_flags = static_cast<unsigned int>(fi->flags);
	f->gate = ref.gate;
	{
		platform::ProcCall call(f->gate);
		if (!call) {
			fuse_reply_err(req, ENOENT); // removed since the lookup
			return;
		}
		if (f->fops && f->fops->proc_open) {
			int err = f->fops->proc_open(&f->inode, &f->file);
			if (err < 0) {
				fuse_reply_err(req, errno_of(err));
				return;
			}
		}
		if (f->gate) {
			OpenFile *opened = f.get();
			f->gate->opened(opened, [opened] { release_module_file(*opened); });
		}
	}
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		fi->fh = s.next_fh++;
		s.open_files.emplace(fi->fh, std::move(f));
	}
	fi->direct_io = 1;
	fi->keep_cache = 0;
	if (fuse_reply_open(req, fi) == -ENOENT) {
		// The opener was interrupted: the kernel will send no release.
		std::unique_ptr<OpenFile> gone;
		{
			std::lock_guard<std::mutex> guard(s.mutex);
			auto it = s.open_files.find(fi->fh);
			if (it != s.open_files.end()) {
				gone = std::move(it->second);
				s.open_files.erase(it);
			}
		}
		if (gone)
			close_file(*gone);
	}
}

void op_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)ino;
	OpenFile *f = impl_of(req).file_of(fi->fh);
	if (!f) {
		fuse_reply_err(req, EBADF);
		return;
	}
	settle(*f);
	if (!f->fops || !f->fops->proc_read) {
		fuse_reply_err(req, EINVAL);
		return;
	}
	platform::ProcCall call(f->gate);
	if (!call) {
		fuse_reply_err(req, EIO);
		return;
	}
	std::vector<char> buf(size);
	f->file.f_pos = off;
	ssize_t n = f->fops->proc_read(&f->file, buf.data(), size, &f->file.f_pos);
	if (n < 0) {
		fuse_reply_err(req, errno_of(n));
		return;
	}
	fuse_reply_buf(req, buf.data(), std::min(static_cast<size_t>(n), size));
}

// One piece of a write(2). Pieces gather until one ends the write(2), which
// then reaches the module as one write call, at the position where it
// began, with all its bytes, as in the kernel; the earlier pieces are
// answered as taken and the last one with what the call returned beyond
// them (an error makes write(2) return what the earlier pieces took). A
// piece that may be continued waits: the next piece at its end continues
// it, anything else done with the file (another write, a read, the flush
// of close) first passes it to the module.
void op_write(fuse_req_t req, fuse_ino_t ino, const char *buf, size_t size, off_t off,
              struct fuse_file_info *fi)
{
	(void)ino;
	OpenFile *f = impl_of(req).file_of(fi->fh);
	if (!f) {
		fuse_reply_err(req, EBADF);
		return;
	}
	if (!f->fops || !f->fops->proc_write) {
		fuse_reply_err(req, EINVAL);
		return;
	}
	PendingWrite &w = f->pending;
	if (w.active && off != w.end())
		settle(*f);
	if (!w.active) {
		w.active = true;
		w.start = off;
	}
	size_t earlier = w.bytes.size();
	w.bytes.insert(w.bytes.end(), buf, buf + size);
	if (write_split.may_continue(size)) {
		fuse_reply_write(req, size);
		return;
	}
	ssize_t n = deliver(*f);
	if (n < 0) {
		fuse_reply_err(req, errno_of(n));
		return;
	}
	size_t taken = static_cast<size_t>(n) > earlier ? static_cast<size_t>(n) - earlier : 0;
	fuse_reply_write(req, std::min(taken, size));
}

// close(2): a write still waiting is whole now; close returns its error.
void op_flush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	OpenFile *f = impl_of(req).file_of(fi->fh);
	fuse_reply_err(req, f ? settle(*f) : 0);
}

void op_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	auto &s = impl_of(req);
	std::unique_ptr<OpenFile> f;
	{
		std::lock_guard<std::mutex> guard(s.mutex);
		auto it = s.open_files.find(fi->fh);
		if (it != s.open_files.end()) {
			f = std::move(it->second);
			s.open_files.erase(it);
		}
	}
	if (f) {
		settle(*f);
		close_file(*f);
	}
	fuse_reply_err(req, 0);
}

struct fuse_lowlevel_ops make_ops()
{
	struct fuse_lowlevel_ops ops = {};
	ops.init = op_init;
	ops.lookup = op_lookup;
	ops.getattr = op_getattr;
	ops.setattr = op_setattr;
	ops.open = op_open;
	ops.read = op_read;
	ops.write = op_write;
	ops.flush = op_flush;
	ops.release = op_release;
	ops.readdir = op_readdir;
	return ops;
}

const struct fuse_lowlevel_ops fuse_ops = make_ops();

} // namespace

void live::ProcMount::Impl::loop()
{
	struct fuse_buf buf = {};
	while (!fuse_session_exited(se) && stop.wait_readable(fuse_session_fd(se), "proc files")) {
		int res = fuse_session_receive_buf(se, &buf);
		if (res == -EINTR || res == -EAGAIN)
			continue;
		if (res <= 0)
			break; // unmounted from outside, or the connection aborted
		fuse_session_process_buf(se, &buf);
	}
	std::free(buf.mem);
}

namespace live {

std::string mount_point_problem(const std::string &dir)
{
	struct stat st;
	if (stat(dir.c_str(), &st) < 0) {
		if (errno == ENOTCONN)
			return "mount point " + dir +
			       " is busy: a dead FUSE mount is there (umount " + dir + ")";
		if (errno != ENOENT)
			return "mount point " + dir + ": " + std::strerror(errno);
		std::string parent = parent_of(dir);
		if (stat(parent.c_str(), &st) < 0)
			return "mount point " + dir + ": its directory " + parent +
			       " does not exist";
		return "";
	}
	if (!S_ISDIR(st.st_mode))
		return "mount point " + dir + " is not a directory";
	char real[PATH_MAX];
	if (!realpath(dir.c_str(), real))
		return "mount point " + dir + ": " + std::strerror(errno);
	std::string type = mounted_type(real);
	if (type == "fuse.dhcp_snp")
		return "mount point " + dir + " is busy: another dhcp-snpd serves its files there";
	if (!type.empty())
		return "mount point " + dir + " is busy: " + type + " is mounted there";
	return "";
}

ProcMount::ProcMount(std::string mountpoint, std::string dir) : impl_(std::make_unique<Impl>())
{
	impl_->mountpoint = std::move(mountpoint);
	impl_->dir = std::move(dir);
}

ProcMount::~ProcMount()
{
	unmount();
}

bool ProcMount::mount(std::string &err)
{
	Impl &s = *impl_;
	if (s.se) {
		err = "already mounted at " + s.mountpoint;
		return false;
	}
	if (access("/dev/fuse", R_OK | W_OK) < 0) {
		err = std::string("FUSE is not available: /dev/fuse: ") + std::strerror(errno) +
		      " (modprobe fuse?)";
		return false;
	}
	clear_dead_fuse_mount(s.mountpoint);
	err = mount_point_problem(s.mountpoint);
	if (!err.empty())
		return false;
	if (mkdir(s.mountpoint.c_str(), 0755) == 0)
		s.created_dir = true;
	else if (errno != EEXIST) {
		err = "mount point " + s.mountpoint + ": " + std::strerror(errno);
		return false;
	}
	const char *argv[] = {"dhcp-snpd", "-o", MOUNT_OPTIONS, nullptr};
	struct fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
	s.se = fuse_session_new(&args, &fuse_ops, sizeof fuse_ops, &s);
	fuse_opt_free_args(&args);
	if (!s.se) {
		err = "FUSE session could not be created";
		unmount();
		return false;
	}
	s.mount_time = time(nullptr);
	if (fuse_session_mount(s.se, s.mountpoint.c_str()) != 0) {
		err = "FUSE mount at " + s.mountpoint + " failed";
		fuse_session_destroy(s.se);
		s.se = nullptr;
		unmount();
		return false;
	}
	live::log(1, "proc files mounted at %s", s.mountpoint.c_str());
	return true;
}

bool ProcMount::serve(std::string &err)
{
	Impl &s = *impl_;
	if (!s.se) {
		err = "not mounted";
		return false;
	}
	if (!s.stop.valid()) {
		err = std::string("eventfd: ") + std::strerror(errno);
		return false;
	}
	if (!s.thread.joinable())
		s.thread = std::thread([&s] { s.loop(); });
	return true;
}

void ProcMount::stop_serving()
{
	Impl &s = *impl_;
	if (s.thread.joinable()) {
		s.stop.notify();
		s.thread.join();
		s.stop.drain();
	}
	s.release_all();
}

void ProcMount::unmount()
{
	stop_serving();
	Impl &s = *impl_;
	if (s.se) {
		fuse_session_unmount(s.se);
		fuse_session_destroy(s.se);
		s.se = nullptr;
		live::log(1, "proc files unmounted from %s", s.mountpoint.c_str());
	}
	if (s.created_dir) {
		rmdir(s.mountpoint.c_str());
		s.created_dir = false;
	}
}

const std::string &ProcMount::mountpoint() const
{
	return impl_->mountpoint;
}

bool ProcMount::mounted() const
{
	return impl_->se != nullptr;
}

} // namespace live
