// make-fixture PATH [ENTRIES] [TODOS]: a realistic database for screenshots and manual runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture_data.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-fixture PATH [ENTRIES] [TODOS]\n");
        return 2;
    }
    tavrick::bench::FixtureSize size;
    if (argc > 2) size.entries = std::atoi(argv[2]);
    if (argc > 3) size.todos = std::atoi(argv[3]);
    if (auto err = tavrick::bench::generateFixture(argv[1], size); !err.empty()) {
        std::fprintf(stderr, "make-fixture: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
