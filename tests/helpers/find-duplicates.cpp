// Compares files for duplicates the way a scan does and exits 0 when the
// items' ids are exactly the expected ones, in order; used to run the
// comparison without root's right to read everything.
//   find-duplicates HOME PATH... -- EXPECTED_ID...
#include "Tarnwick/engine/DiskScanner.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    using tarnwick::engine::DiskScanner;
    std::map<int64_t, std::vector<std::string>> bySize;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        struct stat st {};
        if (::lstat(argv[i], &st) != 0)
            return 2;
        bySize[int64_t(st.st_size)].push_back(argv[i]);
    }
    std::vector<std::string> expected;
    for (++i; i < argc; ++i)
        expected.push_back(argv[i]);
    DiskScanner scanner(argv[1], {}, {}, {});
    std::vector<std::string> ids;
    for (const auto& item : scanner.findDuplicates(bySize))
        ids.push_back(item.id);
    if (ids != expected) {
        for (const auto& id : ids)
            std::fprintf(stderr, "item %s\n", id.c_str());
        return 1;
    }
    return 0;
}
