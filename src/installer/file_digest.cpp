#include "installer/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <openssl/evp.h>

#include "core/ascii_case.h"
#include "core/atomic_file.h"
#include "core/quoted_path.h"
#include "core/unique_fd.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlockBytes = 262'144;

struct DigestCache {
    std::mutex mutex;
    std::unordered_map<std::string, CachedFileDigest> entries;
    std::atomic<std::uint64_t> generation{0};
};

DigestCache& sha256_cache() {
    static DigestCache CACHE;
    return CACHE;
}

std::timespec modification_time(const struct stat& info) {
#ifdef __APPLE__
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

void store_digest(const fs::path& path, CachedFileDigest digest) {
    auto& cache = sha256_cache();
    std::lock_guard lock(cache.mutex);
    cache.entries.insert_or_assign(path.native(), std::move(digest));
}

EntryCheck verdict(bool matches) {
    return matches ? EntryCheck::Match : EntryCheck::Mismatch;
}

} // namespace

struct Sha256Stream::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, std::size_t length) {
    EVP_DigestUpdate(context_->ctx, data, length);
}

std::string Sha256Stream::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

Result<std::string> compute_file_sha256(const fs::path& path) {
    return *compute_file_sha256_until(path, {});
}

std::optional<Result<std::string>> compute_file_sha256_until(const fs::path& path,
                                                             const StopCheck& stop) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return fail("Не удалось открыть {}: {}", quoted_path(path), os_error_text(errno));
    }
    Sha256Stream stream;
    std::vector<char> buffer(kHashBlockBytes);
    for (;;) {
        if (stop && stop()) {
            return std::nullopt;
        }
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            const int error = errno;
            return fail("Ошибка чтения {}: {}", quoted_path(path), os_error_text(error));
        }
        stream.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return stream.finish_hex();
}

bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

void remember_file_digest(const fs::path& path, std::string sha256) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return;
    }
    store_digest(path,
                 CachedFileDigest{modification_time(info), static_cast<std::uint64_t>(info.st_size),
                                  std::move(sha256)});
    sha256_cache().generation.fetch_add(1);
}

void forget_file_digest(const fs::path& path) {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        cache.entries.erase(path.native());
    }
    cache.generation.fetch_add(1);
}

void clear_sha256_cache() {
    auto& cache = sha256_cache();
    {
        std::lock_guard lock(cache.mutex);
        cache.entries.clear();
    }
    cache.generation.fetch_add(1);
}

std::uint64_t digest_cache_generation() {
    return sha256_cache().generation.load();
}

EntryCheck check_entry(const fs::path& install_dir, const ManifestFileEntry& entry,
                       const StopCheck& stop) {
    const fs::path path = install_dir / entry.path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return EntryCheck::Absent;
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != entry.size) {
        return EntryCheck::Mismatch;
    }
    const std::timespec modified = modification_time(info);
    {
        auto& cache = sha256_cache();
        std::lock_guard lock(cache.mutex);
        const auto it = cache.entries.find(path.native());
        if (it != cache.entries.end() && it->second.size == entry.size &&
            it->second.modified.tv_sec == modified.tv_sec &&
            it->second.modified.tv_nsec == modified.tv_nsec) {
            return verdict(same_digest(it->second.sha256, entry.sha256));
        }
    }
    auto hashed = compute_file_sha256_until(path, stop);
    if (!hashed) {
        return EntryCheck::Interrupted;
    }
    auto& digest = *hashed;
    if (!digest) {
        return EntryCheck::Mismatch;
    }
    const bool matches = same_digest(*digest, entry.sha256);
    store_digest(path, CachedFileDigest{modified, entry.size, std::move(*digest)});
    return verdict(matches);
}

bool file_matches_entry(const fs::path& install_dir, const ManifestFileEntry& entry) {
    return check_entry(install_dir, entry) == EntryCheck::Match;
}

} // namespace varnis
