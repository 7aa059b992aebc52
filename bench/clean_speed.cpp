// Times the cleaning pass alone: clean_speed CABINET OUTPUT [RUNS].
// Built with -DDROMBIX_BENCH=ON.
// Prints each run's time and throughput, the median, and the peak memory
// of the process. The cleaned text goes to OUTPUT (/dev/null leaves the
// cost of the file system out).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cleaner/cleaner.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: clean_speed CABINET OUTPUT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<double> secs;
    long long bytes = 0;
    for (int r = 0; r < runs; ++r) {
        drombix::ByteStream in;
        drombix::TextWriter out;
        if (!in.open(argv[1]) || !out.open(argv[2])) {
            std::fprintf(stderr, "cannot open the files\n");
            return 1;
        }
        drombix::LineBuf s;
        const auto t0 = std::chrono::steady_clock::now();
        drombix::cleanfile(in, out, s);
        bytes = in.tell();
        in.close();
        out.close();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        secs.push_back(t);
        std::printf("run %d: %.3f s  %.0f MB/s\n", r + 1, t, static_cast<double>(bytes) / t / 1e6);
    }
    std::sort(secs.begin(), secs.end());
    const double med = secs[secs.size() / 2];
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("median %.3f s  %.0f MB/s  best %.0f MB/s  peak RSS %ld KiB\n", med,
                static_cast<double>(bytes) / med / 1e6, static_cast<double>(bytes) / secs.front() / 1e6, ru.ru_maxrss);
    return 0;
}
