#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "cdn/curl_easy.h"
#include "core/error_message.h"
#include "core/sha256.h"
#include "core/unique_fd.h"
#include "installer/installer_state.h"
#include "installer/transfer_meter.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Why a transfer stopped before libcurl finished it.
enum class Stop {
    // The user paused; the chunk at hand is not written.
    Paused,
    // The final status is outside 200 to 299.
    BadStatus,
    // A Range the server cannot satisfy (416): the partial file is no prefix
    // of the file it serves.
    RangeRefused,
    // The body would make the partial file longer than the entry.
    Overlong,
    // The body comes in a content or transfer coding (gzip, say) that
    // libcurl, asked for none, would hand over undecoded: it is not the
    // file's bytes, and no Range of it continues them.
    Coded,
    // The partial file could not be opened or written; `failure()` says why.
    Failed,
    // No byte arrived for the stall time.
    Stalled,
    // The partial file to continue gained another name (a hard link) after
    // the attempt looked at it; its name here is gone, the bytes to continue
    // with it.
    Linked,
};

// One response written into a partial file, driven by libcurl's callbacks.
//
// libcurl hands the body over in pieces of at most 16 KiB, however much one
// network read brought. Each piece is checked for a pause and the size,
// written, then counted, and the speed limit is applied to it; the per-chunk
// delay comes once the network has nothing more at hand (libcurl's progress
// tick), so a small file that arrives at once is one chunk. The tick also
// notices a pause and a stall when nothing arrives, and keeps the speed
// shown falling then.
class Transfer {
public:
    struct Setup {
        const ManifestFileEntry& entry;
        InstallerState& installer;
        TransferMeter& meter;
        // The partial file as messages name it, and again as its folder
        // (opened without passing through a link) and its name there.
        const std::filesystem::path& partial;
        int folder;
        const std::string& partial_name;
        bool resuming;
        // Nothing stood at the partial file's name when the attempt looked:
        // a file written from byte 0 is then made with O_EXCL, and one made
        // so is the launcher's own and empty without a look at it.
        bool fresh;
        std::uint64_t offset;
        std::uint64_t per_chunk_delay_ms;
        std::chrono::milliseconds stall_timeout;
    };

    explicit Transfer(Setup setup);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Points the handle's callbacks at this transfer.
    void attach(CurlEasy& curl);
    // After libcurl returned: a response without body is begun here, then
    // the partial file is closed and the delay owed for the last chunk taken.
    void finish(CURLcode code);

    bool started() const { return started_; }
    const std::optional<Stop>& stop() const { return stop_; }
    long status() const { return heads_.final_status(); }
    // The coding that stopped the transfer, as "Content-Encoding: gzip".
    const std::string& body_coding() const { return heads_.body_coding(); }
    const ErrorMessage& failure() const { return failure_; }
    // Body bytes this transfer wrote into the partial file.
    std::uint64_t written() const { return written_; }
    // The partial file as the transfer left it (its length and modification
    // time), looked at through its descriptor before it was closed; none when
    // it was never opened or could not be looked at.
    const std::optional<struct stat>& left_file() const { return left_file_; }
    // The digest of everything written, when the file was written from 0.
    std::optional<std::string> streamed_digest();

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool begin_response();
    bool open_partial(bool appending);
    bool create_fresh_partial();
    bool body_piece(const char* data, std::size_t length);
    bool write_all(const char* data, std::size_t length);
    bool progress_tick();
    bool check_pause();
    void after_written(std::size_t length);
    void take_chunk_delay();
    bool stopping(Stop why);

    Setup s_;
    CURL* curl_ = nullptr;
    ResponseHeads heads_;
    UniqueFd fd_;
    bool started_ = false;
    bool chunk_delay_due_ = false;
    std::optional<Stop> stop_;
    ErrorMessage failure_;
    // Bytes in the partial file: the resumed offset plus what was written.
    std::uint64_t in_partial_ = 0;
    std::uint64_t written_ = 0;
    TransferMeter::Clock::time_point last_arrival_;
    std::optional<Sha256Stream> digest_;
    std::optional<struct stat> left_file_;
};

} // namespace varnis
