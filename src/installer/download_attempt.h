#pragma once

#include <filesystem>
#include <string>

#include "cdn/curl_easy.h"
#include "core/error_message.h"
#include "core/unique_fd.h"
#include "installer/file_download.h"
#include "installer/retry_policy.h"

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
// when no attempt is left, and how far the attempt got, which decides
// whether it counts against the attempts.
struct AttemptEnd {
    enum class Kind { Verified, Paused, Retry, Failed };
    Kind kind;
    // The verified partial file's digest.
    std::string digest;
    ErrorMessage error;
    Setback setback = Setback::Missed;
};

// One request for the file, continuing its partial file where that can be,
// and the checks of what arrived. `attempt` is the number the log lines and
// messages show.
AttemptEnd attempt_download(const FileJob& file, int attempt);

} // namespace varnis
