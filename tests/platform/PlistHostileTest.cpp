// Property lists built to hurt libplist: nesting hidden from a reader that
// splits the text differently than libplist does, and binary lists whose
// shared values libplist copies once per reference. Each is refused before
// libplist reads it, in memory and as a file; lists are read in one pass.
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/PlistShape.h"
#include "support/Fixture.h"
#include "support/HostilePlists.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

std::string wrap(const std::string& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

std::string repeat(const std::string& text, size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string arrays(size_t n) { return repeat("<array>", n); }
std::string closers(size_t n) { return repeat("</array>", n); }
const std::string leaf = "<string>leaf</string>";

// `levels` arrays in all, the first one's tag holding a quoted ">".
std::string quotedGreaterThan(size_t levels)
{
    return wrap(R"(<array x=">">)" + arrays(levels - 1) + leaf + closers(levels));
}

// `levels` arrays with the closers of `hidden` of them inside `before` … `after`
// right after the first `hidden`; nothing there closes anything for libplist.
std::string closersHiddenIn(const std::string& before, const std::string& after, size_t hidden, size_t levels)
{
    return wrap(arrays(hidden) + before + closers(hidden) + after + arrays(levels - hidden) + leaf + closers(levels));
}

bool anyTop(const PlistNode& top) { return !top.isNull(); }

} // namespace

TEST(PlistShapeXml, CountsNestingAsLibplistBuildsIt)
{
    std::vector<PlistCase> cases;
    cases.push_back({"a ' in a tag, then 300,000 levels", quotedTagPlist({}, 300'000), false});
    cases.push_back({"a ' in a tag, 512 levels with the top dictionary", quotedTagPlist({}, 511), true});
    cases.push_back({"a ' in a tag, 513 levels with the top dictionary", quotedTagPlist({}, 512), false});
    cases.push_back({"a quoted > in a tag, 512 levels", quotedGreaterThan(512), true});
    cases.push_back({"a quoted > in a tag, 513 levels", quotedGreaterThan(513), false});
    cases.push_back({"closers inside a comment", closersHiddenIn("<!-- ", " -->", 300, 600), false});
    cases.push_back({"closers inside CDATA in a string",
                     closersHiddenIn("<string><![CDATA[", "]]></string>", 300, 600), false});
    cases.push_back({"closers inside a quoted run of a processing instruction",
                     closersHiddenIn(R"(<?pi "?>)", R"("?>)", 300, 600), false});
    cases.push_back({"closers inside a quoted run of a DOCTYPE's internal subset",
                     closersHiddenIn(R"(<!DOCTYPE plist [ <!ENTITY e "]>)", R"("> ]>)", 300, 600), false});
    cases.push_back({"a quote in a string's text hides nothing",
                     wrap(arrays(300) + "<string>\"'</string>" + arrays(300) + leaf + closers(600)), false});
    cases.push_back({"a NUL byte in a tag name", wrap(repeat(std::string("<array\0x>", 9), 600) + leaf + closers(600)),
                     false});
    cases.push_back({"an empty top array, then 512 levels", wrap("<array/>" + arrays(512) + leaf + closers(512)), false});
    cases.push_back({"an empty top array, then 511 levels", wrap("<array/>" + arrays(511) + leaf + closers(511)), true});
    cases.push_back({"entities in text make no tags",
                     wrap("<array>" + repeat("<string>&lt;array&gt;&#60;array></string>", 1000) + "</array>"), true});
    cases.push_back({"512 plain levels", wrap(arrays(512) + leaf + closers(512)), true});
    expectDecodedInChild(cases, anyTop);
}

// Depth of the lists libplist built (the top list is 1).
int builtDepth(plist_t node)
{
    int below = 0;
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (plist_t item = nullptr; plist_array_next_item(node, it, &item), item;)
            below = std::max(below, builtDepth(item));
        ::free(it);
        return below + 1;
    }
    if (plist_get_node_type(node) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            ::free(key);
            if (!value)
                break;
            below = std::max(below, builtDepth(value));
        }
        ::free(it);
        return below + 1;
    }
    return 0;
}

// Documents around the limit, every level opened in one of the ways libplist
// reads as a list, with text between the levels that hides tags from a
// reader that splits the text otherwise: the check refuses exactly those
// that libplist builds deeper than the limit.
TEST(PlistShapeXml, AgreesWithLibplistOnGeneratedDocuments)
{
    const std::string openers[] = {"<array>", "<array x='>", R"(<array x=">">)", std::string("<array\0>", 8),
                                   "<array\n>", "<dict>"};
    const std::string noise[] = {"<!-- </array></dict> -->", R"(<?pi "?></array>" ?>)", "<?pi '?>",
                                 R"(<!DOCTYPE p [ "]></array>" ]>)", "<string>'</string>", R"(<string>"</string>)",
                                 "<string><![CDATA[</array>]]></string>", "<string><!-- </array> --></string>",
                                 "<array/>", "<string>&lt;/array&gt;</string>", "<array></array>"};
    std::mt19937 random(20261217);
    for (int round = 0; round < 200; ++round) {
        const int levels = maxPlistLevels - 6 + int(random() % 13);
        std::string doc = R"(<?xml version="1.0"?><plist version="1.0">)";
        std::vector<bool> dicts;
        int key = 0;
        auto keyIfDict = [&] {
            if (!dicts.empty() && dicts.back())
                doc += "<key>k" + std::to_string(key++) + "</key>";
        };
        for (int level = 0; level < levels; ++level) {
            if (level > 0 && random() % 3 == 0) {
                const std::string& text = noise[random() % std::size(noise)];
                if (text.starts_with("<string") || text.starts_with("<array"))
                    keyIfDict(); // a value; comments and declarations take no key
                doc += text;
            }
            keyIfDict();
            const std::string& opener = openers[random() % std::size(openers)];
            doc += opener;
            dicts.push_back(opener == "<dict>");
        }
        for (; !dicts.empty(); dicts.pop_back())
            doc += dicts.back() ? "</dict>" : "</array>";
        doc += "</plist>";

        plist_t built = nullptr;
        plist_from_xml(doc.data(), uint32_t(doc.size()), &built);
        ASSERT_NE(built, nullptr) << doc;
        EXPECT_EQ(builtDepth(built), levels);
        plist_free(built);
        EXPECT_EQ(plistShapeIsSafe(doc), levels <= maxPlistLevels) << levels << " levels";
    }
}

