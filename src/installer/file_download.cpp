#include "installer/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "cdn/base_address.h"
#include "core/atomic_file.h"
#include "core/beneath_dir.h"
#include "core/log.h"
#include "core/quoted_path.h"
#include "core/unique_fd.h"
#include "installer/file_digest.h"
#include "installer/http_status.h"
#include "installer/partial_file.h"

namespace varnis {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAttempts = 3;
constexpr std::uint64_t kDelayedFileMaxBytes = 2'097'152;
constexpr double kLeastSpeedElapsed = 0.05;
constexpr double kLongestLimitWait = 0.25;
constexpr double kShortestLimitWait = 0.002;
// libcurl's receive buffer: one read takes whatever the network has at hand
// up to this, so a small file arrives in as few chunks as it allows.
constexpr long kReceiveBufferBytes = 1 << 20;

std::string curl_error_text(CURLcode code, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') {
        return detail;
    }
    return curl_easy_strerror(code);
}

// The joined address with the bytes an HTTP request line cannot carry
// percent-encoded (white space, controls, non-ASCII and the like); "%" and
// the reserved characters stay as the manifest wrote them.
std::string request_url(std::string_view base, std::string_view url) {
    const std::string joined = join_url(base, url);
    std::string out;
    out.reserve(joined.size());
    for (const char c : joined) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' ||
            c == '{' || c == '}') {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_executable_entry(std::string_view path) {
    return path.ends_with(".app") || path.ends_with(".x86_64") || path.ends_with(".arm64") ||
           path.find(".app/Contents/MacOS/") != std::string_view::npos;
}

std::uint64_t file_length_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto length = fs::file_size(path, ec);
    return ec ? 0 : length;
}

void remove_quietly(const fs::path& install_dir, const fs::path& relative) {
    // Best effort: a file that stays is met, and reported, by the step that
    // needed it gone.
    (void)remove_beneath(install_dir, relative);
}

