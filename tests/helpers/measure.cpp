// Measures a folder and exits 0 when the size equals the expected one; used to
// run the measurement without root's right to read everything.
#include "Tarnwick/engine/FileInfo.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const long long measured = tarnwick::engine::FileInfo::allocatedSize(argv[1]);
    const long long expected = std::atoll(argv[2]);
    if (measured != expected) {
        std::fprintf(stderr, "measured %lld, expected %lld\n", measured, expected);
        return 1;
    }
    return 0;
}
