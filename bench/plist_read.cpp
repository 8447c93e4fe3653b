// Prints the largest dictionaries the property-list check lets through and
// what libplist takes to read them: XML with every key different, XML with
// each key given twice, and binary. "About a second" is the aim for the
// worst one accepted; a list just over the bound is refused in a fraction of
// that. Also what the check itself costs on a 16 MiB XML dictionary.
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/PlistShape.h"

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

double secondsOf(const std::function<void()>& work, int rounds)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        best = round == 0 ? took : std::min(best, took);
    }
    return best;
}

// An XML dictionary of `entries` keys, each of the first `distinct` given in turn.
std::string xmlDictionary(size_t entries, size_t distinct)
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
    for (size_t i = 0; i < entries; ++i)
        out += "<key>com.example.key." + std::to_string(i % distinct) + "</key><true/>";
    return out + "</dict></plist>";
}

// The binary form of a dictionary of `entries` different keys, all of one value.
std::string binaryDictionary(size_t entries)
{
    // Written by hand (libplist builds a dictionary key by key, slowly):
    // object 0 the dictionary, then the keys, then the value.
    const auto bigEndian = [](std::string& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(char((value >> (8 * i)) & 0xff));
    };
    std::string objects;
    std::vector<uint64_t> offsets{8};
    objects.push_back(char(0xDF));
    objects.push_back(char(0x12));
    bigEndian(objects, entries, 4);
    for (size_t i = 0; i < entries; ++i)
        bigEndian(objects, 1 + i, 4);
    for (size_t i = 0; i < entries; ++i)
        bigEndian(objects, 1 + entries, 4);
    const auto ascii = [&](const std::string& text) {
        offsets.push_back(8 + objects.size());
        objects.push_back(char(0x5F));
        objects.push_back(char(0x10));
        objects.push_back(char(text.size()));
        objects += text;
    };
    for (size_t i = 0; i < entries; ++i)
        ascii("com.example.key." + std::to_string(i));
    ascii("v");
    std::string out = "bplist00" + objects;
    const uint64_t table = out.size();
    for (const uint64_t offset : offsets)
        bigEndian(out, offset, 4);
    out += std::string(6, '\0') + char(4) + char(4);
    bigEndian(out, offsets.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

// The largest n in [1, high) whose list `make(n)` the check accepts.
size_t largestAccepted(size_t high, const std::function<std::string(size_t)>& make)
{
    size_t low = 1;
    while (high - low > std::max<size_t>(high / 200, 1)) {
        const size_t middle = low + (high - low) / 2;
        if (platform::plistShapeIsSafe(make(middle)))
            low = middle;
        else
            high = middle;
    }
    return low;
}

void report(const char* what, size_t high, const std::function<std::string(size_t)>& make)
{
    const size_t accepted = largestAccepted(high, make);
    const std::string data = make(accepted);
    const std::string over = make(accepted + accepted / 50 + 1);
    const double read = secondsOf([&] {
        if (!platform::Plist::fromData(data))
            std::abort();
    }, 3);
    const double refused = secondsOf([&] {
        if (platform::Plist::fromData(over))
            std::abort();
    }, 3);
    std::printf("  %-34s largest accepted %8zu entries (%5.1f MB): read in %6.3f s; 2%% more refused in %6.3f s\n",
                what, accepted, double(data.size()) / 1e6, read, refused);
}

} // namespace

int main()
{
    std::printf("property lists: the largest dictionaries accepted and their read time (fastest of 3)\n");
    report("XML, every key different", 1'000'000, [](size_t n) { return xmlDictionary(n, n); });
    report("XML, every key given twice", 200'000, [](size_t n) { return xmlDictionary(n, std::max<size_t>(n / 2, 1)); });
    report("XML, 1,000 keys given in turn", 1'000'000, [](size_t n) { return xmlDictionary(n, 1'000); });
    report("binary, every key different", 2'000'000, binaryDictionary);
    const std::string big = xmlDictionary(420'000, 420'000);
    const double check = secondsOf([&] {
        if (platform::plistShapeIsSafe(big))
            std::abort();
    }, 3);
    std::printf("  the check alone on a %.1f MB XML dictionary of 420,000 keys: %.3f s\n", double(big.size()) / 1e6, check);
    return 0;
}