std::uint64_t speed_from(double bytes_per_second) {
    if (!(bytes_per_second < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(bytes_per_second);
}

// Everything one attempt's response needs while libcurl delivers it.
//
// libcurl hands the body over in pieces of at most 16 KiB, however much one
// network read brought. Each piece is checked for a pause and the size,
// written, then counted, and the speed limit is applied to it; the per-chunk
// delay comes once the network has nothing more at hand (libcurl's progress
// tick), so a small file that arrives at once is one chunk.
class Transfer {
public:
    struct Setup {
        const ManifestFileEntry& entry;
        InstallerState& installer;
        TransferMeter& meter;
        const fs::path& partial;
        // The partial file again, as install directory and path below it:
        // opened without passing through a link.
        const fs::path& install_dir;
        const fs::path& partial_relative;
        bool resuming;
        std::uint64_t offset;
        std::uint64_t per_chunk_delay_ms;
    };

    explicit Transfer(Setup setup) : s_(setup) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { close_file(); }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count))
                   ? size * count
                   : 0;
    }
    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->body_piece(data, size * count) ? size * count : 0;
    }
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A stalled connection delivers no chunk to notice a pause at; the
        // progress tick notices it instead.
        return static_cast<Transfer*>(self)->progress_tick() ? 0 : 1;
    }

    void attach(CURL* curl) { curl_ = curl; }

    // Steps taken once the final response's headers are in: the status
    // check, the announced length and opening the partial file. False stops
    // the transfer.
    bool begin_response() {
        if (started_) {
            return !stopped();
        }
        started_ = true;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status_);
        if (status_ == 416 && s_.resuming) {
            range_refused_ = true;
            return false;
        }
        if (status_ < 200 || status_ > 299) {
            bad_status_ = true;
            return false;
        }
        const bool appending = status_ == 206 && s_.resuming;
        in_partial_ = appending ? s_.offset : 0;
        curl_off_t announced = -1;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::uint64_t>(announced) > s_.entry.size - in_partial_) {
            overlong_ = true;
            return false;
        }
        if (appending) {
            auto opened = open_beneath(s_.install_dir, s_.partial_relative,
                                       O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (!opened) {
                fatal_ = ErrorMessage{fmt::format("Ошибка открытия {}: {}", quoted_path(s_.partial),
                                                  os_error_text(opened.error()))};
                return false;
            }
            fd_ = std::move(*opened);
            return true;
        }
        if (s_.offset != 0) {
            // Off the counter before the bytes leave the disk.
            s_.installer.downloaded_bytes.subtract_saturating(s_.offset);
        }
        auto created =
            open_beneath(s_.install_dir, s_.partial_relative, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (!created) {
            fatal_ = ErrorMessage{fmt::format("Ошибка создания {}: {}", quoted_path(s_.partial),
                                              os_error_text(created.error()))};
            return false;
        }
        fd_ = std::move(*created);
        // Written from byte 0: hash on the way, so the file is not read back.
        digest_.emplace();
        return true;
    }

    // Closes the partial file, then the delay owed for the last chunk.
    void finish() {
        close_file();
        if (!stopped()) {
            take_chunk_delay();
        }
    }

    bool started() const { return started_; }
    bool paused() const { return paused_; }
    bool bad_status() const { return bad_status_; }
    // A Range the server cannot satisfy: the partial file is no prefix of
    // the file it serves.
    bool range_refused() const { return range_refused_; }
    // The body would have made the partial file longer than the entry.
    bool overlong() const { return overlong_; }
    long status() const { return status_; }
    const std::optional<ErrorMessage>& fatal() const { return fatal_; }
    // The digest of everything written, when the file was written from byte 0.
    std::optional<std::string> streamed_digest() {
        if (!digest_) {
            return std::nullopt;
        }
        return digest_->finish_hex();
    }

private:
    bool stopped() const {
        return paused_ || bad_status_ || range_refused_ || overlong_ || fatal_.has_value();
    }

    bool header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            location_seen_ = false;
            return true;
        }
        if (starts_with_ignoring_case(line, "location:")) {
            location_seen_ = true;
            return true;
        }
        if (line != "\r\n" && line != "\n") {
            return true;
        }
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || (code >= 300 && code <= 399 && location_seen_)) {
            // An interim response, or a redirect libcurl follows.
            return true;
        }
        return begin_response();
    }

    bool check_pause() {
        if (paused_) {
            return true;
        }
        if (!s_.installer.paused.load()) {
            return false;
        }
        log_info(fmt::format("Download paused on {}", s_.entry.path));
        paused_ = true;
        return true;
    }

    // False stops the transfer.
    bool progress_tick() {
        if (check_pause()) {
            return false;
        }
        take_chunk_delay();
        return true;
    }

    bool body_piece(const char* data, std::size_t length) {
        if (!begin_response() || check_pause()) {
            return false;
        }
        if (length > s_.entry.size - in_partial_) {
            overlong_ = true;
            return false;
        }
        if (!write_all(data, length)) {
            return false;
        }
        in_partial_ += length;
        if (digest_) {
            digest_->update(data, length);
        }
        after_written(length);
        return true;
    }

    bool write_all(const char* data, std::size_t length) {
        while (length > 0) {
            const ssize_t n = ::write(fd_.get(), data, length);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const std::string reason =
                    n == 0 ? std::string("failed to write whole buffer") : os_error_text(errno);
                fatal_ = ErrorMessage{
                    fmt::format("Ошибка записи {}: {}", quoted_path(s_.partial), reason)};
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Counts what is on disk now. The speed and the limit go by this
    // synchronisation's own transfers: bytes present before it began were
    // not transferred in the time measured.
    void after_written(std::size_t length) {
        auto& installer = s_.installer;
        installer.downloaded_bytes.add(length);
        const std::uint64_t received = s_.meter.received.add(length);
        const double elapsed =
            std::max(kLeastSpeedElapsed,
                     std::chrono::duration<double>(Clock::now() - s_.meter.start).count());
        const std::uint64_t measured = speed_from(static_cast<double>(received) / elapsed);
        const std::uint64_t limit_kbps = installer.speed_limit_kbps.load();
        if (limit_kbps == 0) {
            installer.speed_bps.store(measured);
        } else {
            const std::uint64_t limit =
                limit_kbps > std::numeric_limits<std::uint64_t>::max() / 1024
                    ? std::numeric_limits<std::uint64_t>::max()
                    : limit_kbps * 1024;
            if (measured <= limit) {
                installer.speed_bps.store(measured);
            } else {
                const double wait =
                    std::clamp(static_cast<double>(received) / static_cast<double>(limit) - elapsed,
                               0.0, kLongestLimitWait);
                if (wait > kShortestLimitWait) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                }
                installer.speed_bps.store(limit);
            }
        }
        chunk_delay_due_ = s_.per_chunk_delay_ms != 0 && s_.entry.size <= kDelayedFileMaxBytes;
    }

    void take_chunk_delay() {
        if (chunk_delay_due_) {
            chunk_delay_due_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(s_.per_chunk_delay_ms));
        }
    }

    void close_file() { fd_.reset(); }

    Setup s_;
    CURL* curl_ = nullptr;
    UniqueFd fd_;
    bool started_ = false;
    bool bad_status_ = false;
    bool range_refused_ = false;
    bool overlong_ = false;
    bool paused_ = false;
    bool location_seen_ = false;
    bool chunk_delay_due_ = false;
    long status_ = 0;
    // Bytes in the partial file: the resumed offset plus what was written.
    std::uint64_t in_partial_ = 0;
    std::optional<ErrorMessage> fatal_;
    std::optional<Sha256Stream> digest_;
};

