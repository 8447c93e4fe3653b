// Prints what reading a launch agent whose ProgramArguments holds 80,000
// strings costs, as the binary property list a Mac writes and as XML: the
// whole load of the agents folder, and the argument list alone. Well under a
// second is the aim (element-by-element reading took 16 to 19 s).
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "Tarnwick/platform/Plist.h"

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int arguments = 80'000;
constexpr int rounds = 7;

// The fastest of `rounds` runs of `work`, in milliseconds: the cost without
// the machine's noise.
template <typename Work>
double fastest(Work&& work)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = round == 0 ? took : std::min(best, took);
    }
    return best;
}

std::string launchAgent(bool binary)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Label", plist_new_string("com.example.many"));
    plist_t list = plist_new_array();
    for (int i = 0; i < arguments; ++i)
        plist_array_append_item(list, plist_new_string(("/usr/local/bin/tool-argument-" + std::to_string(i)).c_str()));
    plist_dict_set_item(root, "ProgramArguments", list);
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &data, &length);
    else
        plist_to_xml(root, &data, &length);
    std::string out(data, length);
    ::free(data);
    plist_free(root);
    return out;
}

} // namespace

int main()
{
    const auto folder = std::filesystem::temp_directory_path() / ("tarnwick-bench-agents-" + std::to_string(::getpid()));
    std::printf("launch agent with %d ProgramArguments (fastest of %d)\n", arguments, rounds);
    for (const bool binary : {true, false}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string content = launchAgent(binary);
        std::ofstream(folder / "com.example.many.plist", std::ios::binary) << content;

        const double load = fastest([&] {
            const auto items = monitor::ProcessKnowledge::loadLaunchItems({{folder.string(), "user Launch Agent"}});
            if (items.size() != 1)
                std::abort();
        });
        const auto plist = platform::Plist::fromData(content);
        const double list = fastest([&] {
            if (plist->root()["ProgramArguments"].stringList()->size() != size_t(arguments))
                std::abort();
        });
        std::printf("  %-6s %5.1f MB: folder load %7.1f ms, argument list alone %6.1f ms\n", binary ? "binary" : "XML",
                    double(content.size()) / 1e6, load, list);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
