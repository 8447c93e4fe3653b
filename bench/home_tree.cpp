// Makes a reproducible home folder for the scan benchmark and the comparison
// with other tools: nested project folders full of small files, artifact
// folders with their markers (some above the 50 MB minimum), version-control
// folders, packages, known locations, installers and archives, large files
// (allocated, and sparse ones that allocate nothing), hard and symbolic links,
// and sets of true duplicates whose content is unique to each set, some of
// whose copies occupy other blocks (an attribute block, holes).
//
//   home_tree DIR [--files N] [--seed S] [--small-bytes B] [--no-big]
//
// --files       small files in total (default 200000)
// --small-bytes largest small-file length (default 2000; 0 makes empty files)
// --no-big      leave out every file of 1 MB or more (memory runs on huge trees)
// DIR must not exist yet. The same arguments always make the same tree.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::mt19937_64 rng;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "home_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void mkdirs(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                fail("mkdir " + part);
        }
    }
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

int create(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        mkdirs(parentOf(path));
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        fail("create " + path);
    return fd;
}

void writeAll(int fd, const char* data, size_t n, const std::string& path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail("write " + path);
        data += w;
        n -= size_t(w);
    }
}

// A small file whose first bytes name it, so no two are alike.
void smallFile(const std::string& path, size_t maxBytes)
{
    const int fd = create(path);
    if (maxBytes > 0) {
        std::string body = path;
        body.resize(std::max<size_t>(body.size(), size_t(rng() % maxBytes)), 'x');
        writeAll(fd, body.data(), body.size(), path);
    }
    ::close(fd);
}

// A file of `bytes` really allocated bytes whose first block is unique.
void allocatedFile(const std::string& path, int64_t bytes)
{
    const int fd = create(path);
    if (int err = ::posix_fallocate(fd, 0, bytes); err != 0) {
        errno = err;
        fail("fallocate " + path);
    }
    std::string head(4096, '\0');
    for (size_t i = 0; i < head.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(head.data() + i, &v, 8);
    }
    writeAll(fd, head.data(), head.size(), path);
    ::close(fd);
}

void sparseFile(const std::string& path, int64_t bytes)
{
    const int fd = create(path);
    if (::ftruncate(fd, bytes) != 0)
        fail("truncate " + path);
    ::close(fd);
}

// A file of `bytes` bytes of content drawn from `seed`: equal seeds and sizes
// give identical files. `twist` changes one byte at that offset (0: none).
void contentFile(const std::string& path, int64_t bytes, uint64_t seed, int64_t twist = -1)
{
    std::mt19937_64 content(seed);
    const int fd = create(path);
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    for (int64_t done = 0; done < bytes;) {
        for (auto& v : block)
            v = content();
        const int64_t n = std::min<int64_t>(bytes - done, int64_t(block.size() * 8));
        char* data = reinterpret_cast<char*>(block.data());
        if (twist >= done && twist < done + n)
            data[twist - done] ^= 0x5a;
        writeAll(fd, data, size_t(n), path);
        done += n;
    }
    ::close(fd);
}

// `bytes` bytes of seeded data with a run of zeros in the middle third:
// written out (dense), or left as a hole (sparse). Both have one content.
void holeyFile(const std::string& path, int64_t bytes, uint64_t seed, bool sparse)
{
    std::mt19937_64 content(seed);
    const int fd = create(path);
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    const int64_t zerosFrom = bytes / 3, zerosTo = 2 * bytes / 3;
    for (int64_t done = 0; done < bytes;) {
        for (auto& v : block)
            v = content();
        const int64_t n = std::min<int64_t>(bytes - done, int64_t(block.size() * 8));
        char* data = reinterpret_cast<char*>(block.data());
        for (int64_t i = 0; i < n; ++i)
            if (done + i >= zerosFrom && done + i < zerosTo)
                data[i] = 0;
        const bool allZero = done >= zerosFrom && done + n <= zerosTo;
        if (sparse && allZero) {
            if (::lseek(fd, n, SEEK_CUR) < 0)
                fail("seek " + path);
        } else {
            writeAll(fd, data, size_t(n), path);
        }
        done += n;
    }
    if (::ftruncate(fd, bytes) != 0)
        fail("truncate " + path);
    ::close(fd);
}

