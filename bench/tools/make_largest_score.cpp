// Writes the largest score as a score file, for the whole-process benchmarks.
#include <fstream>
#include <iostream>

#include "largest_score.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_largest_score FILE\n";
        return 64;
    }
    const std::string file = zrk::FormatScoreFile(zrk::bench::largest_score());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
