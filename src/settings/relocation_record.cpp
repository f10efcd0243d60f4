#include "settings/relocation_record.h"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/directory_lock.h"
#include "core/utf8.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTargetKey = "new_dir";

fs::path record_path() {
    return fs::path("logs") / "relocation.json";
}

} // namespace

void note_relocation_target(const fs::path& new_dir) {
    std::error_code ec;
    fs::create_directories("logs", ec);
    const nlohmann::json record = {{kTargetKey, to_utf8_lossy(new_dir.native())}};
    // Without the record only the start-up clean-up is lost; the next
    // relocation into the folder still removes what a kill left.
    (void)write_file_atomically(record_path(), record.dump(2));
}

void clear_relocation_target() {
    std::error_code ec;
    fs::remove(record_path(), ec);
}

void remove_relocation_leftovers() {
    const auto text = read_whole_file(record_path());
    if (!text) {
        return;
    }
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    if (record.is_object() && record.contains(kTargetKey) && record[kTargetKey].is_string()) {
        const fs::path new_dir = record[kTargetKey].get<std::string>();
        if (!new_dir.empty()) {
            const auto lock = lock_directory(new_dir);
            if (!lock) {
                // Another launcher relocates into it now; its record stays.
                return;
            }
            remove_stale_temporary_files(new_dir, {.recursive = true});
        }
    }
    clear_relocation_target();
}

} // namespace varnis
