// Walks a home folder and writes what it found as large files, one
// "large <path>" line each; used to walk without root's right to read everything.
// Arguments: home, minimum size (all three thresholds), output file.
#include "Tarnwick/engine/DiskScanner.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using tarnwick::engine::DiskScanner;
    if (argc != 4)
        return 2;
    const long long min = std::atoll(argv[2]);
    DiskScanner scanner(argv[1], DiskScanner::Options{min, min, min}, {}, {});
    scanner.environment.trashFolder = std::string(argv[1]) + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {};
    const auto result = scanner.walkHome();
    FILE* out = std::fopen(argv[3], "w");
    if (!out)
        return 3;
    for (const auto& item : result.largeItems)
        std::fprintf(out, "large %s\n", item.id.c_str());
    return std::fclose(out) == 0 ? 0 : 3;
}
