#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "cdn/curl_easy.h"
#include "core/error_message.h"
#include "core/unique_fd.h"
#include "installer/file_download.h"

namespace varnis {

struct DownloadSession::Impl {
    CurlEasy curl;
};

// What every attempt at one file needs: the job and the paths it names.
struct FileJob {
    const DownloadJob& job;
    // install directory / entry path, and the same below the install
    // directory, for its partial file too.
    std::filesystem::path target;
    std::filesystem::path relative;
    std::filesystem::path partial_relative;
    std::filesystem::path partial;
    std::string url;
    // The target's folder, opened once without passing through a link, and
    // the names of the target and its partial file in it: every step on the
    // file resolves one name, not the whole path again.
    UniqueFd folder;
    std::string name;
    std::string partial_name;
};

// `folder` is the target's folder, opened with open_folder_beneath.
FileJob file_job_for(const DownloadJob& job, UniqueFd folder);

// How one attempt ended. A retry carries the error the download fails with
// when no attempt is left, and whether the attempt moved the partial file
// forward enough not to count against the attempts.
struct AttemptEnd {
    enum class Kind { Verified, Paused, Retry, Failed };
    Kind kind;
    // The verified partial file's digest.
    std::string digest;
    ErrorMessage error;
    bool progressed = false;
};

// One request for the file, continuing its partial file where that can be,
// and the checks of what arrived. `attempt` is the number the log lines and
// messages show.
AttemptEnd attempt_download(const FileJob& file, int attempt);

// The attempts at one file. An attempt that moved the partial file forward
// by at least 64 KiB leaves the count as it was, so a link that drops every
// so often still finishes; three in a row without that end the download,
// the second and third after a wait of 1 s and 2 s.
class RetryPolicy {
public:
    static constexpr int kAttempts = 3;
    static constexpr std::uint64_t kProgressBytes = 64UL * 1024;

    // The number of the next attempt, 1 to 3.
    int attempt() const { return misses_ + 1; }
    // After an attempt that is to be retried: the wait before the next one,
    // or nullopt when none is left.
    std::optional<std::chrono::milliseconds> after_failure(bool progressed);

private:
    int misses_ = 0;
};

} // namespace varnis
