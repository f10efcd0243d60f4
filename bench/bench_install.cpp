// Installs a generated game from a content server with the launcher's own
// synchronisation and times it, then times idle snapshots of the result.
//
//   varnis-bench-install MANIFEST.json BASE_URL INSTALL_DIR
//
// MANIFEST.json holds the manifest's "version" and "files" (unsigned: the
// signature is the manifest reader's business, not the installer's).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installer/delta_sync.h"
#include "installer/disk_space.h"
#include "installer/progress_snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MANIFEST.json BASE_URL INSTALL_DIR\n", argv[0]);
        return 2;
    }
    const auto manifest = read_manifest(argv[1]);
    if (!manifest) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    auto installer = std::make_shared<varnis::InstallerState>();
    installer->install_dir.replace(argv[3]);

    const auto start = Clock::now();
    const auto result =
        varnis::run_delta_sync(0, *manifest, std::string(argv[2]), installer, false);
    const double install_seconds = seconds_since(start);
    if (!result || result->state != "ready") {
        std::fprintf(stderr, "install failed: %s\n",
                     result ? result->state.c_str() : result.error().text.c_str());
        return 1;
    }

    // The front end polls every 200 ms; the first poll after the install is
    // as warm as every later one.
    std::vector<double> polls;
    for (int i = 0; i < 20; ++i) {
        const auto poll_start = Clock::now();
        const auto snapshot = varnis::build_snapshot(*installer, manifest);
        polls.push_back(seconds_since(poll_start) * 1000.0);
        if (snapshot.state != "ready") {
            std::fprintf(stderr, "idle snapshot is %s\n", snapshot.state.c_str());
            return 1;
        }
    }
    std::vector<double> probes;
    for (int i = 0; i < 20; ++i) {
        const auto probe_start = Clock::now();
        (void)varnis::available_disk_space(argv[3]);
        probes.push_back(seconds_since(probe_start) * 1000.0);
    }
    std::sort(polls.begin(), polls.end());
    std::sort(probes.begin(), probes.end());
    fmt::print("install_seconds {:.3f}\nidle_snapshot_ms {:.2f}\ndf_probe_ms {:.2f}\n",
               install_seconds, polls[polls.size() / 2], probes[probes.size() / 2]);
    return 0;
}