void link(const std::string& existing, const std::string& path)
{
    mkdirs(parentOf(path));
    if (::link(existing.c_str(), path.c_str()) != 0)
        fail("link " + path);
}

void symlinkTo(const std::string& target, const std::string& path)
{
    mkdirs(parentOf(path));
    if (::symlink(target.c_str(), path.c_str()) != 0)
        fail("symlink " + path);
}

constexpr int64_t MB = 1'000'000;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: home_tree DIR [--files N] [--seed S] [--small-bytes B] [--no-big]\n");
        return 2;
    }
    const std::string home = argv[1];
    long files = 200'000;
    unsigned long seed = 1;
    size_t smallBytes = 2000;
    bool big = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc)
            files = std::atol(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--small-bytes" && i + 1 < argc)
            smallBytes = size_t(std::atol(argv[++i]));
        else if (arg == "--no-big")
            big = false;
        else {
            std::fprintf(stderr, "home_tree: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (::access(home.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "home_tree: %s exists already\n", home.c_str());
        return 2;
    }
    rng.seed(seed);
    mkdirs(home);

    long made = 0;
    const auto small = [&](const std::string& path) {
        smallFile(path, smallBytes);
        ++made;
    };
    const char* words[] = {"src", "lib", "core", "util", "api", "ui", "test", "docs", "assets", "model"};

    // Projects: nested sources, their artifact folders and version control.
    const long projects = std::max(4L, files / 1000);
    const long perProject = files * 80 / 100 / projects;
    for (long p = 0; p < projects; ++p) {
        const std::string project = home + "/Projects/group" + std::to_string(p % 17) + "/project-" + std::to_string(p);
        mkdirs(project);
        const int kind = int(p % 5); // 0 node, 1 cargo, 2 cmake, 3 gradle, 4 plain
        const char* markers[] = {"package.json", "Cargo.toml", "CMakeLists.txt", "build.gradle", "README"};
        const char* artifacts[] = {"node_modules", "target", "build", "build", "node_modules"};
        small(project + "/" + markers[kind]);
        const std::string artifact = project + "/" + artifacts[kind];
        // Half of the files in the sources, a third in the artifact folder, the
        // rest in .git; about twelve files to a folder, nested up to five deep.
        const long folders = std::max(2L, perProject / 12);
        std::vector<std::string> sources, packages;
        for (long d = 0; d < folders; ++d) {
            std::string dir = project;
            for (int depth = 1 + int(rng() % 4); depth > 0; --depth)
                dir += "/" + std::string(words[rng() % 10]) + std::to_string(rng() % 2);
            sources.push_back(dir);
            packages.push_back(artifact + "/pkg" + std::to_string(d / 3) + "/" + words[rng() % 10]);
        }
        for (long f = 0; f < perProject; ++f) {
            std::string dir;
            const long slot = f % 6;
            if (slot < 3)
                dir = sources[rng() % sources.size()];
            else if (slot < 5)
                dir = packages[rng() % packages.size()];
            else
                dir = project + "/.git/objects/" + std::to_string(rng() % 16);
            small(dir + "/f" + std::to_string(f) + (rng() % 2 ? ".js" : ".rs"));
        }
        // Some artifact folders pass the 50 MB minimum.
        if (big && p % 7 == 0)
            allocatedFile(artifact + "/blob.bin", (45 + int64_t(p % 30)) * MB);
    }

    // Documents, photos, packages and odd names.
    const long rest = files - made - files * 5 / 100;
    for (long f = 0; f < rest; ++f) {
        const std::string dir = home + "/Documents/" + words[f % 10] + "/" + std::to_string(f % 97);
        small(dir + "/note " + std::to_string(f) + ".txt");
    }
    for (int a = 0; a < 20; ++a)
        small(home + "/Applications/Tool" + std::to_string(a) + ".app/Contents/MacOS/Tool");
    small(home + "/Documents/odd \xff\xfe name\nwith newline.txt");

    // Known locations and the Library: measured by the first phase, never walked.
    const long known = std::max(0L, files - made);
    const char* locations[] = {"Library/Caches/com.example.app", ".cache/pip", ".npm/_cacache/content", "Library/Logs"};
    for (long f = 0; f < known; ++f)
        small(home + "/" + locations[f % 4] + "/" + std::to_string(f % 50) + "/c" + std::to_string(f));

    if (big) {
        // Installers and archives, some with their extracted folder beside.
        const char* installers[] = {"Tool-1.2.dmg", "Setup.pkg", "photos.zip", "backup.tar.gz", "Xcode_16.xip",
                                    "ubuntu.iso", "app.apk", "data.7z"};
        for (int i = 0; i < 24; ++i) {
            const std::string name = std::to_string(i) + "-" + installers[i % 8];
            allocatedFile(home + "/Downloads/" + name, (20 + int64_t(rng() % 80)) * MB);
        }
        mkdirs(home + "/Downloads/2-photos");
        // Large files: allocated ones are found, sparse ones allocate nothing.
        allocatedFile(home + "/Movies/talk.mov", 420 * MB);
        allocatedFile(home + "/VMs/disk.vmdk", 610 * MB);
        allocatedFile(home + "/Models/weights.gguf", 250 * MB);
        for (int s = 0; s < 6; ++s)
            sparseFile(home + "/VMs/sparse" + std::to_string(s) + ".img", int64_t(1 + s) * 1'000 * MB);
        link(home + "/Movies/talk.mov", home + "/Desktop/talk again.mov");
        // Duplicate sets: 2 to 4 copies each, content unique to the set; two
        // sets share a size; one pair agrees in its first and last MiB only.
        for (int set = 0; set < 12; ++set) {
            const int k = set == 11 ? 5 : set; // set 11 has set 5's size
            const int64_t size = (21 + k * 2) * MB + k;
            const int copies = 2 + set % 3;
            for (int c = 0; c < copies; ++c) {
                const char* places[] = {"/Projects/media/", "/Downloads/", "/Desktop/", "/Documents/old/"};
                const std::string name = "set" + std::to_string(set) + (c == 0 ? "" : " copy") + ".mov";
                contentFile(home + places[c % 4] + name, size, 1000 + uint64_t(set));
            }
        }
        // Identical copies that occupy different blocks: one carries a large
        // extended attribute (an attribute block of its own), one is sparse
        // where the original holds zeros.
        contentFile(home + "/Projects/media/attr.bin", 27 * MB, 500);
        contentFile(home + "/Downloads/attr.bin", 27 * MB, 500);
        const std::string origin = "https://example.org/" + std::string(3000, 'a');
        ::setxattr((home + "/Downloads/attr.bin").c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0);
        holeyFile(home + "/Projects/media/holes.img", 33 * MB, 600, false);
        holeyFile(home + "/Documents/old/holes.img", 33 * MB, 600, true);
        contentFile(home + "/Projects/media/middle-a.bin", 30 * MB, 77);
        contentFile(home + "/Documents/old/middle-b.bin", 30 * MB, 77, 15 * MB);
        link(home + "/Projects/media/set0.mov", home + "/Documents/old/set0 hardlink.mov");
        // A big unique file in a skipped folder, never a candidate.
        allocatedFile(home + "/Library/Application Support/big.db", 80 * MB);
    }
    symlinkTo(home + "/Projects", home + "/Documents/projects-link");
    symlinkTo("/", home + "/root-link");

    std::printf("%s: %ld small files\n", home.c_str(), made);
    return 0;
}
