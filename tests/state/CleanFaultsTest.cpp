// A clean removes exactly what was chosen. One table of faults, each with a
// fixture home of its own, scanned by the real scanner and cleaned by the
// real Trash and removal operations through the model; between the scan and
// the clean a row changes the disk the way a hostile home folder or a busy
// user would. For every row: nothing outside the selection changed (a
// manifest of every entry's path, identity and content, taken before and after
// the clean, over the home folder and a folder outside it), at least one copy
// of every duplicate content survives, and the summary says what happened.
#include "StateFakes.h"

#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/RemovalName.h"
#include "Tarnwick/platform/Trash.h"
#include "Tarnwick/state/Leftovers.h"
#include "Tarnwick/state/Settings.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Decimal: 21 * MB is 21,000,000 bytes.
constexpr int64_t MB = 1'000'000;
// Used to recognise per-user Trash folders named ".Trash-" followed by this user's id.
const std::string uid = std::to_string(::getuid());

// One entry of a manifest: what it is, which file it is, what it holds.
struct Entry {
    // 'f' for a regular file, 'l' for a link, 'd' for a folder, '?' for anything else.
    char type = '?';
    // Device and inode make a file replaced under the same path, or moved into place, count as
    // changed.
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    std::string content; // SHA-256 of a regular file, the target of a link
    bool operator==(const Entry&) const = default;
};
using Manifest = std::map<std::string, Entry>;

// Every entry below `root` (links not followed), except inside a Trash.
Manifest manifestOf(const std::string& root, const std::string& homeTrash)
{
    // A Trash spelled through a linked home is met by its real path.
    static thread_local std::string realTrash;
    // Starts as the given spelling. If the Trash's parent resolves, its real path is used as well:
    // a home linked to realhome turns home/.local/share/Trash into realhome/.local/share/Trash.
    realTrash = homeTrash;
    if (const auto folder = homeTrash.rfind('/'); folder != std::string::npos)
        if (char* real = ::realpath(homeTrash.substr(0, folder).c_str(), nullptr)) {
            realTrash = real + homeTrash.substr(folder);
            std::free(real);
        }
    // The nftw callback cannot capture, so the output map and the Trash path go through these
    // thread-local statics, set just before the walk.
    static thread_local Manifest* out;
    static thread_local const std::string* trash;
    Manifest manifest;
    out = &manifest;
    trash = &homeTrash;
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat* st, int, FTW* ftw) -> int {
            const std::string p = path;
            const std::string name = p.substr(size_t(ftw->base));
            // Every Trash is left out, whether met by either spelling or by its name: its contents
            // change by design, and trashedIdentities checks them.
            if (p == *trash || p == realTrash || name == ".Trash-" + uid || name == ".Trash")
                return FTW_SKIP_SUBTREE;
            // The harness's settings file sits directly under the root, and the model writes to
            // it.
            if (ftw->level == 1 && name == "settings.ini")
                return FTW_CONTINUE; // the program's own settings, beside the home folder
            Entry e;
            e.device = st->st_dev;
            e.inode = st->st_ino;
            e.size = st->st_size;
            if (S_ISREG(st->st_mode)) {
                e.type = 'f';
                // SHA-256 through the scanner's own hash; a file it cannot read gets the content
                // "unreadable".
                e.content = engine::DiskScanner::hash(p, false).value_or("unreadable");
            } else if (S_ISLNK(st->st_mode)) {
                e.type = 'l';
                e.content = fs::read_symlink(p).string();
            } else if (S_ISDIR(st->st_mode)) {
                e.type = 'd';
                e.size = 0; // a folder's own size follows its entries
            }
            (*out)[p] = e;
            return FTW_CONTINUE;
        },
        64, FTW_PHYS | FTW_ACTIONRETVAL);
    return manifest;
}

// The (device, inode) of every entry directly in the files/ of every Trash below `root`.
std::set<std::pair<uint64_t, uint64_t>> trashedIdentities(const std::string& root, const std::string& homeTrash)
{
    // The home Trash is always searched; per-user Trash folders of mounts below the root are added
    // by the walk.
    std::set<std::pair<uint64_t, uint64_t>> found;
    std::vector<std::string> trashes {homeTrash};
    std::error_code ec;
    // The error_code overloads stop the walk quietly on an unreadable folder instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == ".Trash-" + uid) {
            trashes.push_back(it->path().string());
            it.disable_recursion_pending();
        } else if (it->path().string() == homeTrash || it.depth() > 6) {
            it.disable_recursion_pending();
        }
    }
    // A Trash without a files folder leaves the non-throwing iterator empty.
    for (const std::string& trash : trashes)
        for (const auto& entry : fs::directory_iterator(trash + "/files", ec))
            if (const auto st = platform::statPath(entry.path().string()))
                found.insert({st->device, st->inode});
    return found;
}

// A fixture: a scratch root holding the home folder and a folder outside it.
struct Home {
    // Declared first, because the members below are initialised from its folders in declaration
    // order.
    Harness h;
    std::string root = h.tmp.path();
    std::string home = h.home();
    std::string trash = h.trash();
    std::string outside = root + "/outside";
    // Mount points the row made, detached in reverse in the destructor so an inner mount goes
    // before the one holding it.
    std::vector<std::string> mounts;
    bool otherFileSystems = false; // the Trash folders of mounts below the root count
    // Called on the clean's thread after each item it removed or moved (or failed to).
    std::function<void(const std::string& path)> afterItem;
    // A scan started by the row waits after publishing this list while `holding`.
    std::optional<DiskCategory> holdScanAfter;
    // Read on the scan thread and cleared by the test body to release a held rescan.
    std::atomic<bool> holding {false};
    std::vector<std::string> mayAppear; // made by the clean, relative to the root
    std::vector<std::string> immutable;  // files no one may remove, freed at the end
    std::vector<std::string> cutShort;   // paths a clean that was cut short deleted at once

    // Runs before the members, the harness included, are destroyed: immutable files are freed and
    // mounts detached first.
    ~Home()
    {
        for (const std::string& path : immutable)
            setImmutable(path, false);
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }
    // f / "x" is root + "/x"; a row's `gone` and `mayAppear` are spelled this way.
    std::string operator/(const std::string& relative) const { return root + "/" + relative; }

