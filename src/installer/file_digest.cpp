/*
 * Hashes files with SHA-256 in fixed blocks through one buffer and keeps a process-wide count of
 * the bytes read. An optional observer, set at any time from any thread, is called with the path
 * before each hash starts.
 */
#include "installer/file_digest.h"

#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/sha256.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlockBytes = 262'144;

std::atomic<std::uint64_t> g_hashed_bytes{0};
// Read without the lock, so hashing with no observer set never touches the mutex.
std::atomic<bool> g_has_hash_observer{false};
std::mutex g_hash_observer_mutex;
std::function<void(const fs::path&)> g_hash_observer;

void observe_hash(const fs::path& path) {
    if (!g_has_hash_observer.load()) {
        return;
    }
    std::function<void(const fs::path&)> observer;
    {
        std::lock_guard lock(g_hash_observer_mutex);
        // Copied under the lock and called outside it, so an observer that blocks does not hold
        // the mutex against set_hash_observer.
        observer = g_hash_observer;
    }
    if (observer) {
        observer(path);
    }
}

} // namespace

Result<std::string> compute_file_sha256(const fs::path& path) {
    // With an empty stop the read never stops, so the optional always holds a value.
    return *compute_file_sha256_until(path, {});
}

std::optional<Result<std::string>> compute_file_sha256_until(const fs::path& path,
                                                             const StopCheck& stop) {
    observe_hash(path);
    const auto fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!fd) {
        return fail("Не удалось открыть {}: {}", quoted_path(path), os_error_text(fd.error()));
    }
    Sha256Stream stream;
    std::vector<char> buffer(kHashBlockBytes);
    for (;;) {
        // Checked before every read, the first included, so a stop already set gives nullopt
        // before any byte is read.
        if (stop && stop()) {
            return std::nullopt;
        }
        const auto n = sys::read(fd->get(), buffer.data(), buffer.size());
        if (!n) {
            return fail("Ошибка чтения {}: {}", quoted_path(path), os_error_text(n.error()));
        }
        if (*n == 0) {
            break;
        }
        // Counted as soon as read, so the bytes of a file whose later read fails still count.
        g_hashed_bytes.fetch_add(*n, std::memory_order_relaxed);
        stream.add(buffer.data(), *n);
    }
    return lower_hex(stream.finish());
}

std::uint64_t hashed_bytes_total() {
    return g_hashed_bytes.load(std::memory_order_relaxed);
}

void set_hash_observer(std::function<void(const fs::path&)> observer) {
    std::lock_guard lock(g_hash_observer_mutex);
    g_has_hash_observer.store(static_cast<bool>(observer));
    g_hash_observer = std::move(observer);
}

} // namespace varnis
