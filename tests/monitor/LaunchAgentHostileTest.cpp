// Launch agents are files anything running as the user can write: one built
// to crash or exhaust the property-list decoder is passed over, and one with
// a huge argument list is read in one pass.
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "support/Fixture.h"
#include "support/HostilePlists.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tarnwick::monitor;
using namespace tarnwick::test;

TEST(LaunchAgents, HostilePropertyListsArePassedOver)
{
    const std::vector<std::pair<std::string, std::string>> program = {
        {"Label", "com.example.hostile"}, {"Program", "/usr/bin/hostile"}};
    const std::pair<const char*, std::string> cases[] = {
        // 300,000 arrays behind a ' in a tag: libplist would recurse through
        // all of them and crash the program at start.
        {"a quote in a tag hiding 300,000 levels", quotedTagPlist(program, 300'000, "ProgramArguments")},
        // An 8 MiB string referred to 9 times: 72 MiB once decoded.
        {"a shared string", sharedStringPlist(program, "ProgramArguments", 8 << 20, 9)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        writeFile(dir / "agents/hostile.plist", content);
        writeFile(dir / "agents/good.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                                             R"(<key>Label</key><string>com.example.good</string>)"
                                             R"(<key>Program</key><string>/usr/bin/good</string></dict></plist>)");
        // In a child: a decoder that recursed would crash it, not the tests.
        const int status = runInChild([&] {
            const LaunchItems items = ProcessKnowledge::loadLaunchItems({{dir / "agents", "user Launch Agent"}});
            return items.size() == 1 && items.contains("/usr/bin/good") ? 0 : 2;
        }, 60);
        EXPECT_EQ(status, 0);
    }
}

TEST(LaunchAgents, HugeArgumentListsAreReadInOnePass)
{
    BinaryPlistWriter writer;
    const size_t top = writer.reserve();
    std::vector<size_t> arguments;
    for (int i = 0; i < 80'000; ++i)
        arguments.push_back(writer.ascii("/usr/bin/many" + std::string(i ? "-" + std::to_string(i) : "")));
    const size_t list = writer.array(arguments);
    writer.setDict(top, {{writer.ascii("Label"), writer.ascii("com.example.many")},
                         {writer.ascii("ProgramArguments"), list}});
    TempDir dir;
    writeFile(dir / "agents/many.plist", writer.bytes());
    const auto start = std::chrono::steady_clock::now();
    const LaunchItems items = ProcessKnowledge::loadLaunchItems({{dir / "agents", "user Launch Agent"}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at("/usr/bin/many").label, "com.example.many");
    EXPECT_LT(seconds, 5.0) << "read element by element from the front";
}
