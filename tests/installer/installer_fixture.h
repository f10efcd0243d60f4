/*
 * Shared helpers for the installer tests. They make reproducible pseudo-random content, build a
 * manifest from content files, and publish those files where the manifest's addresses point.
 * InstallerTest owns a shared InstallerState and runs run_delta_sync against it. It clears the
 * SHA-256 cache on construction, so cached digests and hash counts do not carry over from an
 * earlier test. Derived fixtures replace installer_ with a fresh state to simulate a restart.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/sha256.h"
#include "installer/delta_sync.h"
#include "installer/digest_cache.h"
#include "installer/file_download.h"
#include "installer/installer_state.h"
#include "installer/launch_state.h"
#include "manifest/game_manifest.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace varnis {

// Readable names in a failed expectation instead of the enums' bytes.
inline void PrintTo(LaunchState state, std::ostream* out) {
    *out << launch_state_text(state);
}
// Any outcome other than Installed prints as "Paused".
inline void PrintTo(DownloadOutcome outcome, std::ostream* out) {
    *out << (outcome == DownloadOutcome::Installed ? "Installed" : "Paused");
}

} // namespace varnis

namespace varnis::test {

struct ContentFile {
    std::string path;
    std::string bytes;
};

// mt19937 is deterministic, so the same seed always gives the same bytes, taking the low 8 bits of
// each draw. A shorter length with the same seed is a prefix: random_bytes(299'999, 9) is the
// first 299,999 bytes of random_bytes(300'000, 9).
inline std::string random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

using varnis::sha256_hex;

// The address is "/files/" plus the path, so "data/b.pak" becomes "/files/data/b.pak", which
// publish mirrors under root/files/.
inline ManifestFileEntry entry_for(const ContentFile& file) {
    return ManifestFileEntry{file.path, file.bytes.size(), sha256_hex(file.bytes),
                             "/files/" + file.path};
}

// Entries follow the order of files, which tests rely on when indexing manifest.files. The default
// version "1.0.0" is what snapshots report as remote_version.
inline GameManifest manifest_for(const std::vector<ContentFile>& files,
                                 std::string version = "1.0.0") {
    GameManifest manifest;
    manifest.game = "varnis";
    manifest.version = std::move(version);
    manifest.min_launcher = "0.1.0";
    manifest.launch = {"Game.exe", "Game.app", "game.x86_64"};
    for (const auto& file : files) {
        manifest.files.push_back(entry_for(file));
    }
    return manifest;
}

// Serves the files under root/files/, where manifest_for's addresses point.
inline void publish(const std::filesystem::path& root, const std::vector<ContentFile>& files) {
    for (const auto& file : files) {
        write_file(root / "files" / file.path, file.bytes);
    }
}

// Matches do not overlap: count_of("aaaa", "aa") is 2.
inline std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto pos = text.find(needle); pos != std::string_view::npos;
         pos = text.find(needle, pos + needle.size())) {
        ++count;
    }
    return count;
}

// How a test runs a synchronisation besides its manifest and address;
// by default with no pause between chunks.
struct SyncOptions {
    std::optional<std::uint64_t> delay_ms = 0;
    bool repair = false;
};

// A fresh installer state whose install directory is "installed-game" in the
// sandbox.
class InstallerTest : public SandboxTest {
protected:
    // Cleared here so each test's hashing starts from nothing cached.
    InstallerTest() { clear_sha256_cache(); }

    std::filesystem::path install_dir() const { return sandbox_path() / "installed-game"; }

    Result<InstallerProgressSnapshot> sync(const GameManifest& manifest, const std::string& base,
                                           SyncOptions options = {}) {
        // The shared installer_ is handed over, so after the call the test can inspect the same
        // state the synchronisation updated.
        return run_delta_sync({.manifest = std::make_shared<const GameManifest>(manifest),
                               .installer = installer_,
                               .per_chunk_delay_ms = options.delay_ms,
                               .base_override = base,
                               .repair = options.repair});
    }

    std::string log() const { return read_file(sandbox_path() / "logs/launcher.log"); }

    // Compares the whole file, not just its length.
    bool installed_as(const ContentFile& file) const {
        return read_file(install_dir() / file.path) == file.bytes;
    }

    std::shared_ptr<InstallerState> installer_ = std::make_shared<InstallerState>();
};

} // namespace varnis::test
