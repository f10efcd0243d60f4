/*
 * Reports whether a newer launcher exists. The self-update facility is asked first, and any
 * release it names is the answer. When it names none or fails, launcher-update.json is fetched
 * from the CDN base, and its "version" is compared as text with the running one. The second
 * overload builds the facility from this build's updater settings.
 */
#include "cdn/launcher_update.h"

#include <fmt/format.h>

#include "cdn/base_address.h"
#include "cdn/fetch_text.h"
#include "cdn/http_document.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/strict_json.h"
#include "varnis/build_settings.h"

namespace varnis {

namespace {

constexpr std::string_view kReleaseDocument = "launcher-update.json";
constexpr std::string_view kDefaultNotes = "Актуальная сборка";

// A missing key, a non-string value or a root that is not an object all give the fallback, never
// an error.
std::string text_or(const nlohmann::ordered_json& document, const char* key,
                    std::string_view fallback) {
    if (document.is_object()) {
        const auto it = document.find(key);
        if (it != document.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return std::string(fallback);
}

using I = LauncherUpdateInfo;
// The field order here is the key order of to_json's object.
constexpr auto kInfoShape =
    json_record::object_shape<I>(json_record::field("current_version", &I::current_version),
                                 json_record::field("latest_version", &I::latest_version),
                                 json_record::field("update_available", &I::update_available),
                                 json_record::field("notes", &I::notes));

} // namespace

nlohmann::ordered_json to_json(const LauncherUpdateInfo& info) {
    return json_record::write(kInfoShape, info);
}

Result<LauncherUpdateInfo> check_launcher_update(const std::optional<std::string>& cdn_url,
                                                 std::string_view current_version,
                                                 const SelfUpdateCheck& facility) {
    const std::string current(current_version);
    // A facility failure is not returned; like an answer of no release, it falls through to the
    // CDN.
    if (auto answer = facility(); answer && *answer) {
        const auto& release = **answer;
        log_info(fmt::format("{} found new version {}", kSelfUpdaterName, release.version));
        return LauncherUpdateInfo{current, release.version, true, release.notes.value_or("")};
    }

    const std::string base = cdn_url ? *cdn_url : default_cdn_base_url();
    // The mock directory may answer only when the base is the local server's address.
    const auto text = VARNIS_TRY(fetch_text({.base = base,
                                             .relative_path = kReleaseDocument,
                                             .local_fallback = base == local_server_address()}));
    const auto document = parse_json_strict(text, {.duplicates = DuplicateKeys::LastWins});
    if (!document) {
        return fail("Ошибка метаданных обновления: {}", document.error());
    }
    LauncherUpdateInfo info;
    info.current_version = current;
    // Without a string "version" the latest is the current one, so no update is reported.
    info.latest_version = text_or(*document, "version", current);
    info.notes = text_or(*document, "notes", kDefaultNotes);
    // Any difference counts, an older version too: current "1.2.0" and document "1.1.0" report an
    // update.
    info.update_available = info.latest_version != current;
    log_info(fmt::format("Checked launcher update via {}: current={}, latest={}, "
                         "update_available={}",
                         kSelfUpdaterName, info.current_version, info.latest_version,
                         info.update_available ? "true" : "false"));
    return info;
}

Result<LauncherUpdateInfo> check_launcher_update(const std::optional<std::string>& cdn_url) {
    const std::string_view current = build::kPackageVersion;
    // The checker is made on each call, so a bad updater setting becomes a facility failure and
    // the CDN answers instead.
    const SelfUpdateCheck facility = [current]() -> Result<std::optional<AvailableRelease>> {
        auto checker = VARNIS_TRY(UpdateChecker::create(
            configured_self_updater(), current, current_update_target(), fetch_release_document));
        return checker.check();
    };
    return check_launcher_update(cdn_url, current, facility);
}

Result<std::string> fetch_release_document(const std::string& url) {
    // Every DocumentFailure gives the same message, and the body is held to kMaxDocumentBytes.
    auto document = get_document(url);
    if (!document) {
        return fail("release document {} could not be fetched", url);
    }
    return std::move(*document);
}

} // namespace varnis