// Takes a partial file's usable bytes off the counter, then the file itself,
// so the counter never claims bytes the disk no longer holds.
void discard_partial(const fs::path& install_dir, const fs::path& partial_relative,
                     const ManifestFileEntry& entry, InstallerState& installer) {
    installer.downloaded_bytes.subtract_saturating(
        std::min(entry.size, file_length_or_zero(install_dir / partial_relative)));
    remove_quietly(install_dir, partial_relative);
}

// A file standing where a folder of the target's path is needed goes, then
// the folders are made and a folder standing at the target itself goes.
// Nothing passes through a link below the install directory.
Result<void> prepare_target(const fs::path& install_dir, const fs::path& relative) {
    for (fs::path ancestor = relative.parent_path(); !ancestor.empty();
         ancestor = ancestor.parent_path()) {
        const auto status = status_beneath(install_dir, ancestor);
        if (status && S_ISREG(status->st_mode)) {
            remove_quietly(install_dir, ancestor);
        }
    }
    if (const auto ec = create_directories_beneath(install_dir, relative.parent_path())) {
        return fail("Не удалось создать папку {}: {}",
                    quoted_path((install_dir / relative).parent_path()), os_error_text(ec));
    }
    const auto status = status_beneath(install_dir, relative);
    if (status && S_ISDIR(status->st_mode)) {
        // What is left in the way fails the download's own open and is
        // reported there.
        (void)remove_all_beneath(install_dir, relative);
    }
    return {};
}

} // namespace

struct DownloadSession::Impl {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

DownloadSession::DownloadSession() : impl_(std::make_unique<Impl>()) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    impl_->curl = curl;
    if (curl == nullptr) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, impl_->error);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

DownloadSession::~DownloadSession() {
    if (impl_->curl != nullptr) {
        curl_easy_cleanup(impl_->curl);
    }
}