TEST(PlistShapeBinary, SharedValuesCountOncePerReference)
{
    constexpr size_t MiB = 1 << 20;
    // Each array holds the one before twice: 2^20 copies of a 1 KiB string.
    BinaryPlistWriter doubling;
    const size_t top = doubling.reserve();
    size_t below = doubling.array({doubling.ascii(std::string(1024, 'x')), 1});
    doubling.setArray(below, {below - 1, below - 1});
    for (int level = 0; level < 19; ++level)
        below = doubling.array({below, below});
    doubling.setArray(top, {below});

    BinaryPlistWriter wide;
    const size_t wideTop = wide.reserve();
    wide.setArray(wideTop, std::vector<size_t>(20, wide.utf16(MiB)));
    BinaryPlistWriter data;
    const size_t dataTop = data.reserve();
    data.setArray(dataTop, std::vector<size_t>(70, data.data(MiB)));

    const std::vector<PlistCase> cases = {
        {"a 1 MiB string, 10 references", sharedStringPlist({{"UDID", "x"}}, "list", MiB, 10), true},
        {"an 8 MiB string, 9 references", sharedStringPlist({{"UDID", "x"}}, "list", 8 * MiB, 9), false},
        {"a 10 MB string, 100 references", sharedStringList(10'000'000, 100), false},
        {"a 1 KiB string doubled through 20 arrays", doubling.bytes(), false},
        {"1 Mi UTF-16 units, 20 references", wide.bytes(), false},
        {"1 MiB of data, 70 references", data.bytes(), false},
    };
    expectDecodedInChild(cases, anyTop);
}

