/*
 * Reports free disk space by running `df -k` and reading its Available column, and keeps one
 * shared cached answer for callers that poll. available_disk_space blocks on df for up to 30
 * seconds, and any failure yields kAssumedFreeSpaceBytes. recent_disk_space returns the cached
 * bytes for the same path and hands refreshes to a detached task, coordinated through
 * RecentAnswer's mutex, its refreshing flag and its condition variable. A different path first
 * waits for any running refresh, then runs df without holding the lock.
 */
#include "installer/disk_space.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/task_runtime.h"
#include "core/utf8.h"
#include "platform/process_spawn.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Age of the cached answer after which a background refresh starts.
constexpr auto kFreeSpaceReuse = std::chrono::seconds(1);

// One record shared by every caller; its fields are read and written only under `mutex`.
struct RecentAnswer {
    std::mutex mutex;
    std::condition_variable refreshed;
    fs::path path;
    Clock::time_point asked;
    std::uint64_t bytes = 0;
    bool valid = false;
    // A df for `path` runs in the background.
    bool refreshing = false;
};

// The "Available" column of df's second line, in bytes.
std::optional<std::uint64_t> parse_df_available(std::string_view output) {
    // The first line is df's header.
    const auto first_break = output.find('\n');
    if (first_break == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = output.substr(first_break + 1);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    // The columns are filesystem, size, used and available; with -k the values are 1024-byte
    // blocks.
    const auto fields = split_unicode_whitespace(line);
    if (fields.size() < 4) {
        return std::nullopt;
    }
    std::string_view digits = fields[3];
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    std::uint64_t blocks = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), blocks);
    // Rejects any trailing non-digit, so a value such as "12K" is not read as 12.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // Saturates rather than overflowing the multiplication.
    if (blocks > std::numeric_limits<std::uint64_t>::max() / 1024) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * 1024;
}

} // namespace

std::uint64_t available_disk_space(const fs::path& path) {
    std::error_code ec;
    fs::path directory = path;
    // The error_code overload does not throw; an error counts as the path not existing.
    if (!fs::exists(path, ec)) {
        directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    }
    platform::SpawnRequest request;
    request.program = "df";
    request.arguments = {"-k", platform::path_argument(directory)};
    const auto run = platform::run_process_capture(request, {}, std::chrono::seconds(30));
    if (!run || run->exit_status != 0) {
        return kAssumedFreeSpaceBytes;
    }
    return parse_df_available(to_utf8_lossy(run->standard_output)).value_or(kAssumedFreeSpaceBytes);
}

std::uint64_t recent_disk_space(const fs::path& path) {
    // Never destroyed: a refresh may still run while the process exits.
    static auto* recent = new RecentAnswer();
    std::unique_lock lock(recent->mutex);
    if (recent->valid && recent->path == path) {
        if (Clock::now() - recent->asked >= kFreeSpaceReuse && !recent->refreshing) {
            // The window's thread does not wait for df: the answer of a
            // second ago stands until the new one is in.
            recent->refreshing = true;
            // Stamped when the refresh starts, so the next one comes a second after this one
            // began.
            recent->asked = Clock::now();
            try {
                TaskRuntime::shared().spawn_detached([path] {
                    const std::uint64_t bytes = available_disk_space(path);
                    std::lock_guard done(recent->mutex);
                    // The result is stored only if the record still names this path.
                    if (recent->path == path) {
                        recent->bytes = bytes;
                    }
                    recent->refreshing = false;
                    recent->refreshed.notify_all();
                });
            } catch (const std::exception&) {
                // Clearing the flag lets a later call try again; the old answer is still returned.
                recent->refreshing = false;
            }
        }
        return recent->bytes;
    }
    // A path not asked about yet is asked at once, after any refresh of the
    // one before.
    recent->refreshed.wait(lock, [] { return !recent->refreshing; });
    // The lock is released so other callers are not blocked for as long as df takes.
    lock.unlock();
    // The answer's age is counted from before df runs.
    const auto asked = Clock::now();
    const std::uint64_t bytes = available_disk_space(path);
    lock.lock();
    recent->path = path;
    recent->asked = asked;
    recent->bytes = bytes;
    recent->valid = true;
    return bytes;
}

} // namespace varnis
