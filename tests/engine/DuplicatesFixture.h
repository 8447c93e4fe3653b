#pragma once
// Shared helpers of the duplicate-detection tests.
#include "Tarnwick/engine/DiskScanner.h"
#include "support/Fixture.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <cstring>
#include <map>
#include <random>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace tarnwick::test {

// Length in bytes of the file at `path` (a link is not followed); -1 when missing.
inline int64_t lengthOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// `length` bytes that depend only on `seed`.
inline std::string patternBytes(size_t length, uint64_t seed)
{
    std::mt19937_64 random(seed * 0x9e3779b97f4a7c15ULL + 1);
    std::string bytes(length, '\0');
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    for (; i < length; ++i)
        bytes[i] = char(random());
    return bytes;
}

// SHA-256 by Qt's own implementation, as lower-case hex.
inline std::string sha256Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The candidates as the walk files them: by length in bytes, in the given order.
inline std::map<int64_t, std::vector<std::string>> bySizeOf(const std::vector<std::string>& paths)
{
    std::map<int64_t, std::vector<std::string>> bySize;
    for (const auto& path : paths)
        bySize[lengthOf(path)].push_back(path);
    return bySize;
}

// What one comparison did.
struct Comparison {
    std::vector<engine::CleanItem> items;
    std::vector<std::string> progress;
    int polls = 0;
};

// Runs findDuplicates with a scanner of `home`. The flag reads as set from
// the poll numbered `cancelAtPoll` (1-based; 0: never). `onProgress` runs at
// each progress text, before that group's files are read.
template <typename OnProgress>
Comparison compareFiles(const std::string& home, const std::map<int64_t, std::vector<std::string>>& bySize,
                        int cancelAtPoll, OnProgress onProgress)
{
    Comparison result;
    engine::DiskScanner scanner(
        home, {},
        [&](const std::string& text) {
            result.progress.push_back(text);
            onProgress(text);
        },
        {}, [&] { return ++result.polls >= cancelAtPoll && cancelAtPoll > 0; });
    result.items = scanner.findDuplicates(bySize);
    return result;
}

inline Comparison compareFiles(const std::string& home, const std::map<int64_t, std::vector<std::string>>& bySize,
                               int cancelAtPoll = 0)
{
    return compareFiles(home, bySize, cancelAtPoll, [](const std::string&) {});
}

} // namespace tarnwick::test
