#include "installer/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/unshared_file.h"
#include "installer/file_download.h"
#include "installer/pause_wait.h"
#include "installer/speed_limit.h"

namespace varnis {

namespace {

constexpr std::uint64_t kDelayedFileMaxBytes = 2'097'152;

} // namespace

Transfer::Transfer(Setup setup) : s_(setup), last_arrival_(TransferMeter::Clock::now()) {}

void Transfer::attach(CurlEasy& curl) {
    curl_ = curl.get();
    curl.set(CURLOPT_HEADERFUNCTION, &Transfer::on_header)
        .set(CURLOPT_HEADERDATA, this)
        .set(CURLOPT_WRITEFUNCTION, &Transfer::on_body)
        .set(CURLOPT_WRITEDATA, this)
        .set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress)
        .set(CURLOPT_XFERINFODATA, this)
        .set(CURLOPT_NOPROGRESS, 0L);
}

void Transfer::finish(CURLcode code) {
    if (code == CURLE_OK && !started_) {
        // An empty body: nothing called back after the head.
        begin_response();
    }
    // One look serves the length check and the digest cache (which keys on
    // the modification time the last write left).
    if (fd_) {
        if (const auto info = sys::fstat(fd_.get())) {
            left_file_ = *info;
        }
    }
    fd_.reset();
    if (!stop_) {
        take_chunk_delay();
    }
}

std::optional<std::string> Transfer::streamed_digest() {
    if (!digest_) {
        return std::nullopt;
    }
    return lower_hex(digest_->finish());
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.last_arrival_ = TransferMeter::Clock::now();
    const auto line = transfer.heads_.feed(std::string_view(data, size * count));
    if (line == ResponseHeads::Line::FinalHeadEnd && !transfer.begin_response()) {
        return 0;
    }
    return size * count;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->body_piece(data, size * count) ? size * count : 0;
}

int Transfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->progress_tick() ? 0 : 1;
}

bool Transfer::stopping(Stop why) {
    stop_ = why;
    return false;
}

// The status check, the announced length and opening the partial file, once
// the final response's head is in. False stops the transfer.
bool Transfer::begin_response() {
    if (started_) {
        return !stop_;
    }
    started_ = true;
    const long status = heads_.final_status();
    if (status == 416 && s_.resuming) {
        return stopping(Stop::RangeRefused);
    }
    if (status < 200 || status > 299) {
        return stopping(Stop::BadStatus);
    }
    if (!heads_.body_coding().empty()) {
        return stopping(Stop::Coded);
    }
    const bool appending = status == 206 && s_.resuming;
    in_partial_ = appending ? s_.offset : 0;
    curl_off_t announced = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > s_.entry.size() - in_partial_) {
        return stopping(Stop::Overlong);
    }
    if (!appending && s_.offset != 0) {
        // Off the counter before the bytes leave the disk.
        s_.installer.downloaded_bytes.subtract_saturating(s_.offset);
    }
    return open_partial(appending);
}

// A partial file made here, with nothing at its name before: no other name,
// nothing in it, so it needs neither a look nor a truncation. Truncating a
// file just made would also have ext4 write it back when it is closed. False
// when something stands at the name after all.
bool Transfer::create_fresh_partial() {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    auto opened = sys::open_at(s_.folder, s_.partial_name.c_str(), kFlags, 0666);
    if (!opened) {
        return false;
    }
    fd_ = std::move(*opened);
    return true;
}

