// Runs a command with transparent huge pages turned off for it, as on a
// system where they are unavailable:
//   no_thp COMMAND ARGS...
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: no_thp COMMAND ARGS...\n");
        return 2;
    }
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("no_thp: prctl(PR_SET_THP_DISABLE)");
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror("no_thp: exec");
    return 127;
}
