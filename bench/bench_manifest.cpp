// Times the manifest reader as the manifest command runs it on the fetched
// or cached file: read from the file, parse, check and verify. Each round
// reads the file once in one pass and once as the launcher does (a large
// file list in parts on the spare processors), in turns, so both see the
// same machine; the medians are printed side by side with the memory the
// process took meanwhile.
//
//   varnis-bench-manifest MANIFEST.json [ROUNDS]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/heap_arenas.h"
#include "core/ordered_work.h"
#include "manifest/manifest_verifier.h"

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The milliseconds of one verification; negative when it failed.
double time_verification(const std::filesystem::path& path, const varnis::PartedReading& reading) {
    const auto start = std::chrono::steady_clock::now();
    const auto manifest = varnis::parse_and_verify_manifest_file(path, reading);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!manifest) {
        std::fprintf(stderr, "not verified: %s\n", manifest.error().text.c_str());
        return -1;
    }
    return ms;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MANIFEST.json [ROUNDS]\n", argv[0]);
        return 2;
    }
    // As the launcher runs it.
    varnis::limit_heap_count();
    varnis::map_large_blocks_apart();
    const std::filesystem::path path = argv[1];
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const long before = peak_rss_kib();
    std::vector<double> one_pass;
    std::vector<double> parts;
    for (int i = 0; i < rounds; ++i) {
        const double single = time_verification(path, varnis::PartedReading::one_pass());
        const auto counted = varnis::parted_reading_counts().answered;
        const double parted = time_verification(path, {});
        if (single < 0 || parted < 0) {
            return 1;
        }
        if (varnis::parted_reading_counts().answered == counted) {
            std::fprintf(stderr, "the file was not read in parts (too small, a single "
                                 "processor, or not cut)\n");
            return 1;
        }
        one_pass.push_back(single);
        parts.push_back(parted);
    }
    std::error_code size_error;
    const auto bytes = std::filesystem::file_size(path, size_error);
    fmt::print("manifest_bytes {}\nparts_threads {}\nrounds {}\n", size_error ? 0 : bytes,
               varnis::spare_processors() + 1, rounds);
    const double single = median(one_pass);
    const double parted = median(parts);
    fmt::print("one_pass_ms {:.1f}\nparts_ms {:.1f}\nparts_to_one_pass {:.2f}\n", single, parted,
               parted / single);
    fmt::print("verify_peak_added_mib {:.1f}\n",
               static_cast<double>(peak_rss_kib() - before) / 1024.0);
    return 0;
}
