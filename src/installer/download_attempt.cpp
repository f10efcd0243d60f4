#include "installer/download_attempt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "cdn/base_address.h"
#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/unshared_file.h"
#include "installer/file_digest.h"
#include "installer/file_transfer.h"
#include "installer/http_status.h"
#include "installer/partial_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = RetryPolicy::kAttempts;

// Log lines show a manifest path quoted, so a control character in it never
// reaches a terminal that shows the log; messages show it as the manifest
// wrote it.
std::string logged(const ManifestFileEntry& entry) {
    return quoted_path(std::string_view(entry.path()));
}

// As partial_file_length, by name in the target's folder.
std::uint64_t partial_length_or_zero(const FileJob& file) {
    const auto info = sys::fstat_at(file.folder, file.partial_name.c_str(), 0);
    if (!info) {
        return 0;
    }
    return is_unshared_regular_file(*info) ? static_cast<std::uint64_t>(info->st_size) : 0;
}

// Takes a partial file's usable bytes off the counter, then the file itself,
// so the counter never claims bytes the disk no longer holds.
void discard_partial(const FileJob& file) {
    const auto& job = file.job;
    job.installer.downloaded_bytes.subtract_saturating(
        std::min(job.entry.size(), partial_length_or_zero(file)));
    // Best effort: a file that stays is met, and reported, by the step that
    // needed it gone.
    (void)sys::unlink_at(file.folder, file.partial_name.c_str(), 0);
}

// What the attempt starts from: the bytes to continue, or none.
struct PartialStart {
    std::uint64_t length = 0;
    // Nothing stands at the name (any more).
    bool absent = false;
};

// A FIFO, socket or device at the partial file's name is none of ours to
// continue, nor is a file with another name besides this one (a hard link to
// a file outside the game): the name goes and the file starts from byte 0,
// leaving whatever else the name stood for as it was. A folder there stays
// and fails the partial file's creation with the system's reason; so does a
// symbolic link, which is never followed. One look at the name tells all of
// it; only a link is looked through as well, for the length a resume would
// start from.
PartialStart look_at_partial(const FileJob& file) {
    const int folder = file.folder;
    const char* name = file.partial_name.c_str();
    const auto found = sys::fstat_at(folder, name, AT_SYMLINK_NOFOLLOW);
    if (!found) {
        return {0, found.error() == std::errc::no_such_file_or_directory};
    }
    const struct stat& info = *found;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode) ||
        S_ISBLK(info.st_mode) || (S_ISREG(info.st_mode) && !is_unshared_regular_file(info))) {
        const bool removed = !sys::unlink_at(folder, name, 0);
        return {0, removed};
    }
    if (S_ISLNK(info.st_mode)) {
        return {partial_length_or_zero(file), false};
    }
    return {is_unshared_regular_file(info) ? static_cast<std::uint64_t>(info.st_size) : 0, false};
}

// The partial file's length as the transfer left it, else as it is now.
std::uint64_t length_after(const FileJob& file, const Transfer& transfer) {
    if (const auto& left = transfer.left_file()) {
        return is_unshared_regular_file(*left) ? static_cast<std::uint64_t>(left->st_size) : 0;
    }
    return partial_length_or_zero(file);
}

AttemptEnd verified(std::string digest, const Transfer& transfer) {
    return {
        AttemptEnd::Kind::Verified, std::move(digest), {}, Setback::Missed, transfer.left_file()};
}
AttemptEnd paused() {
    return {AttemptEnd::Kind::Paused, {}, {}};
}
AttemptEnd retry(std::string message, Setback setback = Setback::Missed) {
    return {AttemptEnd::Kind::Retry, {}, {std::move(message)}, setback};
}
AttemptEnd failed(ErrorMessage error) {
    return {AttemptEnd::Kind::Failed, {}, std::move(error)};
}

std::string checksum_failure(const ManifestFileEntry& entry) {
    return fmt::format("Контрольная сумма файла {} не совпала после {} попыток", entry.path(),
                       kAttempts);
}

AttemptEnd after_bad_status(const FileJob& file, const Transfer& transfer) {
    return retry(fmt::format("HTTP {} при скачивании {}", http_status_text(transfer.status()),
                             file.job.entry.path()));
}

