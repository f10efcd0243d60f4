/*
 * Stores the launcher settings in logs/settings.json. Loading falls back to defaults, written back
 * to disk, on any read or parse failure; saving goes through the shared JSON document writer.
 */
#include "settings/settings_file.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/json_document_file.h"
#include "core/unreadable_file.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

fs::path settings_file_path() {
    std::error_code ec;
    // A failure to create logs is ignored; the read or write that follows then fails on its own.
    fs::create_directories("logs", ec);
    return fs::path("logs") / "settings.json";
}

LauncherSettings load_settings() {
    const auto path = settings_file_path();
    if (const auto text = read_whole_file(path)) {
        if (auto settings = parse_launcher_settings(*text)) {
            return *settings;
        }
    }
    // Reached both when the file is missing and when it fails to parse. The old content is set
    // aside before the defaults overwrite it. A failed save is ignored, so loading still returns
    // the defaults.
    keep_unreadable_file(path);
    auto defaults = default_launcher_settings();
    (void)save_settings(defaults);
    return defaults;
}

Result<void> save_settings(const LauncherSettings& settings) {
    return save_json_document(settings_file_path(), to_json(settings),
                              {.unserialisable = "Ошибка сериализации настроек",
                               .unwritable = "Не удалось сохранить настройки"});
}

} // namespace varnis
