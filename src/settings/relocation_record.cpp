/*
 * Keeps a side note in logs/relocation.json about a relocation in progress and uses it to finish
 * one after a kill. note_relocation writes the note before any file moves, and
 * clear_relocation_record removes it. finish_interrupted_relocation reads it back, locks the
 * folders, clears leftover temporaries and hands the carried paths to the record carrier. Reading
 * is tolerant throughout: a field of the wrong type counts as absent.
 */
#include "settings/relocation_record.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/beneath_dir.h"
#include "core/directory_lock.h"
#include "core/utf8.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewDirKey = "new_dir";
constexpr const char* kOldDirKey = "old_dir";
constexpr const char* kFilesKey = "files";

// The path is relative to the working directory, like the settings file.
fs::path record_path() {
    return fs::path("logs") / "relocation.json";
}

// A missing, non-string or empty value gives nullopt, so an empty folder name never stands for the
// current directory.
std::optional<fs::path> folder_at(const nlohmann::json& record, const char* key) {
    if (!record.is_object() || !record.contains(key) || !record[key].is_string()) {
        return std::nullopt;
    }
    fs::path dir = record[key].get<std::string>();
    if (dir.empty()) {
        return std::nullopt;
    }
    return dir;
}

// Non-string entries are skipped instead of failing the whole list. A missing or non-array files
// key gives an empty list.
std::vector<std::string> paths_at(const nlohmann::json& record) {
    std::vector<std::string> paths;
    if (!record.is_object() || !record.contains(kFilesKey) || !record[kFilesKey].is_array()) {
        return paths;
    }
    for (const auto& path : record[kFilesKey]) {
        if (path.is_string()) {
            paths.push_back(path.get<std::string>());
        }
    }
    return paths;
}

// If status_beneath finds nothing, the path counts as not holding a regular file, just as
// directories and other file kinds do.
bool holds_regular_file(const fs::path& root, const fs::path& relative) {
    const auto status = status_beneath(root, relative);
    return status && S_ISREG(status->st_mode);
}

} // namespace

void note_relocation(const fs::path& old_dir, const fs::path& new_dir,
                     const std::vector<std::string>& paths) {
    std::error_code ec;
    // A failure to create logs is ignored. The atomic write below then fails, and that failure is
    // ignored too.
    fs::create_directories("logs", ec);
    const nlohmann::json record = {{kNewDirKey, to_utf8_lossy(new_dir.native())},
                                   {kOldDirKey, to_utf8_lossy(old_dir.native())},
                                   {kFilesKey, paths}};
    // Without the note a kill loses only what the next start would finish:
    // a relocation into the folder again still removes the copies it left,
    // and the files it had moved keep a record in neither folder.
    (void)write_file_atomically(
        record_path(), record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void clear_relocation_record() {
    std::error_code ec;
    fs::remove(record_path(), ec);
}

std::vector<std::string> paths_gone_from(const fs::path& old_dir,
                                         const std::vector<std::string>& paths) {
    std::vector<std::string> gone;
    for (const auto& path : paths) {
        // A path counts as gone only when both its file and its ".part" are absent. If either is
        // still present, the file, finished or not, stayed in the old folder.
        if (!holds_regular_file(old_dir, path) && !holds_regular_file(old_dir, path + ".part")) {
            gone.push_back(path);
        }
    }
    return gone;
}

void finish_interrupted_relocation(const RecordCarrier& carry_records) {
    const auto text = read_whole_file(record_path());
    if (!text) {
        return;
    }
    // Parses without exceptions, so malformed text gives a discarded value. folder_at rejects that
    // value, and the note is then cleared.
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    const auto new_dir = folder_at(record, kNewDirKey);
    if (!new_dir) {
        // Nothing it names can be finished.
        clear_relocation_record();
        return;
    }
    const auto old_dir = folder_at(record, kOldDirKey);
    // Without an old folder the noted paths are ignored, and only the new folder's temporaries are
    // cleaned.
    const std::vector<std::string> paths = old_dir ? paths_at(record) : std::vector<std::string>{};
    // Locked in the relocation's own order; a folder that another launcher
    // holds is in use by it now, and the note stays for later.
    DirectoryLock old_lock;
    // The old folder is locked only when there are paths to carry. If that lock fails, the
    // function returns and the note stays.
    if (!paths.empty()) {
        auto lock = lock_directory(*old_dir);
        if (!lock) {
            return;
        }
        old_lock = std::move(*lock);
    }
    const auto new_lock = lock_directory(*new_dir);
    if (!new_lock) {
        return;
    }
    // Temporaries are removed and records carried before the note is cleared last. A kill in
    // between therefore repeats the whole pass at the next start, which is why the carrier must
    // accept repeated paths.
    remove_stale_temporary_files(*new_dir, {.recursive = true});
    if (!paths.empty() && carry_records) {
        carry_records(*old_dir, *new_dir, paths_gone_from(*old_dir, paths));
    }
    clear_relocation_record();
}

} // namespace varnis