// Left by another build of the file, for one: the partial file will never be
// continued, so the next attempt starts from byte 0.
AttemptEnd after_range_refused(const FileJob& file, const Transfer& transfer) {
    discard_partial(file);
    return after_bad_status(file, transfer);
}

// The server sends another file than the manifest lists, as a wrong digest
// would show; it never fills the disk past the size.
AttemptEnd after_overlong_body(const FileJob& file, int attempt) {
    const auto& entry = file.job.entry;
    log_warn(fmt::format("Body of {} runs past its size of {} bytes (attempt {}/{})", logged(entry),
                         entry.size(), attempt, kAttempts));
    discard_partial(file);
    return retry(checksum_failure(entry));
}

// Whatever the partial file holds may have come the same way; the server
// would send the same again, so the download fails here.
AttemptEnd after_coded_body(const FileJob& file, const Transfer& transfer) {
    discard_partial(file);
    return failed(ErrorMessage{
        fmt::format("Сервер прислал файл {} в кодировке {}, а принимается только файл как есть",
                    file.job.entry.path(), transfer.body_coding())});
}

Setback progress_of(const Transfer& transfer) {
    return transfer.written() >= RetryPolicy::kProgressBytes ? Setback::Progressed
                                                             : Setback::Missed;
}

// No connection or no answer, or a stream torn (or stalled) after the answer
// began. `no_server` tells a server that could not be reached from one that
// was reached and then kept silent for the stall time, which has had its
// wait already.
AttemptEnd after_network_error(const FileJob& file, const Transfer& transfer,
                               const std::string& reason, int attempt, bool no_server) {
    const auto& entry = file.job.entry;
    if (!transfer.started()) {
        log_warn(fmt::format("Network error downloading {} (attempt {}/{}): {}", file.url, attempt,
                             kAttempts, reason));
        return retry(fmt::format("Ошибка сети при скачивании {}: {}", entry.path(), reason),
                     no_server ? Setback::NoServer : Setback::Missed);
    }
    log_warn(fmt::format("Обрыв потока {}: {}", logged(entry), reason));
    return retry(fmt::format("Обрыв потока {}: {}", entry.path(), reason), progress_of(transfer));
}

// The answer ended cleanly before the file did; the next attempt resumes.
AttemptEnd after_short_body(const FileJob& file, const Transfer& transfer, std::uint64_t length,
                            int attempt) {
    const auto& entry = file.job.entry;
    constexpr auto kShortBody = "Обрыв соединения посреди файла {} ({}/{} байт), докачка с места "
                                "обрыва (попытка {}/{})";
    log_warn(fmt::format(kShortBody, logged(entry), length, entry.size(), attempt, kAttempts));
    return retry(fmt::format(kShortBody, entry.path(), length, entry.size(), attempt, kAttempts),
                 progress_of(transfer));
}

AttemptEnd after_digest_mismatch(const FileJob& file, const std::string& digest, int attempt) {
    const auto& entry = file.job.entry;
    log_warn(fmt::format("SHA-256 mismatch for {} (attempt {}/{}): expected {}, got {}",
                         logged(entry), attempt, kAttempts, entry.sha256(), digest));
    discard_partial(file);
    return retry(checksum_failure(entry));
}

AttemptEnd check_digest(const FileJob& file, Transfer& transfer, int attempt) {
    std::string digest;
    if (auto streamed = transfer.streamed_digest()) {
        digest = std::move(*streamed);
    } else {
        auto computed = compute_file_sha256(file.partial);
        if (!computed) {
            return failed(std::move(computed.error()));
        }
        digest = std::move(*computed);
    }
    if (!file.job.entry.sha256_matches(digest)) {
        return after_digest_mismatch(file, digest, attempt);
    }
    return verified(std::move(digest), transfer);
}

std::string stall_reason(std::chrono::milliseconds stall_timeout) {
    const auto ms = stall_timeout.count();
    return ms % 1000 == 0 ? fmt::format("no data received for {} s", ms / 1000)
                          : fmt::format("no data received for {} ms", ms);
}

