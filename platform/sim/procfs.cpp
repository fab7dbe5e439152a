// Proc files of the simulated host, opened, read and written through their
// file operations with user buffers of exactly the requested size.
#include <algorithm>
#include <memory>

#include "common_proc.h"
#include "sim/sim.h"

namespace {

// Proc files are driven here as a user process would drive them: open looks up the entry and
// builds the inode and file its handlers expect, and later calls reach those handlers through the
// entry's proc_ops. The open, read, write and seek handlers run under a ProcCall on the entry's
// gate, so a call the gate refuses fails before the handler is reached. proc_read_all and
// proc_write wrap a whole open-use-close cycle around one ProcFile.
constexpr int EIO_ = 5;
constexpr int EBADF_ = 9;
constexpr int EFBIG_ = 27;
constexpr unsigned short S_IFREG_ = 0100000;
// proc_read_all gives up on a file that never ends.
constexpr size_t READ_ALL_LIMIT = 64u << 20;

} // namespace

namespace sim {

// Lives on the heap at a fixed address: file.f_inode points into it and the gate knows the open
// file by it, so moving a ProcFile hands over only the pointer.
struct ProcFile::Impl {
	struct inode inode {};
	struct file file {};
	const struct proc_ops *fops = nullptr;
	std::shared_ptr<platform::ProcGate> gate; // the entry's, as the open found it
};

ProcFile::~ProcFile()
{
	close();
}

ProcFile::ProcFile(ProcFile &&other) noexcept : file_(other.file_)
{
	other.file_ = nullptr;
}

ProcFile &ProcFile::operator=(ProcFile &&other) noexcept
{
	// Without this test a self-move would close the file and lose it.
	if (this != &other) {
		close();
		file_ = other.file_;
		other.file_ = nullptr;
	}
	return *this;
}

int ProcFile::open(std::string_view path)
{
	close();
	platform::ProcFileRef ref;
	if (!platform::proc_lookup_file(path, ref))
		return -ENOENT;
	auto impl = std::make_unique<Impl>();
	impl->fops = ref.fops;
	impl->inode.i_mode = static_cast<unsigned short>(S_IFREG_ | ref.mode);
	impl->inode.i_private = ref.data;
	impl->file.f_inode = &impl->inode;
	impl->gate = ref.gate;
	// Held until open returns, so a removal cannot finish between proc_open succeeding and the
	// release being registered below.
	platform::ProcCall call(impl->gate);
	if (!call)
		return -ENOENT; // removed since the lookup
	if (impl->fops && impl->fops->proc_open) {
		int err = impl->fops->proc_open(&impl->inode, &impl->file);
		if (err < 0)
			return err;
	}
	if (impl->gate) {
		Impl *f = impl.get();
		// Registered only after proc_open succeeded, so a failed open gets no release. The raw
		// pointer must stay valid until closed() is called.
		impl->gate->opened(f, [f] {
			if (f->fops && f->fops->proc_release)
				f->fops->proc_release(&f->inode, &f->file);
		});
	}
	file_ = impl.release();
	return 0;
}

ssize_t ProcFile::read(size_t count, std::string &out)
{
	out.clear();
	if (!file_)
		return -EBADF_;
	if (!file_->fops || !file_->fops->proc_read)
		return -EINVAL;
	platform::ProcCall call(file_->gate);
	if (!call)
		return -EIO_;
	auto buf = std::make_unique<char[]>(count);
	ssize_t n = file_->fops->proc_read(&file_->file, buf.get(), count, &file_->file.f_pos);
	// Clamped so that a handler claiming more than count bytes cannot make the copy run past the
	// buffer; the caller still gets the unclamped n.
	if (n > 0)
		out.assign(buf.get(), std::min(static_cast<size_t>(n), count));
	return n;
}

ssize_t ProcFile::write(std::span<const u8> bytes)
{
	if (!file_)
		return -EBADF_;
	if (!file_->fops || !file_->fops->proc_write)
		return -EINVAL;
	platform::ProcCall call(file_->gate);
	if (!call)
		return -EIO_;
	auto buf = std::make_unique<char[]>(bytes.size());
	std::copy(bytes.begin(), bytes.end(), buf.get());
	return file_->fops->proc_write(&file_->file, buf.get(), bytes.size(), &file_->file.f_pos);
}

ssize_t ProcFile::write(std::string_view text)
{
	return write(std::span<const u8>(reinterpret_cast<const u8 *>(text.data()), text.size()));
}

loff_t ProcFile::seek(loff_t offset, int whence)
{
	if (!file_)
		return -EBADF_;
	if (file_->fops && file_->fops->proc_lseek) {
		platform::ProcCall call(file_->gate);
		if (!call)
			return -EIO_;
		return file_->fops->proc_lseek(&file_->file, offset, whence);
	}
	// With no seek handler the position is worked out here: at 10, SEEK_CUR with -4 gives 6, while
	// -11 gives -1 and fails with the position unchanged. SEEK_END is refused.
	loff_t pos;
	if (whence == SEEK_SET)
		pos = offset;
	else if (whence == SEEK_CUR)
		pos = file_->file.f_pos + offset;
	else
		return -EINVAL;
	if (pos < 0)
		return -EINVAL;
	file_->file.f_pos = pos;
	return pos;
}

void ProcFile::close()
{
	if (!file_)
		return;
	// Frees the Impl on return, after the release has used it.
	std::unique_ptr<Impl> impl(file_);
	file_ = nullptr;
	// The release runs here, or ran when the entry was removed.
	if (impl->gate)
		impl->gate->closed(impl.get());
	else if (impl->fops && impl->fops->proc_release)
		impl->fops->proc_release(&impl->inode, &impl->file);
}

std::string proc_read_all(std::string_view path, size_t count, ssize_t *err)
{
	std::string text;
	ProcFile f;
	ssize_t result = f.open(path);
	if (result == 0) {
		std::string chunk;
		while ((result = f.read(count, chunk)) > 0) {
			text += chunk;
			// Tested after appending, so the text returned with -EFBIG can exceed the limit by up
			// to one chunk.
			if (text.size() > READ_ALL_LIMIT) {
				result = -EFBIG_;
				break;
			}
		}
	}
	if (err)
		*err = result;
	return text;
}

ssize_t proc_write(std::string_view path, std::string_view text)
{
	ProcFile f;
	int err = f.open(path);
	if (err < 0)
		return err;
	return f.write(text);
}

bool proc_dir_exists(std::string_view dir)
{
	return platform::proc_lookup_dir(dir);
}

std::vector<ProcEntryInfo> proc_list(std::string_view dir)
{
	std::vector<ProcEntryInfo> out;
	for (auto &e : platform::proc_files_of(dir))
		out.push_back({std::move(e.name), e.mode});
	return out;
}

int proc_entries()
{
	return platform::proc_entry_count();
}

int proc_removals_waiting()
{
	return platform::proc_removals_waiting();
}

void fail_proc(std::string_view name)
{
	platform::proc_fail_next(name);
}

} // namespace sim
