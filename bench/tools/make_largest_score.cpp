// Writes the largest score as a score file, for the whole-process benchmarks.
#include <cstring>
#include <fstream>
#include <iostream>

#include "largest_score.h"

namespace {

constexpr char kUsage[] =
    "usage: make_largest_score FILE\n"
    "Writes the largest score (130 bars of 5 beats, every note list full) to FILE.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    // An option is never taken for the file to write.
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << kUsage;
        return 64;
    }
    const std::string file = zrk::FormatScoreFile(zrk::bench::largest_score());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
