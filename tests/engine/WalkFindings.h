#pragma once
// What a walk found, as lines that tests compare.
#include "Tarnwick/engine/DiskScanner.h"

#include <string>
#include <vector>

namespace tarnwick::test {

// Every found path, relative to `home`, with what it was found as; candidate
// lengths are shown in units of `unit` bytes followed by `unitName`.
inline std::vector<std::string> findings(const engine::DiskScanner::WalkResult& r, const std::string& home,
                                         int64_t unit = 1, const std::string& unitName = "")
{
    std::vector<std::string> out;
    const auto rel = [&](const std::string& p) { return p.substr(home.size() + 1); };
    for (const auto& i : r.artifacts)
        out.push_back("artifact " + rel(i.id));
    for (const auto& i : r.installerItems)
        out.push_back("installer " + rel(i.id));
    for (const auto& i : r.largeItems)
        out.push_back("large " + rel(i.id));
    for (const auto& [size, paths] : r.bySize)
        for (const auto& p : paths)
            out.push_back("candidate " + std::to_string(size / unit) + unitName + " " + rel(p));
    return out;
}

} // namespace tarnwick::test