// The ways a request fails when no server is there to answer it: the name
// does not resolve, the connection is refused or unroutable, or it closes
// before any answer, as a server going down or coming up does. A refused
// redirect, a bad address or a certificate that does not verify is no
// outage: waiting would not mend it.
bool finds_no_server(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

// One request; the transfer's callbacks write the body into the partial file.
CURLcode perform_request(const FileJob& file, Transfer& transfer, const char* range) {
    auto& session = file.job.session.impl();
    CurlEasy& curl = session.curl;
    transfer.attach(curl);
    curl.set(CURLOPT_URL, file.url.c_str()).set(CURLOPT_HTTPGET, 1L).set(CURLOPT_RANGE, range);
    const CURLcode code = curl.perform(session.transfers);
    transfer.finish(code);
    return code;
}

} // namespace

FileJob file_job_for(const DownloadJob& job, int folder) {
    fs::path relative = job.entry.path();
    std::string name = relative.filename().native();
    std::string partial_name = name + ".part";
    return FileJob{.job = job,
                   .target = job.install_dir / job.entry.path(),
                   .relative = std::move(relative),
                   .partial_relative = std::string(job.entry.path()) + ".part",
                   .partial = partial_file_path(job.install_dir, job.entry),
                   .url = request_address(join_url(job.base, job.entry.url())),
                   .folder = folder,
                   .name = std::move(name),
                   .partial_name = std::move(partial_name)};
}

AttemptEnd attempt_download(const FileJob& file, int attempt, bool partial_known_absent) {
    const DownloadJob& job = file.job;
    const ManifestFileEntry& entry = job.entry;
    const PartialStart start = partial_known_absent ? PartialStart{0, true} : look_at_partial(file);
    std::uint64_t offset = start.length;
    const bool resuming = offset > 0 && offset < entry.size();
    const std::string range = fmt::format("{}-", offset);
    if (resuming) {
        log_info(fmt::format("Resuming {} from byte {} / {} via HTTP Range (attempt {}/{})",
                             logged(entry), offset, entry.size(), attempt, kAttempts));
    } else if (offset >= entry.size() && !start.absent) {
        // Its bytes leave the counter with the file, not only once an answer
        // arrives: a refused request must not leave them counted.
        discard_partial(file);
        offset = 0;
    }

    Transfer transfer({.entry = entry,
                       .installer = job.installer,
                       .meter = job.meter,
                       .partial = file.partial,
                       .folder = file.folder,
                       .partial_name = file.partial_name,
                       .resuming = resuming,
                       .fresh = start.absent,
                       .offset = offset,
                       .per_chunk_delay_ms = job.per_chunk_delay_ms,
                       .stall_timeout = job.stall_timeout});
    const CURLcode code = perform_request(file, transfer, resuming ? range.c_str() : nullptr);

    if (const auto& stop = transfer.stop()) {
        switch (*stop) {
        case Stop::Paused:
            return paused();
        case Stop::RangeRefused:
            return after_range_refused(file, transfer);
        case Stop::BadStatus:
            return after_bad_status(file, transfer);
        case Stop::Failed:
            return failed(transfer.failure());
        case Stop::Overlong:
            return after_overlong_body(file, attempt);
        case Stop::Coded:
            return after_coded_body(file, transfer);
        case Stop::Linked:
            // Nothing was written: the next attempt starts from byte 0 at
            // once, and this one uses up none of the attempts.
            return retry(fmt::format("Ошибка открытия {}: {}", quoted_path(file.partial),
                                     os_error_text(EMLINK)),
                         Setback::Progressed);
        case Stop::Stalled:
            return after_network_error(file, transfer, stall_reason(job.stall_timeout), attempt,
                                       false);
        }
    }
    if (code != CURLE_OK) {
        return after_network_error(file, transfer, job.session.impl().curl.error_text(code),
                                   attempt, finds_no_server(code));
    }
    const std::uint64_t length = length_after(file, transfer);
    if (length < entry.size()) {
        return after_short_body(file, transfer, length, attempt);
    }
    return check_digest(file, transfer, attempt);
}

} // namespace varnis
