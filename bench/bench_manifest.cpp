// Times the manifest reader on a signed manifest document: parse, check and
// verify, as the manifest command does after the fetch, and the memory it
// takes meanwhile.
//
//   varnis-bench-manifest MANIFEST.json [ROUNDS]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/heap_arenas.h"
#include "manifest/manifest_verifier.h"

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MANIFEST.json [ROUNDS]\n", argv[0]);
        return 2;
    }
    // As the launcher runs it.
    varnis::share_one_heap_between_threads();
    varnis::map_large_blocks_apart();
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const long before = peak_rss_kib();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto manifest = varnis::parse_and_verify_manifest(text);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (!manifest) {
            std::fprintf(stderr, "not verified: %s\n", manifest.error().text.c_str());
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    fmt::print("verify_ms {:.1f}\nverify_peak_added_mib {:.1f}\n", times[times.size() / 2],
               static_cast<double>(peak_rss_kib() - before) / 1024.0);
    return 0;
}
