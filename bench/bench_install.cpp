// Installs a generated game from a content server with the launcher's own
// synchronisation and times it; optionally then times idle snapshots of the
// result against bare metadata reads of its files, and a repair.
//
//   varnis-bench-install MANIFEST.json BASE_URL INSTALL_DIR THROTTLE_MS [--idle-and-repair]
//
// MANIFEST.json holds the manifest's "version" and "files" (unsigned: the
// signature is the manifest reader's business, not the installer's).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installer/delta_sync.h"
#include "installer/disk_space.h"
#include "installer/progress_snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sample count shared by the snapshot, bare-stat and manifest-copy loops, so their percentiles
// come from equally many timings; the disk-space probe uses its own count of 20.
constexpr int kIdlePolls = 200;

// Reads the whole file and parses it without exceptions: the third argument `false` makes nlohmann
// return a discarded value instead of throwing. Anything that is not a JSON object yields nullopt,
// which main reports as unreadable. Game name, launch path and a default version get fixed values,
// since the bench file carries only "version" and "files".
std::optional<varnis::GameManifest> read_manifest(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    varnis::GameManifest manifest;
    manifest.game = "bench";
    manifest.version = json.value("version", "bench");
    manifest.launch.macos = "Game.app";
    // A missing "files" key iterates an empty array; each entry needs "path", "size", "sha256" and
    // "url".
    for (const auto& file : json.value("files", nlohmann::json::array())) {
        manifest.files.push_back(varnis::ManifestFileEntry{
            file.at("path").get<std::string>(), file.at("size").get<std::uint64_t>(),
            file.at("sha256").get<std::string>(), file.at("url").get<std::string>()});
    }
    return manifest;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts a copy, so the caller's samples stay in order. The index rounds down: with 200 samples,
// 0.99 gives 0.99 × 199 = 197.01, so element 197 of the sorted copy, and 0.5 gives 99.5, so
// element 99.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// p50 and p99 of idle snapshots in milliseconds; false when one is not ready.
bool time_idle_snapshots(const varnis::InstallerState& installer,
                         const std::optional<varnis::GameManifest>& manifest,
                         std::vector<double>& polls) {
    // Times each build_snapshot call in milliseconds and stops at the first snapshot that is not
    // Ready, printing its state; polls keeps the timings gathered up to then.
    for (int i = 0; i < kIdlePolls; ++i) {
        const auto start = Clock::now();
        const auto snapshot = varnis::build_snapshot(installer, manifest);
        polls.push_back(seconds_since(start) * 1000.0);
        if (snapshot.state != varnis::LaunchState::Ready) {
            std::fprintf(stderr, "idle snapshot is %s\n",
                         std::string(varnis::launch_state_text(snapshot.state)).c_str());
            return false;
        }
    }
    return true;
}

// The least an idle look without memory could cost: one stat per file.
std::vector<double> time_bare_stats(const std::filesystem::path& install_dir,
                                    const varnis::GameManifest& manifest) {
    // Paths are joined once before timing, so only the stat calls are measured; stat's result is
    // discarded because only the time of the call matters.
    std::vector<std::string> paths;
    for (const auto& entry : manifest.files) {
        paths.push_back((install_dir / entry.path()).string());
    }
    std::vector<double> rounds;
    for (int i = 0; i < kIdlePolls; ++i) {
        const auto start = Clock::now();
        for (const auto& path : paths) {
            struct stat info {};
            (void)::stat(path.c_str(), &info);
        }
        rounds.push_back(seconds_since(start) * 1000.0);
    }
    return rounds;
}

} // namespace

