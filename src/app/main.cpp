// The quarvex program. Threads are never joined, so the process ends with
// _exit: no global is destroyed while another thread still uses it.
#include <unistd.h>

#include <cstdio>

#include "app/app.h"

int main(int argc, char** argv) {
    int rc = quarvexMain(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}