    // Reads the inode flags, sets or clears the immutable bit, and writes them back. Returns false
    // if the open or either ioctl fails.
    static bool setImmutable(const std::string& path, bool on)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
};

// One row per fault. The test body builds, scans, chooses, applies the fault, then cleans and
// compares manifests.
struct Row {
    const char* name;
    std::function<void(Home&)> build;                                          // before the scan
    std::function<void(Home&)> fault;                                          // after the scan
    std::function<std::vector<std::string>(Home&, const state::AppState&)> choose; // ids to clean
    // True deletes at once; false moves to a Trash, after which every gone path must be found
    // there.
    bool permanently;
    std::vector<std::string> gone;     // what the clean removes, relative to the root (with what is below)
    std::vector<std::string> toastHas; // the summary says these
    std::vector<std::string> toastLacks;
    std::function<void(Home&, state::AppState&)> check; // more to check, optional
    bool needsMount = false;                              // skipped where mounting isn't allowed
    std::function<void(Home&, state::AppState&)> beforeClean; // after the fault, optional
};

std::vector<std::string> ids(std::initializer_list<std::string> list) { return list; }

// Ids of every item offered whose path lies below `prefix` (all when empty).
std::vector<std::string> offeredBelow(const state::AppState& app, const std::string& prefix)
{
    // A plain prefix test on the item's url; items without a url match only an empty prefix.
    std::vector<std::string> found;
    for (const auto& [id, item] : app.allItems())
        if (prefix.empty() || (item.url && item.url->starts_with(prefix)))
            found.push_back(id);
    return found;
}

// Keeper K, copies A and B of one content, as the duplicate rows use them.
void threeCopies(Home& f)
{
    // K is Movies/film.mov, A is Downloads/film.mov, B is Desktop/film copy.mov, all with the same
    // 21 MB content. Downloads already exists; Desktop is made here.
    writeUniqueFile(f.home + "/Movies/film.mov", 21 * MB);
    makeDir(f.home + "/Desktop");
    fs::copy_file(f.home + "/Movies/film.mov", f.home + "/Downloads/film.mov", fs::copy_options::none);
    fs::copy_file(f.home + "/Movies/film.mov", f.home + "/Desktop/film copy.mov");
}

// Where a run that ended (its pid now names another process) left ~/proj/node_modules.
std::string endedRunsLeftover(const Home& f)
{
    // This run with its start time moved by one: the name another run of the same pid would have
    // used, with index 1.
    platform::RemovalRun ended = platform::thisRemovalRun();
    ended.startTime += 1;
    return f.home + "/proj/" + platform::removalName(ended, 1);
}

// ~/proj replaced by a link to another user's folder outside the home.
void linkProjectOutside(Home& f)
{
    // The real project is kept under the root as moved-proj, and ~/proj now points at the other
    // user's folder.
    fs::rename(f.home + "/proj", f / "moved-proj");
    makeSymlink(f.outside + "/other", f.home + "/proj");
}

// A big.bin and a node_modules like those the rows offer, so a clean through the link would meet
// files of the same names.
void othersFolder(Home& f)
{
    writeFile(f.outside + "/other/big.bin", "another user's file");
    writeFile(f.outside + "/other/package.json", "{}");
    writeFile(f.outside + "/other/node_modules/keep.js", "another user's tree");
    for (const auto& entry : fs::recursive_directory_iterator(f.outside + "/other"))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
}