int main(int argc, char** argv) {
    // Accepts exactly four arguments, or five when the fifth is the flag. Anything else prints
    // usage and exits with 2, the same code as an unreadable manifest, while failed installs and
    // repairs exit with 1.
    if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "--idle-and-repair")) {
        std::fprintf(
            stderr,
            "usage: %s MANIFEST.json BASE_URL INSTALL_DIR THROTTLE_MS [--idle-and-repair]\n",
            argv[0]);
        return 2;
    }
    const auto manifest = read_manifest(argv[1]);
    if (!manifest) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string base = argv[2];
    const std::filesystem::path install_dir = argv[3];
    // strtoull yields 0 for text that is not a number.
    const auto throttle_ms = std::strtoull(argv[4], nullptr, 10);
    // The installer state is shared with run_delta_sync and kept afterwards, because the idle
    // snapshots and the repair read the state the install left.
    auto installer = std::make_shared<varnis::InstallerState>();
    installer->install_dir.replace(install_dir);

    // The timing covers the whole sync call, including the manifest copy made for the shared
    // pointer.
    const auto start = Clock::now();
    const auto result =
        varnis::run_delta_sync({.manifest = std::make_shared<const varnis::GameManifest>(*manifest),
                                .installer = installer,
                                .per_chunk_delay_ms = throttle_ms,
                                .base_override = base});
    const double install_seconds = seconds_since(start);
    // A result that is not Ready fails as well as an error. The message is the state's text in the
    // first case and the error text in the second.
    if (!result || result->state != varnis::LaunchState::Ready) {
        std::fprintf(stderr, "install failed: %s\n",
                     result ? std::string(varnis::launch_state_text(result->state)).c_str()
                            : result.error().text.c_str());
        return 1;
    }
    fmt::print("install_seconds {:.3f}\n", install_seconds);
    // Without the flag only install_seconds is printed.
    if (argc == 5) {
        return 0;
    }

    // The front end polls every 200 ms; the first poll after the install is
    // the one that looks at everything.
    std::vector<double> polls;
    if (!time_idle_snapshots(*installer, manifest, polls)) {
        return 1;
    }
    const auto stats = time_bare_stats(install_dir, *manifest);
    // The snapshot command copies the stored manifest out of its slot first.
    std::vector<double> copies;
    // Each iteration copies the optional manifest whole, file list included, to time what the
    // snapshot command's copy costs.
    for (int i = 0; i < kIdlePolls; ++i) {
        const auto copy_start = Clock::now();
        auto copy = manifest;
        // Keeps the compiler from leaving the copy out.
        asm volatile("" : : "g"(&copy) : "memory");
        copies.push_back(seconds_since(copy_start) * 1000.0);
    }
    std::vector<double> probes;
    // Twenty timings of the free-space query on the install directory; only their median is
    // printed.
    for (int i = 0; i < 20; ++i) {
        const auto probe_start = Clock::now();
        (void)varnis::available_disk_space(install_dir);
        probes.push_back(seconds_since(probe_start) * 1000.0);
    }

    // Sum of the manifest's file sizes in bytes, used for the repair throughput: 4e9 bytes
    // repaired in 2 s prints 2.000.
    std::uint64_t total = 0;
    for (const auto& entry : manifest->files) {
        total += entry.size();
    }
    const auto repair_start = Clock::now();
    // The repair reuses the same installer state and base URL, sets repair, and uses a fixed delay
    // of 4 ms per chunk instead of the throttle argument.
    const auto repaired =
        varnis::run_delta_sync({.manifest = std::make_shared<const varnis::GameManifest>(*manifest),
                                .installer = installer,
                                .per_chunk_delay_ms = 4,
                                .base_override = base,
                                .repair = true});
    const double repair_seconds = seconds_since(repair_start);
    if (!repaired || repaired->state != varnis::LaunchState::Ready) {
        std::fprintf(stderr, "repair failed\n");
        return 1;
    }
    // Results are printed only after the repair succeeds, so a failed repair leaves
    // install_seconds as the only output.
    fmt::print("idle_snapshot_p50_ms {:.3f}\nidle_snapshot_p99_ms {:.3f}\n", percentile(polls, 0.5),
               percentile(polls, 0.99));
    fmt::print("bare_stat_p50_ms {:.3f}\nbare_stat_p99_ms {:.3f}\n", percentile(stats, 0.5),
               percentile(stats, 0.99));
    fmt::print("manifest_copy_p50_ms {:.3f}\n", percentile(copies, 0.5));
    fmt::print("df_probe_ms {:.3f}\n", percentile(probes, 0.5));
    fmt::print("repair_seconds {:.3f}\nrepair_gb_per_s {:.3f}\n", repair_seconds,
               static_cast<double>(total) / 1e9 / repair_seconds);
    return 0;
}
