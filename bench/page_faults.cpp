// Times what fresh memory costs: page_faults [MIB] (default 64).
// Built with -DDROMBIX_BENCH=ON; Linux only.
// Maps MIB MiB of anonymous memory twice and touches one byte of every
// 4 KiB page: once with small pages (a fault and a zeroing each), once
// asked for huge pages (MADV_HUGEPAGE; a fault and a zeroing per 2 MiB
// where the system gives them). Prints the time per small page, per
// 2 MiB on huge pages, and their ratio: how many small pages one huge page
// costs. Each figure is the median of 9 rounds.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kSmall = std::size_t{4} << 10;
constexpr std::size_t kHuge = std::size_t{2} << 20;

// Seconds to map `bytes`, touch every small page and unmap it.
double touch(std::size_t bytes, bool huge) {
    const std::size_t mapped = bytes + (huge ? kHuge : 0);
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    auto* p = static_cast<unsigned char*>(m);
    if (huge) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        p += (kHuge - at % kHuge) % kHuge;
#ifdef MADV_HUGEPAGE
        (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    } else {
#ifdef MADV_NOHUGEPAGE
        (void)::madvise(p, bytes, MADV_NOHUGEPAGE);
#endif
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes; i += kSmall) p[i] = 1;
    const auto t1 = std::chrono::steady_clock::now();
    ::munmap(m, mapped);
    return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t bytes = std::max<std::size_t>(mib, 2) << 20;
    std::vector<double> small, huge;
    for (int r = 0; r < 9; ++r) {
        small.push_back(touch(bytes, false));
        huge.push_back(touch(bytes, true));
    }
    const double persmall = median(small) / static_cast<double>(bytes / kSmall);
    const double perhuge = median(huge) / static_cast<double>(bytes / kHuge);
    std::printf("small page: %.2f us\nhuge page (2 MiB): %.1f us\none huge page costs %.0f small ones\n",
                persmall * 1e6, perhuge * 1e6, perhuge / persmall);
    return 0;
}
