#include "DiskScannerKnownFixture.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::test {

int64_t writeAllocatedFile(const std::string& path, int64_t bytes)
{
    // The counter is atomic so concurrent calls never share a seed. Each file's first block
    // differs even when two files have equal sizes.
    static std::atomic<uint64_t> counter{0};
    std::mt19937_64 random(0x5ca1ab1eu + counter.fetch_add(1));
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("open " + path);
    // Fills the 4096-byte block with 512 random 64-bit words; the loop stops where fewer than 8
    // bytes remain.
    std::string block(4096, '\0');
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(block.data() + i, &v, 8);
    }
    // Only this one block is written with data. If the short write fails, no allocation is
    // attempted and the function returns -1.
    const bool written = ::write(fd, block.data(), block.size()) == ssize_t(block.size());
    // posix_fallocate reserves the range [0, bytes) without writing it and returns nonzero where
    // the file system can't.
    const bool allocated = written && ::posix_fallocate(fd, 0, bytes) == 0;
    ::close(fd);
    // Returns what the file system reports rather than `bytes`, because callers add this measured
    // value to their expected folder totals.
    return allocated ? allocatedBytes(path) : -1;
}

std::string plistOfStrings(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    // Keys and values are pasted in without escaping, so they must not contain XML markup
    // characters.
    for (const auto& [key, value] : values)
        xml += "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

void writeScript(const std::string& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    if (::chmod(path.c_str(), 0755) != 0)
        throw std::runtime_error("chmod " + path);
}

void writeFakeXcrun(const std::string& path, const std::string& argsFile, const std::string& output, int status,
                    int sleepSeconds)
{
    // The output goes in a side file named path + ".out" and is printed with cat, so the output
    // text never needs shell quoting.
    const std::string outputFile = path + ".out";
    writeFile(outputFile, output);
    // Each run overwrites argsFile with one argument per line. The paths are single-quoted, so
    // they must not contain a single quote.
    std::string body = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile + "'\n";
    body += "cat '" + outputFile + "'\n";
    // exec replaces the shell with sleep, so the sleeping process is the very process the caller
    // started.
    if (sleepSeconds > 0)
        body += "exec sleep " + std::to_string(sleepSeconds) + "\n";
    body += "exit " + std::to_string(status) + "\n";
    writeScript(path, body);
}

std::string devicePlist(const std::string& udid, const std::string& name, const std::string& runtime)
{
    // UDID always comes first. Name and runtime are left out when empty, so tests can model device
    // plists that lack them.
    std::vector<std::pair<std::string, std::string>> values{{"UDID", udid}};
    if (!name.empty())
        values.emplace_back("name", name);
    if (!runtime.empty())
        values.emplace_back("runtime", runtime);
    return plistOfStrings(values);
}

engine::DiskScanner makeScanner(const std::string& home, const std::string& trash, const std::string& xcrun,
                                ProgressLog* log, const std::map<std::string, int64_t>* sizes)
{
    // Without a log, the scanner gets an empty Progress callback.
    engine::DiskScanner scanner(home, {}, log ? log->callback() : engine::DiskScanner::Progress{}, {});
    scanner.environment.trashFolder = trash;
    scanner.environment.xcrunPath = xcrun;
    scanner.environment.applicationsFolders = {home + "/Applications"};
    // With no map or an empty map, the scanner keeps its own measurement. Otherwise every path
    // missing from the map measures 0.
    if (sizes && !sizes->empty())
        scanner.environment.allocatedSize = [sizes](const std::string& path) {
            const auto it = sizes->find(path);
            return it == sizes->end() ? int64_t{0} : it->second;
        };
    return scanner;
}

std::string describe(const engine::CleanItem& item)
{
    // Only id, name and size are joined, e.g. "trash | Trash | 20000000".
    return item.id + " | " + item.name + " | " + std::to_string(item.size);
}

} // namespace tarnwick::test
