#include "settings/settings_file.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/quoted_path.h"
#include "core/unreadable_file.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

fs::path settings_file_path() {
    std::error_code ec;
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
    keep_unreadable_file(path);
    auto defaults = default_launcher_settings();
    (void)save_settings(defaults);
    return defaults;
}

Result<void> save_settings(const LauncherSettings& settings) {
    const auto path = settings_file_path();
    std::string text;
    try {
        text = to_json(settings).dump(2);
    } catch (const nlohmann::json::exception& ex) {
        return fail("Ошибка сериализации настроек: {}", ex.what());
    }
    if (const auto ec = write_file_atomically(path, text)) {
        return fail("Не удалось сохранить настройки {}: {}", quoted_path(path), os_error_text(ec));
    }
    return {};
}

} // namespace varnis