// A files entry with its info record in the Trash layout; the recorded path is never read back.
void trashEntry(const std::string& trash, const std::string& name, int64_t bytes)
{
    writeAllocatedFile(trash + "/files/" + name, bytes);
    writeFile(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/x/" + name + "\nDeletionDate=2024-01-01T00:00:00\n");
}

// Returns false without recording the mount if mounting fails; needsMount rows then skip.
bool bindMount(Home& f, const std::string& source, const std::string& where)
{
    makeDir(where);
    if (::mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    f.mounts.push_back(where);
    return true;
}

// A project whose dependency folder the scan offers.
void project(Home& f)
{
    // package.json beside a 52 MB node_modules, so the scan offers the folder.
    writeFile(f.home + "/proj/package.json", "{}");
    writeAllocatedFile(f.home + "/proj/node_modules/dist.js", 52 * MB);
}

// A folder outside the home folder, for a mount to show inside it.
void sharedOutside(Home& f)
{
    // Contents a mount makes visible inside the home, which no clean may touch.
    writeFile(f.outside + "/shared/notes.txt", "mounted, not part of any item");
    writeAllocatedFile(f.outside + "/shared/data.bin", 3 * MB);
}

// The copy at `path` deleted and a new file of the same length saved there,
// which the file system gives the same inode number back; its modification
// time is set to the old one, so only its birth time (and content) tell.
void replaceReusingInode(const std::string& path)
{
    // The old identity and times are read before the file goes.
    struct stat old {};
    ASSERT_EQ(::lstat(path.c_str(), &old), 0);
    fs::remove(path);
    const std::string folder = path.substr(0, path.rfind('/'));
    // Up to 1000 tries. Each candidate that got another inode is closed but kept, so its inode
    // stays taken and the next try gets a different one.
    for (int i = 0; i < 1000; ++i) {
        // Those that got another inode stay, so that the next try gets another.
        const std::string candidate = folder + "/new-" + std::to_string(i) + ".part";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ::fstat(fd, &st);
        if (st.st_ino != old.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string other = "a new download, saved where the copy was";
        // Different bytes, extended to the old length, so size and inode match and only content
        // and birth time differ.
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
        ASSERT_EQ(::ftruncate(fd, old.st_size), 0);
        ::close(fd);
        fs::rename(candidate, path);
        // Access and modification times restored from the old file.
        const timespec times[2] = {old.st_atim, old.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        return;
    }
    GTEST_SKIP() << "the file system gave no inode number back";
}

// Two copies of one content: the kept one at ~/Docs, the copy at ~/Downloads.
void keptAndCopy(Home& f)
{
    // A 21 MB keeper in ~/Docs and an identical copy in ~/Downloads, which the scan offers as the
    // one duplicate.
    writeUniqueFile(f.home + "/Docs/backup.zip", 21 * MB);
    fs::copy_file(f.home + "/Docs/backup.zip", f.home + "/Downloads/backup.zip");
}

std::vector<std::string> duplicateIDs(const state::AppState& app)
{
    std::vector<std::string> found;
    for (const CleanItem& copy : state::itemsOf(app.items(), DiskCategory::duplicates))
        found.push_back(copy.id);
    return found;
}

// A rescan, held after its large-file list (before it compares duplicates).
void rescanUntilComparing(Home& f, state::AppState& app)
{
    // The scan blocks right after publishing its large list, before the duplicate list.
    f.holdScanAfter = DiskCategory::large;
    f.holding = true;
    app.scan();
    // Up to 60 s for the large list; the scan must still be running so the clean overlaps it.
    ASSERT_TRUE(waitFor([&] { return app.scannedCategories().count(DiskCategory::large) > 0; }, 60000));
    ASSERT_TRUE(app.scanning());
}

// ~/proj/node_modules, offered, with a folder outside the home mounted inside
// it after the scan: neither deleted nor moved to the Trash.
Row mountInsideAFolderItem(const char* name, bool permanently)
{
    // The mount is made after the scan, so the item was offered normally. Both modes must refuse
    // it whole, say so, and never report a Trash move; needsMount skips the row where binding
    // fails.
    return {name,
            [](Home& f) {
                project(f);
                sharedOutside(f);
            },
            [](Home& f) { bindMount(f, f.outside + "/shared", f.home + "/proj/node_modules/.cache-mount"); },
            [](Home& f, const state::AppState&) { return ids({f.home + "/proj/node_modules"}); }, permanently, {},
            {"Cleaned 0 items.", "1 failed: proj/node_modules: holds a mounted file system; nothing was touched"},
            {"is in the Trash"}, {}, true};
}

// A 64 MB tmpfs below the home. Setting otherFileSystems makes its Trash folders count.
bool mountScratch(Home& f, const std::string& where)
{
    makeDir(where);
    if (::mount("tarnwick-test", where.c_str(), "tmpfs", 0, "size=64m") != 0)
        return false;
    f.mounts.push_back(where);
    f.otherFileSystems = true;
    return true;
}

const std::vector<Row>& rows()
{
    // Built once on first call and shared by the instantiation and every test.
    static const std::vector<Row> table = {
        {"LinkedParentFolderMoveToTrash",
         [](Home& f) {
             // The scan offers ~/proj/big.bin (2 MB; the body sets the large-file minimum to 1
             // MB). After the fault, ~/proj points at the other user's folder, which also holds a
             // big.bin, so the clean must refuse.
             writeAllocatedFile(f.home + "/proj/big.bin", 2 * MB);
             othersFolder(f);
         },
         linkProjectOutside, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/big.bin"}); }, false,
         {}, {"Cleaned 0 items.", "big.bin: a symbolic link now stands on its way; nothing was touched"},
         {"is in the Trash"}},
        {"LinkedParentFolderDeleteImmediately",
         [](Home& f) {
             writeAllocatedFile(f.home + "/proj/big.bin", 2 * MB);
             othersFolder(f);
         },
         linkProjectOutside, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/big.bin"}); }, true,
         {}, {"Cleaned 0 items.", "1 failed: big.bin: a symbolic link now stands on its way"}, {}},
        {"LinkedParentOfAMatchedDependencyFolder",
         [](Home& f) {
             // The same link fault under an offered dependency folder: the other user's
             // node_modules must survive.
             writeFile(f.home + "/proj/package.json", "{}");
             writeAllocatedFile(f.home + "/proj/node_modules/dist.js", 52 * MB);
             othersFolder(f);
         },
         linkProjectOutside, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/node_modules"}); },
         true, {}, {"Cleaned 0 items.", "1 failed: proj/node_modules: a symbolic link now stands on its way"}, {}},
        {"LinkedKnownLocationOffersNothingInsideIt",
         [](Home& f) {
             // ~/.gradle is a link to a folder outside the home. Of everything offered, only
             // ~/big.bin may go, and nothing under the link may be offered.
             writeAllocatedFile(f.outside + "/gradle/caches/modules.bin", 52 * MB);
             makeSymlink(f.outside + "/gradle", f.home + "/.gradle");
             writeAllocatedFile(f.home + "/big.bin", 2 * MB);
         },
         {}, [](Home&, const state::AppState& app) { return offeredBelow(app, ""); }, true, {"home/big.bin"},
         {"Cleaned 1 item."}, {"failed"},
         [](Home& f, state::AppState& app) { EXPECT_TRUE(offeredBelow(app, f.home + "/.gradle").empty()); }},
        {"KeptCopyOverwrittenWithOtherBytes", threeCopies,
         [](Home& f) {
             // Same length, same file, other content.
             const std::string k = f.home + "/Movies/film.mov";
             // Other bytes of the same length are written over the keeper in place, so only A and
             // B still share the content: A goes and B is kept as the last copy.
             writeUniqueFile(f / "other.bin", 21 * MB);
             const std::string bytes = readFile(f / "other.bin");
             fs::remove(f / "other.bin");
             const int fd = ::open(k.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
             ::close(fd);
         },
         [](Home& f, const state::AppState&) {
             return ids({f.home + "/Downloads/film.mov", f.home + "/Desktop/film copy.mov"});
         },
         false, {"home/Downloads/film.mov"}, {"Cleaned 1 item.", "Kept film copy.mov — it would have been the last copy"},
         {}},
        {"KeptCopyReplacedByADanglingLink", threeCopies,
         [](Home& f) {
             // A dangling link in the keeper's place has no content, so again B is the last copy
             // and stays.
             fs::remove(f.home + "/Movies/film.mov");
             makeSymlink(f / "nowhere", f.home + "/Movies/film.mov");
         },
         [](Home& f, const state::AppState&) {
             return ids({f.home + "/Downloads/film.mov", f.home + "/Desktop/film copy.mov"});
         },
         true, {"home/Downloads/film.mov"}, {"Cleaned 1 item.", "Kept film copy.mov — it would have been the last copy"},
         {}},
        {"KeptCopyAndAnotherCopyDeletedOutside", threeCopies,
         [](Home& f) {
             // Only A is left of the set, so choosing it removes nothing and the toast reports no
             // clean.
             fs::remove(f.home + "/Movies/film.mov");
             fs::remove(f.home + "/Desktop/film copy.mov");
         },
         [](Home& f, const state::AppState&) { return ids({f.home + "/Downloads/film.mov"}); }, false, {},
         {"Kept film.mov — it would have been the last copy"}, {"Cleaned"}},
        {"KeptCopyReplacedByAnIdenticalCopyStillCounts", threeCopies,
         [](Home& f) {
             // A new file (another inode) with the same bytes: its content tells.
             const std::string k = f.home + "/Movies/film.mov";
             // A new inode with the same bytes still counts as a copy, so both A and B go.
             fs::copy_file(k, f / "film.tmp");
             fs::rename(f / "film.tmp", k);
         },
         [](Home& f, const state::AppState&) {
             return ids({f.home + "/Downloads/film.mov", f.home + "/Desktop/film copy.mov"});
         },
         false, {"home/Downloads/film.mov", "home/Desktop/film copy.mov"}, {"Cleaned 2 items."}, {"Kept"}},
        {"TrashEmptiedBeforeThisCleansMovesIntoIt",
         [](Home& f) {
             // The Trash item empties old.bin first, then big.bin moves into the emptied Trash.
             trashEntry(f.trash, "old.bin", 11 * MB);
             writeAllocatedFile(f.home + "/big.bin", 2 * MB);
         },
         {}, [](Home& f, const state::AppState&) { return ids({"trash", f.home + "/big.bin"}); }, false,
         {"home/big.bin"}, {"Cleaned 2 items.", "is in the Trash — empty it to get the space back."}, {"failed"},
         [](Home& f, state::AppState&) { EXPECT_FALSE(exists(f.trash + "/files/old.bin")); }},
        {"TrashOfAHomeReachedThroughALinkIsNotWalked",
         [](Home& f) {
             // The home is a link; the Trash is spelled by its real path.
             fs::rename(f.home, f / "realhome");
             // The Trash holds a copy of report.pdf. The Trash itself is not scanned for
             // duplicates, so only the Trash item is cleaned and the duplicate list stays empty.
             makeSymlink(f / "realhome", f.home);
             f.trash = f / "realhome/.local/share/Trash";
             writeUniqueFile(f.home + "/Documents/report.pdf", 21 * MB);
             makeDir(f.trash + "/files");
             fs::copy_file(f.home + "/Documents/report.pdf", f.trash + "/files/report.pdf");
             writeFile(f.trash + "/info/report.pdf.trashinfo", "[Trash Info]\nPath=/x/report.pdf\n");
             writeAllocatedFile(f.trash + "/files/old.bin", 3 * MB);
         },
         {},
         [](Home& f, const state::AppState& app) {
             auto chosen = offeredBelow(app, f.trash);
             chosen.push_back("trash");
             for (const CleanItem& copy : state::itemsOf(app.items(), DiskCategory::duplicates))
                 chosen.push_back(copy.id);
             return chosen;
         },
         true, {}, {"Cleaned 1 item."}, {"failed"},
         [](Home& f, state::AppState& app) {
             EXPECT_TRUE(state::itemsOf(app.items(), DiskCategory::duplicates).empty());
             EXPECT_TRUE(fs::is_empty(f.trash + "/files"));
         }},
        {"ItemOnAnotherFileSystemGoesToItsTrashWhichTheTrashItemEmpties",
         [](Home& f) {
             // On failure no mount is recorded, and the test body skips this row by its name.
             if (!mountScratch(f, f.home + "/mnt"))
                 return;
             writeAllocatedFile(f.home + "/mnt/disk.bin", 2 * MB);
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/mnt/disk.bin"}); }, false,
         {"home/mnt/disk.bin"}, {"Cleaned 1 item.", "is in the Trash — empty it to get the space back."}, {"failed"},
         [](Home& f, state::AppState& app) {
             // The mount's own per-user Trash, whose info record stores the path relative to the
             // mount.
             const std::string top = f.home + "/mnt/.Trash-" + uid;
             EXPECT_NE(readFile(top + "/info/disk.bin.trashinfo").find("\nPath=disk.bin\n"), std::string::npos);
             // The Trash item covers that Trash too, and emptying empties it.
             ASSERT_TRUE(waitFor([&] { return app.allItems().count("trash") > 0; }));
             // The Trash item includes that Trash's 2 MB, and emptying it clears both its files
             // and its info.
             EXPECT_GE(app.allItems().at("trash").size, 2 * MB);
             app.setToast(std::nullopt);
             app.clean({app.allItems().at("trash")}, true);
             ASSERT_TRUE(waitFor([&] { return !app.cleaning() && app.toast(); }));
             EXPECT_EQ(*app.toast(), "Cleaned 1 item.");
             EXPECT_TRUE(fs::is_empty(top + "/files"));
             EXPECT_TRUE(fs::is_empty(top + "/info"));
         }},
        {"CopiesLeftCountOnlyCopiesThatStillExist",
         [](Home& f) {
             // A keeper with three copies. After the fault deletes bb, cleaning k.bin leaves aa
             // and cc, each showing aa as the keeper with 2 copies left.
             writeUniqueFile(f.home + "/k.bin", 21 * MB);
             for (const char* dir : {"aa", "bb", "cc"}) {
                 makeDir(f.home + "/" + dir);
                 fs::copy_file(f.home + "/k.bin", f.home + "/" + dir + "/k.bin");
             }
         },
         [](Home& f) { fs::remove(f.home + "/bb/k.bin"); },
         [](Home& f, const state::AppState&) { return ids({f.home + "/k.bin"}); }, false, {"home/k.bin"},
         {"Cleaned 1 item."}, {"failed"},
         [](Home&, state::AppState& app) {
             const auto& dups = state::itemsOf(app.items(), DiskCategory::duplicates);
             ASSERT_FALSE(dups.empty());
             for (const CleanItem& copy : dups)
                 EXPECT_EQ(copy.whatItIs, "Byte-for-byte identical to ~/aa/k.bin (2 copies left).") << copy.id;
         }},
        {"EmptyingLeavesNothingInTheTrashFolder",
         [](Home& f) {
             // Emptying also removes the expunged folder and the directorysizes file, leaving only
             // the empty files and info folders.
             trashEntry(f.trash, "old.bin", 11 * MB);
             writeFile(f.trash + "/expunged/123/leftover", "x");
             writeFile(f.trash + "/directorysizes", "4096 0 old\n");
         },
         {}, [](Home&, const state::AppState&) { return ids({"trash"}); }, true, {}, {"Cleaned 1 item."}, {"failed"},
         [](Home& f, state::AppState&) {
             std::vector<std::string> left;
             for (const auto& entry : fs::recursive_directory_iterator(f.trash))
                 left.push_back(entry.path().string());
             EXPECT_EQ(left, (std::vector<std::string> {f.trash + "/files", f.trash + "/info"}));
         }},
        {"NameOfNonUtf8BytesStaysVisibleInTheTrash",
         [](Home& f) { writeAllocatedFile(f.home + "/" + std::string(255, '\xff'), 2 * MB); },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/" + std::string(255, '\xff')}); }, false,
         {"home/" + std::string(255, '\xff')}, {"Cleaned 1 item."}, {"failed"},
         [](Home& f, state::AppState&) {
             // The 255-byte name is not valid UTF-8. Its Trash name must not start with a dot,
             // which would hide it, and must have a matching trashinfo.
             for (const auto& entry : fs::directory_iterator(f.trash + "/files")) {
                 const std::string name = entry.path().filename().string();
                 EXPECT_NE(name[0], '.');
                 EXPECT_TRUE(exists(f.trash + "/info/" + name + ".trashinfo"));
             }
         }},
        {"FolderNestedDeeperThanTheDescriptorLimitIsRemovedWhole",
         [](Home& f) {
             writeFile(f.home + "/proj/package.json", "{}");
             writeAllocatedFile(f.home + "/proj/node_modules/dist.js", 52 * MB);
             // 1500 levels made through openat, so no path is ever spelled whole. A file is added
             // every 100 levels, and the body lowers the descriptor limit to 1024 during the
             // clean.
             int fd = ::open((f.home + "/proj/node_modules").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             for (int depth = 0; depth < 1500 && fd >= 0; ++depth) {
                 ::mkdirat(fd, "d", 0755);
                 const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                 if (depth % 100 == 0)
                     ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                 ::close(fd);
                 fd = next;
             }
             ASSERT_GE(fd, 0);
             ::close(fd);
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/node_modules"}); }, true,
         {"home/proj/node_modules"}, {"Cleaned 1 item."}, {"failed"}},
        {"CopyOverwrittenInPlaceIsRefused", keptAndCopy,
         [](Home& f) {
             // Bytes are overwritten at offset 4096, so size and inode are unchanged and only the
             // content differs.
             const int fd = ::open((f.home + "/Downloads/backup.zip").c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "other bytes", 11, 4096), 11);
             ::close(fd);
         },
         [](Home&, const state::AppState& app) { return duplicateIDs(app); }, true, {},
         {"Cleaned 0 items.", "1 failed: backup.zip: changed since the scan; nothing was touched"}, {"Kept"}},
        {"CopyAppendedToIsRefused", keptAndCopy,
         [](Home& f) {
             // Appending grows the copy, which the clean must notice.
             const int fd = ::open((f.home + "/Downloads/backup.zip").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         },
         [](Home&, const state::AppState& app) { return duplicateIDs(app); }, false, {},
         {"Cleaned 0 items.", "1 failed: backup.zip: changed since the scan; nothing was touched"},
         {"is in the Trash"}},
        {"CopyReplacedByANewFileOnTheSameInodeIsRefused", keptAndCopy,
         [](Home& f) { replaceReusingInode(f.home + "/Downloads/backup.zip"); },
         [](Home&, const state::AppState& app) { return duplicateIDs(app); }, true, {},
         {"Cleaned 0 items.", "1 failed: backup.zip: changed since the scan; nothing was touched"}, {}},
        mountInsideAFolderItem("MountInsideAFolderItemDeleteImmediately", true),
        mountInsideAFolderItem("MountInsideAFolderItemMoveToTrash", false),
        {"MountInsideAnEntryOfTheTrashIsNeverEntered",
         [](Home& f) {
             // A trashed folder proj has a bind mount inside it. Emptying removes old.bin but must
             // leave proj, its info record and the mounted files whole.
             trashEntry(f.trash, "old.bin", 11 * MB);
             writeFile(f.trash + "/files/proj/sub/a.txt", "trashed");
             writeFile(f.trash + "/info/proj.trashinfo", "[Trash Info]\nPath=/x/proj\nDeletionDate=2024-01-01T00:00:00\n");
             sharedOutside(f);
         },
         [](Home& f) { bindMount(f, f.outside + "/shared", f.trash + "/files/proj/sub/mnt"); },
         [](Home&, const state::AppState&) { return ids({"trash"}); }, true, {},
         {"Cleaned 1 item.", "1 failed: Trash: proj: holds a mounted file system; nothing was touched"}, {},
         [](Home& f, state::AppState&) {
             EXPECT_FALSE(exists(f.trash + "/files/old.bin"));
             EXPECT_EQ(readFile(f.trash + "/files/proj/sub/a.txt"), "trashed");
             EXPECT_TRUE(exists(f.trash + "/info/proj.trashinfo"));
             EXPECT_EQ(readFile(f.trash + "/files/proj/sub/mnt/notes.txt"), "mounted, not part of any item");
         },
         true},
        {"ItemThatIsItselfAMountPointIsLeftAlone",
         [](Home& f) {
             // The dependency folder is itself a bind mount from outside, present at scan time.
             writeFile(f.home + "/proj/package.json", "{}");
             writeAllocatedFile(f.outside + "/modules/dist.js", 52 * MB);
             bindMount(f, f.outside + "/modules", f.home + "/proj/node_modules");
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/node_modules"}); }, true, {},
         {"Cleaned 0 items.", "1 failed: proj/node_modules: holds a mounted file system; nothing was touched"}, {},
         {}, true},
        {"BindMountOfTheHomesOwnFileSystemGoesToItsOwnTrash",
         [](Home& f) {
             // A bind mount of the root's own file system. The item moves to the mount's per-user
             // Trash, and since outside/bound is the same file, it goes from both paths.
             makeDir(f.outside + "/bound");
             if (!bindMount(f, f.outside + "/bound", f.home + "/bind"))
                 return;
             f.otherFileSystems = true;
             writeAllocatedFile(f.home + "/bind/disk.bin", 2 * MB);
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/bind/disk.bin"}); }, false,
         {"home/bind/disk.bin", "outside/bound/disk.bin"},
         {"Cleaned 1 item.", "is in the Trash — empty it to get the space back."}, {"failed"},
         [](Home& f, state::AppState&) {
             EXPECT_TRUE(exists(f.home + "/bind/.Trash-" + uid + "/info/disk.bin.trashinfo"));
         },
         true},
        {"CleanDuringARescanChecksTheOlderListsRecord", keptAndCopy,
         [](Home& f) {
             // A new download with other bytes in place of the copy.
             writeUniqueFile(f / "download.part", 21 * MB);
             // The rename puts new bytes at the copy's path while the rescan is held, so the clean
             // must check against the older list's identities.
             fs::rename(f / "download.part", f.home + "/Downloads/backup.zip");
         },
         [](Home&, const state::AppState& app) { return duplicateIDs(app); }, true, {},
         {"Cleaned 0 items.", "1 failed: backup.zip: it is no longer the item the scan found; nothing was touched"},
         {}, {}, false, rescanUntilComparing},
        {"CleanDuringARescanWithNothingChangedHoldsNothingBack", keptAndCopy, {},
         [](Home&, const state::AppState& app) { return duplicateIDs(app); }, true, {"home/Downloads/backup.zip"},
         {"Cleaned 1 item."}, {"Kept", "failed"}, {}, false, rescanUntilComparing},
        {"KeptCopyDeletedWhileAnEarlierItemIsRemovedHoldsTheCopyBack",
         [](Home& f) {
             project(f);
             writeUniqueFile(f.home + "/Movies/film.mov", 21 * MB);
             fs::copy_file(f.home + "/Movies/film.mov", f.home + "/Downloads/film.mov");
             // Runs after the node_modules removal, so the keeper disappears mid-clean and the
             // Downloads copy, next in line, becomes the last one and is kept.
             f.afterItem = [&f](const std::string& path) {
                 if (path.ends_with("/node_modules"))
                     fs::remove(f.home + "/Movies/film.mov"); // deleted elsewhere meanwhile
             };
         },
         {},
         [](Home& f, const state::AppState&) {
             return ids({f.home + "/proj/node_modules", f.home + "/Downloads/film.mov"});
         },
         true, {"home/proj/node_modules", "home/Movies/film.mov"},
         {"Cleaned 1 item.", "1 failed: Kept film.mov — it would have been the last copy"}, {}},
        {"KeptCopyChosenAsALargeFileWhileTheThirdCopyIsDeleted",
         [](Home& f) {
             threeCopies(f);
             project(f);
             // The Desktop copy disappears after node_modules goes. The Downloads copy was removed
             // before that, so the keeper, chosen as a large file, is now the last copy and stays
             // offered.
             f.afterItem = [&f](const std::string& path) {
                 if (path.ends_with("/node_modules"))
                     fs::remove(f.home + "/Desktop/film copy.mov"); // deleted elsewhere meanwhile
             };
         },
         {},
         [](Home& f, const state::AppState& app) {
             // The kept copy is offered as a large file, under its own path.
             const std::string kept = f.home + "/Movies/film.mov";
             // Here the keeper is offered as a large file rather than as a copy.
             EXPECT_EQ(app.allItems().at(kept).category, DiskCategory::large);
             return ids({f.home + "/Downloads/film.mov", f.home + "/proj/node_modules", kept});
         },
         true, {"home/Downloads/film.mov", "home/proj/node_modules", "home/Desktop/film copy.mov"},
         {"Cleaned 2 items.", "Kept film.mov — it would have been the last copy"}, {},
         [](Home& f, state::AppState& app) { EXPECT_TRUE(app.allItems().count(f.home + "/Movies/film.mov")); }},
        {"KeptCopyAloneChosenAsALargeFileAfterItsCopiesWent",
         [](Home& f) {
             // After the fault removes the only copy, the keeper chosen as a large file is the
             // last of its content and is kept.
             writeUniqueFile(f.home + "/Movies/film.mov", 21 * MB);
             fs::copy_file(f.home + "/Movies/film.mov", f.home + "/Downloads/film.mov");
         },
         [](Home& f) { fs::remove(f.home + "/Downloads/film.mov"); },
         [](Home& f, const state::AppState&) { return ids({f.home + "/Movies/film.mov"}); }, true, {},
         {"Kept film.mov — it would have been the last copy"}, {"Cleaned"}},
        {"RebuildableFileWrittenToIsCleanedWhileALargeFileWrittenToIsRefused",
         [](Home& f) {
             // A 60 MB file under ~/.cache is rebuildable; ~/Videos/big.bin is a large file.
             writeAllocatedFile(f.home + "/.cache/thumbnails.db", 60 * MB);
             writeAllocatedFile(f.home + "/Videos/big.bin", 2 * MB);
         },
         [](Home& f) {
             // Both are appended to. The rebuildable file is still cleaned, while the large file
             // is refused as changed.
             for (const char* path : {"/.cache/thumbnails.db", "/Videos/big.bin"}) {
                 const int fd = ::open((f.home + path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                 ASSERT_GE(fd, 0);
                 ASSERT_EQ(::write(fd, "more", 4), 4);
                 ::close(fd);
             }
         },
         [](Home& f, const state::AppState&) {
             return ids({f.home + "/.cache/thumbnails.db", f.home + "/Videos/big.bin"});
         },
         true, {"home/.cache/thumbnails.db"},
         {"Cleaned 1 item.", "1 failed: big.bin: changed since the scan; nothing was touched"}, {}},
        {"FolderRemovedInPartIsMeasuredAgain",
         [](Home& f) {
             project(f);
             // The immutable file stops the folder going whole. dist.js is removed, and the folder
             // is remeasured to under 1 MB.
             const std::string stuck = f.home + "/proj/node_modules/.bin/stuck";
             writeFile(stuck, "can't be removed");
             if (!Home::setImmutable(stuck, true))
                 GTEST_SKIP() << "this file system can't make a file immutable";
             f.immutable.push_back(stuck);
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/proj/node_modules"}); }, true,
         {"home/proj/node_modules/dist.js"}, {"Cleaned 0 items.", "1 failed: proj/node_modules: "}, {},
         [](Home& f, state::AppState& app) {
             const auto offered = app.allItems();
             const auto it = offered.find(f.home + "/proj/node_modules");
             ASSERT_NE(it, offered.end());
             EXPECT_LT(it->second.size, 1 * MB);
             EXPECT_LT(app.total(DiskCategory::rebuildable), 1 * MB);
         }},
        {"RemovalCutShortIsFinishedBeforeTheScanAndItsCopyIsNoKeeper",
         [](Home& f) {
             // A run that ended (its pid now names another process) left a
             // dependency folder half deleted, with a copy of a download in it;
             // a run still going left another one.
             const std::string left = endedRunsLeftover(f);
             // A 21 MB download with a copy inside the ended run's leftover. The leftover is
             // removed before the scan, so no duplicate set forms.
             writeUniqueFile(f.home + "/Downloads/photo.raw", 21 * MB);
             fs::create_directories(left + "/lib");
             fs::copy_file(f.home + "/Downloads/photo.raw", left + "/lib/photo.raw");
             writeAllocatedFile(left + "/lib/rest.bin", 3 * MB);
             // This run's own name with index 99 stands for a run still going, whose folder must
             // stay.
             const std::string live = f.home + "/proj/" + platform::removalName(platform::thisRemovalRun(), 99);
             writeAllocatedFile(live + "/still.bin", 2 * MB);
             // Nor is a cache entry offered under its private name.
             writeAllocatedFile(f.home + "/.cache/" + platform::removalName(platform::thisRemovalRun(), 98), 60 * MB);
             // With a package.json, the dependency folder name would be offered if any were left.
             writeFile(f.home + "/proj/package.json", "{}");
             writeAllocatedFile(f.home + "/big.bin", 2 * MB);
             // Noted in the settings before start, so the model finishes the ended run's removal
             // before its scan.
             f.cutShort = {f.home + "/proj/node_modules"};
         },
         {},
         [](Home& f, const state::AppState& app) {
             // No removal-named path may be offered, neither the live run's folder nor the cache
             // entry.
             EXPECT_TRUE(state::itemsOf(app.items(), DiskCategory::duplicates).empty());
             for (const auto& [id, item] : app.allItems())
                 EXPECT_FALSE(platform::liesUnderRemovalName(id)) << id << " is offered";
             return ids({f.home + "/big.bin"});
         },
         true, {"home/big.bin"},
         {"Cleaned 1 item.", "Finished 1 removal an earlier clean left unfinished ("}, {"failed"},
         [](Home& f, state::AppState&) {
             EXPECT_FALSE(exists(endedRunsLeftover(f))); // finished before the scan walked
             // The run still going keeps its own; the folder stays noted for later.
             EXPECT_EQ(state::unfinishedRemovalFolders(*f.h.settings()), std::vector<std::string> {f.home + "/proj"});
         }},
        {"LinkedHomeWithoutItsDataFolderMovesToTheTrash",
         [](Home& f) {
             // The home folder is a link to the real one, which has no ~/.local yet.
             fs::rename(f.home, f / "realhome");
             // The home becomes a link to realhome without .local, so the clean has to create the
             // Trash path, which mayAppear allows.
             makeSymlink(f / "realhome", f.home);
             fs::remove_all(f / "realhome/.local");
             writeAllocatedFile(f.home + "/big1.bin", 2 * MB);
             f.mayAppear = {"realhome/.local", "realhome/.local/share"};
         },
         {}, [](Home& f, const state::AppState&) { return ids({f.home + "/big1.bin"}); }, false,
         {"realhome/big1.bin"}, {"Cleaned 1 item.", "is in the Trash — empty it to get the space back."}, {"failed"},
         [](Home& f, state::AppState&) {
             // Skipped where the trash-list command is absent.
             if (::system("command -v trash-list >/dev/null 2>&1") != 0)
                 GTEST_SKIP() << "trash-list (trash-cli) is not installed";
             // XDG_DATA_HOME is unset and HOME is the linked path, so the command finds the same
             // Trash and must list the item under the home's link spelling.
             const std::string command = "env -u XDG_DATA_HOME HOME='" + f.home + "' trash-list 2>&1";
             std::string listed;
             if (FILE* out = ::popen(command.c_str(), "r")) {
                 char buffer[4096];
                 for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
                     listed.append(buffer, n);
                 ::pclose(out);
             }
             EXPECT_NE(listed.find(" " + f.home + "/big1.bin\n"), std::string::npos) << listed;
         }},
    };
    return table;
}

// Parameterised by the row's index in rows().
class CleanFaults : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(CleanFaults, RemovesExactlyWhatWasChosenAndSaysSo)
{
    // Each run builds its own Home, so rows share no files, mounts or settings.
    const Row& row = rows()[GetParam()];
    Home f;
    // Shared layout: Downloads, the home Trash, and an outside folder with precious.txt, which no
    // row may touch.
    makeDir(f.home + "/Downloads");
    makeDir(f.trash);
    makeDir(f.outside);
    writeFile(f.outside + "/precious.txt", "outside the home");
    row.build(f);
    // A row's build can fail an assertion or skip, and the test stops there.
    if (HasFatalFailure() || IsSkipped())
        return;
    // These rows need mountScratch to have succeeded.
    if (std::string(row.name).find("AnotherFileSystem") != std::string::npos && f.mounts.empty())
        GTEST_SKIP() << "can't mount a second file system here";

    auto deps = f.h.dependencies();
    deps.home = f.home;
    deps.trashFolder = f.trash;
    // Only Trash folders of mounts below the fixture are visible, so Trash folders on the host's
    // other mounts stay out of reach.
    if (f.otherFileSystems) {
        // This user's Trash folders of the mounts below the fixture only.
        deps.otherTrashFolders = [root = f.root, trash = f.trash] {
            std::vector<std::string> mine;
            for (const std::string& folder : platform::otherTrashFolders(trash))
                if (folder.starts_with(root + "/"))
                    mine.push_back(folder);
            return mine;
        };
    }
    // The real scan, which a row can hold after one of its lists.
    deps.scan = [&f, scan = state::diskScannerRun(f.trash, deps.otherTrashFolders)](
                    const std::string& home, const engine::DiskScanner::Options& options,
                    engine::DiskScanner::Progress progress, engine::DiskScanner::Publish publish,
                    engine::DiskScanner::IsCancelled isCancelled) {
        // The real scanner's publish is wrapped: after the row's chosen category it polls every 2
        // ms while holding is set and the scan is not cancelled.
        engine::DiskScanner::Publish held = [&f, publish, isCancelled](DiskCategory category, std::vector<CleanItem> items,
                                                                      platform::FileIdentities identities) {
            publish(category, std::move(items), std::move(identities));
            while (f.holdScanAfter == category && f.holding.load() && !isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        scan(home, options, std::move(progress), std::move(held), std::move(isCancelled));
    };
    // The real operations, with the row's hook after each item.
    auto ops = state::CleanOperations::system(f.trash, deps.otherTrashFolders);
    // The harness's disk reading, when set, replaces the real one.
    if (deps.readDisk)
        ops.readDisk = deps.readDisk;
    // The real removal and move are wrapped so the row's hook runs after each item, whatever its
    // outcome, and the original result is returned unchanged.
    ops.removeNow = [&f, remove = ops.removeNow](const platform::CleanTarget& target) {
        std::string error = remove(target);
        if (f.afterItem)
            f.afterItem(target.path);
        return error;
    };
    ops.moveToTrash = [&f, move = ops.moveToTrash](const platform::CleanTarget& target) {
        platform::TrashMove moved = move(target);
        if (f.afterItem)
            f.afterItem(target.path);
        return moved;
    };
    deps.cleanOperations = std::move(ops);
    // A 1 MB threshold, so the rows' 2 MB files are offered as large.
    f.h.settings()->setValue(state::Settings::largeFileMinMBKey, 1);
    if (!f.cutShort.empty()) {
        auto settings = f.h.settings();
        state::noteRemovalFolders(*settings, f.cutShort);
    }
    auto& app = f.h.start(std::move(deps));
    app.scan();
    // Up to 60 s for the real scan of the fixture.
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }, 60000));

    // Duplicate groupIDs are compared below with the manifests' content hashes.
    std::set<std::string> digests; // of every duplicate set found
    for (const CleanItem& copy : state::itemsOf(app.items(), DiskCategory::duplicates))
        if (copy.groupID)
            digests.insert(*copy.groupID);
    // Chosen from the scan's lists before the fault, so the items hold what the scan measured.
    const std::vector<std::string> chosenIDs = row.choose(f, app);
    if (row.fault)
        row.fault(f);
    if (HasFatalFailure() || IsSkipped())
        return;
    if (row.needsMount && f.mounts.empty())
        GTEST_SKIP() << "can't mount here";
    if (row.beforeClean)
        row.beforeClean(f, app);
    if (HasFatalFailure())
        return;
    // Taken after the fault and any held rescan, so only the clean's changes show.
    const Manifest before = manifestOf(f.root, f.trash);

    std::vector<CleanItem> chosen;
    const auto offered = app.allItems();
    for (const std::string& id : chosenIDs) {
        const auto it = offered.find(id);
        // Every chosen id must still be offered.
        ASSERT_NE(it, offered.end()) << id << " was not offered";
        chosen.push_back(it->second);
    }
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    // Lowered to at most 1024 for the clean only; the old limit is restored before any assertion
    // can end the test.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024); // the common limit
    ::setrlimit(RLIMIT_NOFILE, &limit);
    app.clean(chosen, row.permanently);
    const bool done = waitFor([&] { return !app.cleaning() && app.toast(); }, 60000);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(done);
    const std::string toast = *app.toast();
    // A held rescan is released here and must then finish.
    if (f.holding.exchange(false)) {
        ASSERT_TRUE(waitFor([&] { return !app.scanning(); }, 60000)); // the held rescan ends
    }
    const Manifest after = manifestOf(f.root, f.trash);

    // Exactly the chosen entries went; everything else is as it was, byte for byte.
    std::vector<std::string> gone;
    // Each gone path dooms itself and everything below it.
    for (const std::string& relative : row.gone)
        gone.push_back(f / relative);
    const state::DoomedPaths doomed(gone);
    for (const auto& [path, entry] : before) {
        const auto it = after.find(path);
        if (doomed.dooms(path)) {
            EXPECT_EQ(it, after.end()) << path << " should have gone";
            continue;
        }
        ASSERT_NE(it, after.end()) << path << " went without being chosen";
        EXPECT_EQ(it->second, entry) << path << " changed";
    }
    // Only paths in mayAppear may appear after the clean.
    std::vector<std::string> made;
    for (const std::string& relative : f.mayAppear)
        made.push_back(f / relative);
    for (const auto& [path, entry] : after)
        EXPECT_TRUE(before.count(path) || std::find(made.begin(), made.end(), path) != made.end()) << path << " appeared";
    // What went to the Trash lies there.
    if (!row.permanently) {
        // Each path moved to the Trash must be found by device and inode in some Trash files
        // folder.
        const auto trashed = trashedIdentities(f.root, f.trash);
        for (const std::string& path : gone) {
            const Entry& entry = before.at(path);
            EXPECT_TRUE(trashed.count({platform::deviceNumber(entry.device), entry.inode})) << path << " isn't in a Trash";
        }
    }
    // One copy of every duplicate content that was there before the clean is left.
    std::set<std::string> contentsBefore, contentsAfter;
    // Both manifests exclude the Trash folders, so a copy moved to the Trash does not count as
    // surviving.
    for (const auto& [path, entry] : before)
        contentsBefore.insert(entry.content);
    for (const auto& [path, entry] : after)
        contentsAfter.insert(entry.content);
    for (const std::string& digest : digests)
        if (contentsBefore.count(digest)) {
            EXPECT_TRUE(contentsAfter.count(digest)) << "the last copy of " << digest << " went";
        }
    // The summary tells the truth.
    for (const std::string& text : row.toastHas)
        EXPECT_NE(toast.find(text), std::string::npos) << toast;
    // The toast must hold every toastHas text and none of the toastLacks texts.
    for (const std::string& text : row.toastLacks)
        EXPECT_EQ(toast.find(text), std::string::npos) << toast;
    if (row.check)
        row.check(f, app);
}

// One test per row, named after the row.
INSTANTIATE_TEST_SUITE_P(Table, CleanFaults, testing::Range(size_t(0), rows().size()),
                         [](const testing::TestParamInfo<size_t>& c) { return std::string(rows()[c.param].name); });
