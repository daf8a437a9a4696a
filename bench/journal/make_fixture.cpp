// make-fixture PATH [ENTRIES] [TODOS] [--chinese PERCENT] [--accented PERCENT]: a realistic database for
// screenshots, benchmarks and manual runs; with --chinese, that share of the entries is written in
// Chinese (half simplified, half traditional), with --accented in French and German.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_data.h"

int main(int argc, char** argv) {
    tavrick::bench::FixtureSize size;
    std::vector<const char*> plain;
    for (int i = 1; i < argc; ++i) {
        const bool chinese = std::strcmp(argv[i], "--chinese") == 0;
        if ((chinese || std::strcmp(argv[i], "--accented") == 0) && i + 1 < argc) {
            (chinese ? size.chinesePercent : size.accentedPercent) = std::atoi(argv[++i]);
        } else {
            plain.push_back(argv[i]);
        }
    }
    if (plain.empty() || size.chinesePercent < 0 || size.accentedPercent < 0 ||
        size.chinesePercent + size.accentedPercent > 100) {
        std::fprintf(stderr, "usage: make-fixture PATH [ENTRIES] [TODOS] [--chinese PERCENT] [--accented PERCENT]\n");
        return 2;
    }
    if (plain.size() > 1) size.entries = std::atoi(plain[1]);
    if (plain.size() > 2) size.todos = std::atoi(plain[2]);
    if (auto err = tavrick::bench::generateFixture(plain[0], size); !err.empty()) {
        std::fprintf(stderr, "make-fixture: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
