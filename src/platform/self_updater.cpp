/*
 * Reads a strictly parsed JSON release document into a semantic version, optional notes and date,
 * and platform entries that each carry a url and a signature, then decides whether it offers this
 * build an update. UpdateChecker::create validates the endpoint, the public key and the running
 * version once. check fetches the document through the injected fetcher, parses it and returns the
 * entry whose name equals the target, but only when the document's version takes precedence over
 * the running one. The target names this build as os-arch, taken from compiler macros.
 */
#include "platform/self_updater.h"

#include <utility>

#include "core/strict_json.h"
#include "platform/minisign_key.h"
#include "varnis/build_settings.h"

namespace varnis::platform {

namespace {

// Absent and null read as none; any other kind than text is an error.
Result<std::optional<std::string>> optional_text(const nlohmann::ordered_json& object,
                                                 const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::optional<std::string>{};
    }
    if (!it->is_string()) {
        return fail("release document: \"{}\" is not text", key);
    }
    return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string> required_text(const nlohmann::ordered_json& object, const char* key) {
    auto value = VARNIS_TRY(optional_text(object, key));
    // An empty string counts as missing too, so a required key is never accepted as "".
    if (!value || value->empty()) {
        return fail("release document: \"{}\" is missing", key);
    }
    return std::move(*value);
}

} // namespace

SelfUpdaterConfig configured_self_updater() {
    return {build::kUpdaterEndpoint, build::kUpdaterPublicKey};
}

std::string current_update_target() {
#if defined(__APPLE__)
    const char* os = "darwin";
#elif defined(_WIN32)
    const char* os = "windows";
#else
    const char* os = "linux";
#endif
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#elif defined(__i386__)
    const char* arch = "i686";
#elif defined(__arm__)
    const char* arch = "armv7";
#else
    const char* arch = "unknown";
#endif
    // An x86_64 Linux build yields "linux-x86_64"; this text is compared with the platform names
    // in the document.
    return std::string(os) + "-" + arch;
}

Result<ReleaseDocument> parse_release_document(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) {
        return fail("release document: {}", parsed.error());
    }
    const auto& root = *parsed;
    if (!root.is_object()) {
        return fail("release document: not an object");
    }
    ReleaseDocument document;
    auto version = VARNIS_TRY(required_text(root, "version"));
    // The text is kept as written beside its parsed form, so the version reported is exactly the
    // document's.
    const auto semantic = parse_semantic_version(version);
    if (!semantic) {
        return fail("release document: \"version\" is not a semantic version");
    }
    document.version = *semantic;
    document.version_text = std::move(version);
    document.notes = VARNIS_TRY(optional_text(root, "notes"));
    document.pub_date = VARNIS_TRY(optional_text(root, "pub_date"));
    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) {
        return fail("release document: \"platforms\" is not an object");
    }
    // Entries keep document order, and one malformed entry fails the whole document, even one for
    // a platform this build never uses.
    for (const auto& [name, entry] : platforms->items()) {
        if (!entry.is_object()) {
            return fail("release document: platform \"{}\" is not an object", name);
        }
        document.platforms.push_back({name, VARNIS_TRY(required_text(entry, "url")),
                                      VARNIS_TRY(required_text(entry, "signature"))});
    }
    return document;
}

Result<UpdateChecker> UpdateChecker::create(SelfUpdaterConfig config,
                                            std::string_view current_version, std::string target,
                                            ReleaseDocumentFetcher fetch) {
    if (config.endpoint.empty()) {
        return fail("updater endpoint is not configured");
    }
    // The parsed key is discarded, so a bad key fails here instead of at a later check.
    VARNIS_TRY(parse_minisign_public_key(config.pubkey));
    const auto current = parse_semantic_version(current_version);
    if (!current) {
        return fail("running version {} is not a semantic version", current_version);
    }
    UpdateChecker checker;
    checker.endpoint_ = std::move(config.endpoint);
    checker.current_ = *current;
    checker.target_ = std::move(target);
    checker.fetch_ = std::move(fetch);
    return checker;
}

Result<std::optional<AvailableRelease>> UpdateChecker::check() const {
    // A failed fetch and a failed parse both return as errors; neither reports a release.
    auto document = VARNIS_TRY(parse_release_document(VARNIS_TRY(fetch_(endpoint_))));
    // Equal or lower precedence means no update: against a running 1.2.0, a document of 1.2.0 or
    // 1.1.9 returns empty.
    if (compare_precedence(document.version, current_) <= 0) {
        return std::optional<AvailableRelease>{};
    }
    // The first entry whose name equals the target wins; the document is a local copy, so its
    // fields are moved out.
    for (auto& platform : document.platforms) {
        if (platform.name == target_) {
            return std::optional<AvailableRelease>{
                AvailableRelease{std::move(document.version_text), std::move(document.notes),
                                 std::move(document.pub_date), std::move(platform.url),
                                 std::move(platform.signature)}};
        }
    }
    // A newer version with no entry for this target is no update, not an error.
    return std::optional<AvailableRelease>{};
}

} // namespace varnis::platform
