/*
 * Reads and validates the self-updater's release document and decides whether it offers a newer
 * release for this build. UpdateChecker::create checks the settings once: an endpoint, a key that
 * parses, and a running version that is semantic. check then fetches the endpoint through the
 * supplied fetcher and parses the document. It returns a release only when the version has higher
 * precedence and a platform is named exactly as the build's target.
 */
#include "cdn/self_updater.h"

#include <utility>

#include "cdn/minisign_key.h"
#include "core/json_record.h"
#include "core/strict_json.h"
#include "varnis/build_settings.h"

namespace varnis {

namespace {

bool is_semantic_version(const std::string& text) {
    return parse_semantic_version(text).has_value();
}

// Absent and null texts are none, or missing where required, as is an empty
// required text; any other kind than text is an error.
using D = ReleaseDocument;
constexpr auto kDocumentShape = json_record::object_shape<D>(
    json_record::nonempty_text("version", &D::version_text, is_semantic_version),
    json_record::optional("notes", &D::notes), json_record::optional("pub_date", &D::pub_date));

using P = ReleaseDocument::Platform;
constexpr auto kPlatformShape =
    json_record::object_shape<P>(json_record::nonempty_text("url", &P::url),
                                 json_record::nonempty_text("signature", &P::signature));

std::unexpected<ErrorMessage> field_error(const json_record::FieldFault& fault) {
    switch (fault.fault) {
    case json_record::Fault::NotRecord:
        return fail("release document: not an object");
    case json_record::Fault::Missing:
        return fail("release document: \"{}\" is missing", fault.field);
    case json_record::Fault::WrongType:
        return fail("release document: \"{}\" is not text", fault.field);
    // Only "version" has a validator in the two shapes, so Invalid always concerns a version.
    case json_record::Fault::Invalid:
        return fail("release document: \"{}\" is not a semantic version", fault.field);
    }
    // Reached only for a value outside the enumeration.
    return fail("release document: not an object");
}

} // namespace

SelfUpdaterConfig configured_self_updater() {
    return {build::kUpdaterEndpoint, build::kUpdaterPublicKey};
}

std::string current_update_target() {
#if defined(__APPLE__)
    // Built from the compiler's target, not the running machine: a Linux build for x86-64 gives
    // "linux-x86_64".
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
    return std::string(os) + "-" + arch;
}

Result<ReleaseDocument> parse_release_document(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) {
        return fail("release document: {}", parsed.error());
    }
    const auto& root = *parsed;
    auto document = json_record::read(kDocumentShape, root);
    if (!document) {
        return field_error(document.error());
    }
    // The shape admits only semantic versions.
    document->version = VARNIS_MUST(parse_semantic_version(document->version_text));
    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) {
        return fail("release document: \"platforms\" is not an object");
    }
    // Every platform entry is checked, not only the target's: one malformed entry fails the whole
    // document.
    for (const auto& [name, entry] : platforms->items()) {
        auto platform = json_record::read(kPlatformShape, entry);
        if (!platform) {
            if (platform.error().fault == json_record::Fault::NotRecord) {
                return fail("release document: platform \"{}\" is not an object", name);
            }
            return field_error(platform.error());
        }
        // The entry's key becomes its name, which check later matches against the target.
        platform->name = name;
        document->platforms.push_back(std::move(*platform));
    }
    return std::move(*document);
}

Result<UpdateChecker> UpdateChecker::create(SelfUpdaterConfig config,
                                            std::string_view current_version, std::string target,
                                            ReleaseDocumentFetcher fetch) {
    if (config.endpoint.empty()) {
        return fail("updater endpoint is not configured");
    }
    // The key is only checked here and not kept; a malformed key makes creation fail before any
    // fetch.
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
    auto document = VARNIS_TRY(parse_release_document(VARNIS_TRY(fetch_(endpoint_))));
    // Equal or lower precedence means nothing newer: running 1.2.0 against a document of 1.2.0
    // gives no release.
    if (compare_precedence(document.version, current_) <= 0) {
        return std::optional<AvailableRelease>{};
    }
    // A newer version with no entry for this target also gives no release rather than an error: a
    // document of 1.3.0 listing only "windows-x86_64" offers nothing to a "linux-x86_64" build.
    for (auto& platform : document.platforms) {
        if (platform.name == target_) {
            // The document is local to this call, so its fields are moved into the answer.
            return std::optional<AvailableRelease>{
                AvailableRelease{std::move(document.version_text), std::move(document.notes),
                                 std::move(document.pub_date), std::move(platform.url),
                                 std::move(platform.signature)}};
        }
    }
    return std::optional<AvailableRelease>{};
}

} // namespace varnis
