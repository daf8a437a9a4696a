// Runs a sync of the database named by its argument and, once inside the transaction of the first
// segment it applies, says "applying" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "journal/store.h"
#include "journal/sync.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto store = tavrick::journal::Store::Open(argv[1]);
    if (!store) return 1;
    tavrick::journal::Sync sync(**store);
    auto r = sync.Run([](const char* stage, int64_t, int64_t) {
        if (std::strcmp(stage, "apply") != 0) return;
        std::fputs("applying\n", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    return r ? 0 : 1;
}
