// A program that does one thing wrong on purpose, chosen by its argument ("leak", "undefined"),
// or nothing wrong ("clean"). Under the sanitizers it shows that a faulty child process run by
// the end-to-end tests fails them.
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (std::strcmp(argv[1], "leak") == 0) {
        // The only pointer to the block is lost when main returns.
        static char* volatile lost;
        lost = new char[4096];
        lost[0] = 1;
        lost = nullptr;
        return 0;
    }
    if (std::strcmp(argv[1], "undefined") == 0) {
        volatile int largest = INT_MAX;
        int overflowed = largest + 1;
        std::printf("%d\n", overflowed);
        return 0;
    }
    return std::strcmp(argv[1], "clean") == 0 ? 0 : 2;
}