namespace {
namespace download_helpers {

// What every attempt at one file needs.
struct FileJob {
    TransferMeter& meter;
    DownloadSession::Impl& session;
    const fs::path& install_dir;
    const ManifestFileEntry& entry;
    InstallerState& installer;
    std::uint64_t per_chunk_delay_ms;
    fs::path target;
    fs::path relative;
    fs::path partial_relative;
    fs::path partial;
    std::string url;
};

// How one attempt ended. A retry carries the error the download fails with
// when no attempt is left.
struct AttemptEnd {
    enum class Kind { Verified, Paused, Retry, Failed };
    Kind kind;
    // The verified partial file's digest.
    std::string digest;
    ErrorMessage error;
};

AttemptEnd verified(std::string digest) {
    return {AttemptEnd::Kind::Verified, std::move(digest), {}};
}
AttemptEnd paused() {
    return {AttemptEnd::Kind::Paused, {}, {}};
}
AttemptEnd retry(std::string message) {
    return {AttemptEnd::Kind::Retry, {}, {std::move(message)}};
}
AttemptEnd failed(ErrorMessage error) {
    return {AttemptEnd::Kind::Failed, {}, std::move(error)};
}

std::string checksum_failure(const ManifestFileEntry& entry) {
    return fmt::format("Контрольная сумма файла {} не совпала после {} попыток", entry.path,
                       kAttempts);
}

AttemptEnd after_bad_status(const FileJob& job, const Transfer& transfer) {
    return retry(fmt::format("HTTP {} при скачивании {}", http_status_text(transfer.status()),
                             job.entry.path));
}

// Left by another build of the file, for one: the partial file will never be
// continued, so the next attempt starts from byte 0.
AttemptEnd after_range_refused(const FileJob& job, const Transfer& transfer) {
    discard_partial(job.install_dir, job.partial_relative, job.entry, job.installer);
    return after_bad_status(job, transfer);
}

// The server sends another file than the manifest lists, as a wrong digest
// would show; it never fills the disk past the size.
AttemptEnd after_overlong_body(const FileJob& job, int attempt) {
    log_warn(fmt::format("Body of {} runs past its size of {} bytes (attempt {}/{})",
                         job.entry.path, job.entry.size, attempt, kAttempts));
    discard_partial(job.install_dir, job.partial_relative, job.entry, job.installer);
    return retry(checksum_failure(job.entry));
}

// No connection or no answer, or a stream torn after the answer began.
AttemptEnd after_network_error(const FileJob& job, const Transfer& transfer, CURLcode rc,
                               int attempt) {
    const std::string reason = curl_error_text(rc, job.session.error);
    if (!transfer.started()) {
        log_warn(fmt::format("Network error downloading {} (attempt {}/{}): {}", job.url, attempt,
                             kAttempts, reason));
        return retry(fmt::format("Ошибка сети при скачивании {}: {}", job.entry.path, reason));
    }
    std::string message = fmt::format("Обрыв потока {}: {}", job.entry.path, reason);
    log_warn(message);
    return retry(std::move(message));
}

// The answer ended cleanly before the file did; the next attempt resumes.
AttemptEnd after_short_body(const FileJob& job, std::uint64_t length, int attempt) {
    std::string message =
        fmt::format("Обрыв соединения посреди файла {} ({}/{} байт), докачка с места обрыва "
                    "(попытка {}/{})",
                    job.entry.path, length, job.entry.size, attempt, kAttempts);
    log_warn(message);
    return retry(std::move(message));
}

AttemptEnd after_digest_mismatch(const FileJob& job, const std::string& digest, int attempt) {
    log_warn(fmt::format("SHA-256 mismatch for {} (attempt {}/{}): expected {}, got {}",
                         job.entry.path, attempt, kAttempts, job.entry.sha256, digest));
    discard_partial(job.install_dir, job.partial_relative, job.entry, job.installer);
    return retry(checksum_failure(job.entry));
}

// One request; the transfer's callbacks write the body into the partial file.
CURLcode perform_request(const FileJob& job, Transfer& transfer, const char* range) {
    CURL* curl = job.session.curl;
    if (curl == nullptr) {
        return CURLE_FAILED_INIT;
    }
    transfer.attach(curl);
    job.session.error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_RANGE, range);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK && !transfer.started()) {
        // An empty body: nothing called back after the headers.
        transfer.begin_response();
    }
    return rc;
}

AttemptEnd check_digest(const FileJob& job, Transfer& transfer, int attempt) {
    std::string digest;
    if (auto streamed = transfer.streamed_digest()) {
        digest = std::move(*streamed);
    } else {
        auto computed = compute_file_sha256(job.partial);
        if (!computed) {
            return failed(std::move(computed.error()));
        }
        digest = std::move(*computed);
    }
    if (!same_digest(digest, job.entry.sha256)) {
        return after_digest_mismatch(job, digest, attempt);
    }
    return verified(std::move(digest));
}

