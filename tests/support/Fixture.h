#pragma once
// Helpers that build fixture folders for tests in a private temporary folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A fresh folder under $TMPDIR, removed (with everything below it, links not
// followed, permissions restored) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Removes `path` and everything below it at any depth (links not followed).
void removeTree(const std::string& path);
// Creates the parent folders of `path` as needed.
void makeParents(const std::string& path);
// Creates a folder and its parents.
void makeDir(const std::string& path);
// Writes `content` to `path` (parents made).
void writeFile(const std::string& path, const std::string& content);
// Writes a file of `bytes` real bytes whose first block is unique to the call,
// so files of equal size are never duplicates by accident.
void writeUniqueFile(const std::string& path, int64_t bytes);
// Writes a sparse file of logical length `bytes` (allocates almost nothing).
void writeSparseFile(const std::string& path, int64_t bytes);
void makeSymlink(const std::string& target, const std::string& linkPath);
void makeHardLink(const std::string& existing, const std::string& newPath);
std::string readFile(const std::string& path);
bool exists(const std::string& path); // without following a final link
// Allocated bytes of one file as the file system reports them (st_blocks × 512).
int64_t allocatedBytes(const std::string& path);
void setXattr(const std::string& path, const std::string& name, const std::string& value);
// Whether user.* extended attributes work in this folder's file system.
bool xattrsSupported(const std::string& folder);

// Runs `argv` as the unprivileged user 65534 (through setpriv) when this process
// is root; returns the exit status, or -1 when it couldn't run.
int runUnprivileged(const std::vector<std::string>& argv);
bool isRoot();

// Runs `body` in a forked child that is killed after `timeoutSeconds`.
// Returns the child's exit code (what `body` returned), or -1 when it hung
// (killed at the time-out) or crashed. For cases that could hang or crash the
// test process itself.
int runInChild(const std::function<int()>& body, int timeoutSeconds = 10);

// Something hostile in place of a file a reader expects.
enum class Hostile { fifo, socket, linkToDevZero };
inline constexpr Hostile allHostile[] = {Hostile::fifo, Hostile::socket, Hostile::linkToDevZero};
const char* hostileName(Hostile kind);
// Replaces whatever is at `path` (parents made) with `kind`. A socket stays
// bound until the process ends.
void makeHostile(const std::string& path, Hostile kind);

} // namespace tarnwick::test
