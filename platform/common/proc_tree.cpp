// The proc tree: directories and files with their operations and data.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common_proc.h"

// Keeps named entries in a tree in which each directory owns its children, all guarded by one
// mutex. Creating returns a raw pointer that serves as parent for further entries and is valid
// until the entry or a directory above it goes. A lookup by path hands out a file's operations,
// data and gate, so that the file can be used without the tree's mutex. Removal unlinks an entry
// under the mutex and shuts its gate after letting go of it.
struct proc_dir_entry {
	std::string name;
	unsigned short mode = 0;
	bool is_dir = false;
	const struct proc_ops *fops = nullptr;
	void *data = nullptr;
	std::shared_ptr<platform::ProcGate> gate;              // a file's calls and opens
	std::vector<std::unique_ptr<proc_dir_entry>> children; // creation order
};

namespace {

struct Tree {
	std::mutex mutex; // guards the tree and the armed failures
	// A directory, so that a null parent and an empty path can both stand for it.
	proc_dir_entry root{"", 0, true, nullptr, nullptr, nullptr, {}};
	std::vector<std::string> armed_failures;
};

// Never destroyed: a file may still be read on another thread at exit.
Tree &tree()
{
	static Tree &t = *new Tree;
	return t;
}

proc_dir_entry *child_named(proc_dir_entry *dir, std::string_view name)
{
	for (auto &c : dir->children)
		if (c->name == name)
			return c.get();
	return nullptr;
}

// Walk "a/b/c" from the root; null when a component is missing.
proc_dir_entry *walk(std::string_view path)
{
	proc_dir_entry *e = &tree().root;
	while (!path.empty()) {
		size_t slash = path.find('/');
		std::string_view part = path.substr(0, slash);
		path =
		    slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
		// Leading, doubled and trailing slashes give empty parts, so "/a//b/" leads to the same
		// entry as "a/b".
		if (part.empty())
			continue;
		// Moves e down one level within the condition. A file in the middle of the path ends the
		// walk, as it has no children to search.
		if (!e->is_dir || !(e = child_named(e, part)))
			return nullptr;
	}
	return e;
}

// Uses up one arming, so a name armed twice fails two creations. The parent plays no part in the
// match. The caller holds the tree's mutex.
bool consume_failure(std::string_view name)
{
	auto it = std::find(tree().armed_failures.begin(), tree().armed_failures.end(), name);
	if (it == tree().armed_failures.end())
		return false;
	tree().armed_failures.erase(it);
	return true;
}

// Leaves out dir itself: a root with one directory that holds two files gives 3.
int count_below(const proc_dir_entry *dir)
{
	int n = 0;
	for (const auto &c : dir->children)
		n += 1 + count_below(c.get());
	return n;
}

proc_dir_entry *create_entry(const char *name, proc_dir_entry *parent, bool is_dir,
                             unsigned short mode, const struct proc_ops *fops, void *data)
{
	if (!name || !*name)
		return nullptr;
	std::lock_guard<std::mutex> guard(tree().mutex);
	proc_dir_entry *dir = parent ? parent : &tree().root;
	// Comes before the parent and duplicate checks, so an armed failure is used up even where
	// those would have refused the entry.
	if (consume_failure(name))
		return nullptr;
	if (!dir->is_dir)
		return nullptr;
	if (child_named(dir, name)) {
		std::fprintf(stderr, "proc: entry '%s' already registered\n", name);
		return nullptr;
	}
	auto e = std::make_unique<proc_dir_entry>();
	e->name = name;
	e->is_dir = is_dir;
	e->mode = mode;
	e->fops = fops;
	e->data = data;
	// The gate is shared so that whoever looked the file up can still ask it after the entry has
	// been freed.
	if (!is_dir)
		e->gate = std::make_shared<platform::ProcGate>();
	dir->children.push_back(std::move(e));
	// The address stays good when children grows, since the vector moves the owning pointers and
	// not the entries.
	return dir->children.back().get();
}

} // namespace

struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
	return create_entry(name, parent, true, 0555, nullptr, nullptr);
}

struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent, const struct proc_ops *fops,
                                        void *data)
{
	return create_entry(name, parent, false, mode, fops, data);
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	std::unique_ptr<proc_dir_entry> gone;
	{
		std::lock_guard<std::mutex> guard(tree().mutex);
		proc_dir_entry *dir = parent ? parent : &tree().root;
		auto it = std::find_if(dir->children.begin(), dir->children.end(),
		                       [name](const auto &c) { return name && c->name == name; });
		if (it == dir->children.end()) {
			std::fprintf(stderr, "remove_proc_entry: no entry '%s'\n",
			             name ? name : "(null)");
			return;
		}
		// Ownership moves out here, so the entry can no longer be looked up but lives until this
		// function returns.
		gone = std::move(*it);
		dir->children.erase(it);
	}
	// As proc_remove: the calls running end first, later ones are refused.
	if (gone->gate)
		gone->gate->remove();
	if (!gone->children.empty())
		std::fprintf(
		    stderr,
		    "remove_proc_entry: removing non-empty directory '%s', leaking at least '%s'\n",
		    gone->name.c_str(), gone->children.front()->name.c_str());
}

namespace platform {

// Leaves out unchanged on failure. The entry may be removed as soon as the mutex is free; the
// gate's enter then returns false.
bool proc_lookup_file(std::string_view path, ProcFileRef &out)
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	proc_dir_entry *e = walk(path);
	if (!e || e->is_dir)
		return false;
	out.fops = e->fops;
	out.data = e->data;
	out.mode = e->mode;
	out.gate = e->gate;
	return true;
}

bool proc_lookup_dir(std::string_view path)
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	proc_dir_entry *e = walk(path);
	return e && e->is_dir;
}

// Lists the files directly in dir, in creation order. A missing directory gives the same empty
// result as one without files.
std::vector<ProcEntryRef> proc_files_of(std::string_view dir)
{
	std::vector<ProcEntryRef> out;
	std::lock_guard<std::mutex> guard(tree().mutex);
	proc_dir_entry *d = walk(dir);
	if (!d || !d->is_dir)
		return out;
	for (const auto &c : d->children)
		if (!c->is_dir)
			out.push_back({c->name, c->mode});
	return out;
}

int proc_entry_count()
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	return count_below(&tree().root);
}

// The name need not exist yet; it is compared with the plain name given at creation, not with a
// path.
void proc_fail_next(std::string_view name)
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	tree().armed_failures.emplace_back(name);
}

void proc_clear_failures()
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	tree().armed_failures.clear();
}

void proc_reset()
{
	std::lock_guard<std::mutex> guard(tree().mutex);
	// Frees the entries without going through their gates, so this neither waits for running calls
	// nor runs releases. Entry pointers handed out earlier are invalid afterwards.
	tree().root.children.clear();
	tree().armed_failures.clear();
}

} // namespace platform