TEST(PlistShape, HostileListsAreRefusedAsFiles)
{
    TempDir dir;
    const std::pair<const char*, std::string> files[] = {
        {"quoted.plist", quotedTagPlist({{"Label", "x"}}, 300'000)},
        {"shared.plist", sharedStringPlist({{"Label", "x"}}, "list", 8 << 20, 9)},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        writeFile(dir / name, content);
        EXPECT_EQ(runInChild([&] { return Plist::fromFile(dir / name) ? 2 : 0; }, 60), 0);
    }
}

TEST(PlistLists, LongListsAreReadInOnePass)
{
    // As XML and as binary: libplist indexes the arrays it builds from XML,
    // not those it decodes from the binary format, where reading element by
    // element from the front takes minutes.
    constexpr int entries = 80'000;
    std::string xml = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>ProgramArguments</key><array>)";
    for (int i = 0; i < entries; ++i)
        xml += "<string>arg" + std::to_string(i) + "</string>";
    xml += "</array></dict></plist>";
    BinaryPlistWriter binary;
    const size_t top = binary.reserve();
    std::vector<size_t> arguments;
    for (int i = 0; i < entries; ++i)
        arguments.push_back(binary.ascii("arg" + std::to_string(i)));
    const size_t list = binary.array(arguments);
    binary.setDict(top, {{binary.ascii("ProgramArguments"), list}});

    for (const auto& [what, data] : {std::pair{"XML", xml}, std::pair{"binary", binary.bytes()}}) {
        SCOPED_TRACE(what);
        const auto plist = Plist::fromData(data);
        ASSERT_TRUE(plist);
        const auto start = std::chrono::steady_clock::now();
        const auto read = plist->root()["ProgramArguments"].stringList();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), size_t(entries));
        EXPECT_EQ(read->front(), "arg0");
        EXPECT_EQ((*read)[41'234], "arg41234");
        EXPECT_EQ(read->back(), "arg79999");
        EXPECT_LT(seconds, 5.0) << "read element by element from the front";
    }
}

TEST(PlistLists, ListsBeyondTheCapAreRefused)
{
    struct Case {
        size_t entries;
        bool read;
    };
    for (const Case c : {Case{maxPlistListEntries, true}, Case{maxPlistListEntries + 1, false}}) {
        SCOPED_TRACE(c.entries);
        BinaryPlistWriter writer;
        const size_t top = writer.reserve();
        writer.setArray(top, std::vector<size_t>(c.entries, writer.ascii("a")));
        const auto plist = Plist::fromData(writer.bytes());
        ASSERT_TRUE(plist);
        const auto list = plist->root().stringList();
        EXPECT_EQ(list.has_value(), c.read);
        if (list) {
            EXPECT_EQ(list->size(), c.entries);
        }
    }
}

namespace {

// An XML dictionary of `entries` keys, `distinct` of them different (the
// others repeat them, from the first on).
std::string xmlDictionary(size_t entries, size_t distinct)
{
    std::string body = "<dict>";
    for (size_t i = 0; i < entries; ++i)
        body += "<key>k" + std::to_string(i % distinct) + "</key><true/>";
    return wrap(body + "</dict>");
}

// The same dictionary in the binary format (its keys all different).
std::string binaryDictionary(size_t entries)
{
    BinaryPlistWriter writer;
    const size_t top = writer.reserve();
    const size_t value = writer.ascii("v");
    std::vector<std::pair<size_t, size_t>> keysAndValues;
    for (size_t i = 0; i < entries; ++i)
        keysAndValues.emplace_back(writer.ascii("k" + std::to_string(i)), value);
    writer.setDict(top, keysAndValues);
    return writer.bytes();
}

} // namespace

// libplist's XML reader inserts each dictionary key against every key before
// it, and replacing a repeated key walks the whole dictionary twice: a few MiB
// of keys take seconds, a few hundred KiB of repeated keys minutes. Such lists
// are refused before it reads them (in one pass); lists well within what it
// reads in about a second are read.
TEST(PlistShape, DictionariesTooSlowToReadAreRefused)
{
    // A list's items cost no comparisons: a list longer than any dictionary
    // accepted is still read. Under the address sanitizer every node libplist
    // allocates is dearer by far, so the list there is shorter, though still
    // longer than the largest dictionary accepted.
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t longList = 250'000;
#else
    constexpr size_t longList = 1'000'000;
#endif
    const std::vector<PlistCase> cases = {
        {"20,000 different keys", xmlDictionary(20'000, 20'000), true},
        {"20,000 keys, 100 different", xmlDictionary(20'000, 100), true},
        {"400,000 different keys", xmlDictionary(400'000, 400'000), false},
        {"40,000 keys, 20,000 different", xmlDictionary(40'000, 20'000), false},
        {"2,000 keys spelled with an entity", wrap("<dict>" + repeat("<key>k&#49;</key><true/>", 2'000) + "</dict>"),
         true},
        {"100,000 binary keys", binaryDictionary(100'000), true},
        {"a long list", wrap("<array>" + repeat("<true/>", longList) + "</array>"), true},
    };
    expectDecodedInChild(cases, anyTop);
}
