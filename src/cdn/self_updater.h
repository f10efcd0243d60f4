#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_message.h"
#include "core/semantic_version.h"

namespace varnis {

// The launcher's own stand-in for the shell's self-update facility: it reads
// the release document at the configured endpoint and reports a newer
// release. It downloads and installs nothing.
inline constexpr std::string_view kSelfUpdaterName = "self-updater";

struct SelfUpdaterConfig {
    // Address of the release document.
    std::string endpoint;
    // 140-character Base64 text of the minisign key that signs releases.
    std::string pubkey;
};

// The endpoint and key the application was built with.
SelfUpdaterConfig configured_self_updater();

// "linux-x86_64", "darwin-aarch64", ...: the release document's name for the
// platform this build runs on.
std::string current_update_target();

struct AvailableRelease {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;
    std::string signature;
};

// GET of an absolute address, returning the body as text.
using ReleaseDocumentFetcher = std::function<Result<std::string>(const std::string& url)>;

// The release document:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2024-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "version" is a semantic version; "notes" and "pub_date" are optional texts;
// every platform entry needs "url" and "signature" texts. Other keys are
// ignored.
struct ReleaseDocument {
    SemanticVersion version;
    std::string version_text;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    struct Platform {
        std::string name;
        std::string url;
        std::string signature;
    };
    std::vector<Platform> platforms;
};

Result<ReleaseDocument> parse_release_document(std::string_view text);

class UpdateChecker {
public:
    // Fails when the endpoint is empty, the key is not a minisign Ed25519 key
    // or `current_version` is not a semantic version. The key signs the
    // downloads, which this checker never fetches, so it is only checked.
    static Result<UpdateChecker> create(SelfUpdaterConfig config, std::string_view current_version,
                                        std::string target, ReleaseDocumentFetcher fetch);

    // The release when the document names a newer version than the running
    // one and lists this platform; nullopt when there is none; an error when
    // the document cannot be fetched or read.
    Result<std::optional<AvailableRelease>> check() const;

private:
    UpdateChecker() = default;

    std::string endpoint_;
    SemanticVersion current_;
    std::string target_;
    ReleaseDocumentFetcher fetch_;
};

} // namespace varnis