// One request for the file, continuing its partial file where that can be,
// and the checks of what arrived.
AttemptEnd attempt_download(const FileJob& job, int attempt) {
    const ManifestFileEntry& entry = job.entry;
    std::uint64_t offset = partial_file_length(job.partial).value_or(0);
    const bool resuming = offset > 0 && offset < entry.size;
    const std::string range = fmt::format("{}-", offset);
    if (resuming) {
        log_info(fmt::format("Resuming {} from byte {} / {} via HTTP Range (attempt {}/{})",
                             entry.path, offset, entry.size, attempt, kAttempts));
    } else if (offset >= entry.size) {
        // Its bytes leave the counter with the file, not only once an answer
        // arrives: a refused request must not leave them counted.
        discard_partial(job.install_dir, job.partial_relative, entry, job.installer);
        offset = 0;
    }

    Transfer transfer({entry, job.installer, job.meter, job.partial, job.install_dir,
                       job.partial_relative, resuming, offset, job.per_chunk_delay_ms});
    const CURLcode rc = perform_request(job, transfer, resuming ? range.c_str() : nullptr);
    transfer.finish();

    if (transfer.paused()) {
        return paused();
    }
    if (transfer.range_refused()) {
        return after_range_refused(job, transfer);
    }
    if (transfer.bad_status()) {
        return after_bad_status(job, transfer);
    }
    if (transfer.fatal()) {
        return failed(*transfer.fatal());
    }
    if (transfer.overlong()) {
        return after_overlong_body(job, attempt);
    }
    if (rc != CURLE_OK) {
        return after_network_error(job, transfer, rc, attempt);
    }
    const std::uint64_t length = file_length_or_zero(job.partial);
    if (length < entry.size) {
        return after_short_body(job, length, attempt);
    }
    return check_digest(job, transfer, attempt);
}

// No fsync: a file torn by a power cut fails its digest at the next scan (the
// digest cache lives in memory only) and is fetched again.
Result<DownloadOutcome> install_verified(const FileJob& job, const std::string& digest) {
    if (const auto ec =
            rename_beneath(job.install_dir, job.partial_relative, job.install_dir, job.relative)) {
        return fail("Не удалось переименовать {} -> {}: {}", quoted_path(job.partial),
                    quoted_path(job.target), os_error_text(ec));
    }
    if (is_executable_entry(job.entry.path)) {
        // The file is verified and in place; a launch that then cannot run
        // it reports that itself.
        (void)set_permissions_beneath(job.install_dir, job.relative, 0755);
    }
    remember_file_digest(job.target, digest);
    log_info(fmt::format("Installed {} ({} bytes, sha256 OK)", job.entry.path, job.entry.size));
    return DownloadOutcome::Installed;
}

} // namespace download_helpers
} // namespace

Result<DownloadOutcome>
download_single_file_with_resume(TransferMeter& meter, DownloadSession& client,
                                 std::string_view base, const fs::path& install_dir,
                                 const ManifestFileEntry& entry, InstallerState& installer,
                                 std::uint64_t per_chunk_delay_ms) {
    using namespace download_helpers;
    VARNIS_TRY(prepare_target(install_dir, entry.path));
    const FileJob job{meter,
                      client.impl(),
                      install_dir,
                      entry,
                      installer,
                      per_chunk_delay_ms,
                      install_dir / entry.path,
                      entry.path,
                      entry.path + ".part",
                      partial_file_path(install_dir, entry),
                      request_url(base, entry.url)};
    for (int attempt = 1;; ++attempt) {
        if (installer.paused.load()) {
            return DownloadOutcome::Paused;
        }
        AttemptEnd end = attempt_download(job, attempt);
        switch (end.kind) {
        case AttemptEnd::Kind::Verified:
            return install_verified(job, end.digest);
        case AttemptEnd::Kind::Paused:
            return DownloadOutcome::Paused;
        case AttemptEnd::Kind::Failed:
            return std::unexpected(std::move(end.error));
        case AttemptEnd::Kind::Retry:
            if (attempt == kAttempts) {
                return std::unexpected(std::move(end.error));
            }
            break;
        }
    }
}

} // namespace varnis