// Non-blocking and without following a link: whatever stands at the name,
// only a regular file of ours is written to. The file is looked at through
// the descriptor, before any byte changes: one that gained a second name
// since the attempt looked is left as it is and only its name here goes.
bool Transfer::open_partial(bool appending) {
    if (!appending && s_.fresh && create_fresh_partial()) {
        // Written from byte 0: hashed on the way, so the file is not read back.
        digest_.emplace();
        return true;
    }
    const int flags =
        O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (appending ? O_APPEND : 0);
    const auto open_at_name = [&](int extra,
                                  struct stat& info) -> std::pair<UniqueFd, std::error_code> {
        auto opened = sys::open_at(s_.folder, s_.partial_name.c_str(), flags | extra, 0666);
        if (!opened) {
            return {UniqueFd(), opened.error()};
        }
        const auto status = sys::fstat(opened->get());
        if (!status) {
            return {UniqueFd(), status.error()};
        }
        info = *status;
        if (!S_ISREG(info.st_mode)) {
            return {UniqueFd(), sys::errno_code(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
        }
        return {std::move(*opened), std::error_code()};
    };
    struct stat info {};
    auto [opened, error] = open_at_name(0, info);
    if (opened && !is_unshared_regular_file(info)) {
        opened.reset();
        (void)sys::unlink_at(s_.folder, s_.partial_name.c_str(), 0);
        if (appending) {
            // The bytes to continue went with the name.
            s_.installer.downloaded_bytes.subtract_saturating(s_.offset);
            return stopping(Stop::Linked);
        }
        // A file of its own, made here: nothing else has this one's name.
        std::tie(opened, error) = open_at_name(O_EXCL, info);
    }
    // Only bytes there are cut: a file made empty just now is left as it is.
    if (opened && !appending && info.st_size != 0) {
        if (const auto ec = sys::ftruncate(opened.get(), 0)) {
            error = ec;
            opened.reset();
        }
    }
    if (!opened) {
        failure_ =
            ErrorMessage{fmt::format("{} {}: {}", appending ? "Ошибка открытия" : "Ошибка создания",
                                     quoted_path(s_.partial), os_error_text(error))};
        return stopping(Stop::Failed);
    }
    fd_ = std::move(opened);
    if (!appending) {
        // Written from byte 0: hashed on the way, so the file is not read back.
        digest_.emplace();
    }
    return true;
}

bool Transfer::check_pause() {
    if (stop_ == Stop::Paused) {
        return true;
    }
    if (!s_.installer.paused.load()) {
        return false;
    }
    log_info(fmt::format("Download paused on {}", quoted_path(std::string_view(s_.entry.path()))));
    stop_ = Stop::Paused;
    return true;
}

// False stops the transfer. Called by libcurl while it waits as well, about
// once a second at the least.
bool Transfer::progress_tick() {
    if (check_pause()) {
        return false;
    }
    const auto now = TransferMeter::Clock::now();
    if (now - last_arrival_ >= s_.stall_timeout) {
        return stopping(Stop::Stalled);
    }
    const auto step = speed_limit_step(s_.meter.received(), s_.meter.seconds_since_start(now),
                                       s_.installer.speed_limit_kbps.load());
    s_.installer.speed_bps.store(step.throttled ? step.limit_bps : s_.meter.recent_speed(now));
    take_chunk_delay();
    // A pause that ended the delay stops the transfer now, not at the next
    // tick, which may be a second away on a quiet connection.
    return !check_pause();
}

bool Transfer::body_piece(const char* data, std::size_t length) {
    last_arrival_ = TransferMeter::Clock::now();
    if (!begin_response() || check_pause()) {
        return false;
    }
    if (length > s_.entry.size() - in_partial_) {
        return stopping(Stop::Overlong);
    }
    if (!write_all(data, length)) {
        return false;
    }
    in_partial_ += length;
    written_ += length;
    if (digest_) {
        digest_->add(data, length);
    }
    after_written(length);
    return true;
}

bool Transfer::write_all(const char* data, std::size_t length) {
    if (const auto ec = sys::write_all(fd_.get(), {data, length})) {
        failure_ = ErrorMessage{
            fmt::format("Ошибка записи {}: {}", quoted_path(s_.partial), os_error_text(ec))};
        return stopping(Stop::Failed);
    }
    return true;
}

// Counts what is on disk now. The limit goes by this synchronisation's own
// transfers: bytes present before it began were not transferred in the time
// measured.
void Transfer::after_written(std::size_t length) {
    auto& installer = s_.installer;
    installer.downloaded_bytes.add(length);
    const auto now = TransferMeter::Clock::now();
    const std::uint64_t received = s_.meter.arrived(length, now);
    const auto step = speed_limit_step(received, s_.meter.seconds_since_start(now),
                                       installer.speed_limit_kbps.load());
    if (step.sleep_seconds > 0) {
        // At most 0.25 s, so a pause waits no longer; taken in one piece,
        // since the limit counts on sleeping just this long.
        std::this_thread::sleep_for(std::chrono::duration<double>(step.sleep_seconds));
    }
    installer.speed_bps.store(step.throttled ? step.limit_bps : s_.meter.recent_speed(now));
    chunk_delay_due_ = s_.per_chunk_delay_ms != 0 && s_.entry.size() <= kDelayedFileMaxBytes;
}

// A wait like the others: a pause ends it, and the next callback stops the
// transfer.
void Transfer::take_chunk_delay() {
    if (chunk_delay_due_) {
        chunk_delay_due_ = false;
        (void)sleep_unless_paused(
            s_.installer,
            std::chrono::milliseconds(std::min(s_.per_chunk_delay_ms, kLongestPerChunkDelayMs)));
    }
}

} // namespace varnis
