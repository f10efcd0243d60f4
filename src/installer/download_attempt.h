#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cdn/curl_easy.h"
#include "cdn/curl_multi.h"
#include "core/error_message.h"
#include "core/unique_fd.h"
#include "installer/file_download.h"
#include "installer/retry_policy.h"

namespace varnis {

struct DownloadSession::Impl {
    // Holds the connection between the worker's files.
    CurlMulti transfers;
    CurlEasy curl;
    // The install directory, opened once for the worker's files: a file's
    // folder is resolved below it, without a link, with one call.
    std::filesystem::path root_path;
    UniqueFd root;
    // The folder of the worker's last file, kept open for its next file in
    // the same folder (a manifest lists its files folder by folder). It was
    // reached without a link, and a link put on the way since leads no write
    // elsewhere. Dropped after a download that did not end installed.
    std::filesystem::path folder_path;
    UniqueFd folder;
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
    // The target's folder, opened without passing through a link (the
    // session holds it), and the names of the target and its partial file in
    // it: every step on the file resolves one name, not the whole path again.
    int folder = -1;
    std::string name;
    std::string partial_name;
};

// `folder` is the target's folder, opened with open_folder_beneath and held
// open for as long as the FileJob is used.
FileJob file_job_for(const DownloadJob& job, int folder);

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
    // The verified partial file as the transfer left it, when it was looked
    // at then.
    std::optional<struct stat> verified_file = std::nullopt;
};

// One request for the file, continuing its partial file where that can be,
// and the checks of what arrived. `attempt` is the number the log lines and
// messages show. `partial_known_absent`: the caller has just seen that no
// partial file is there, so the attempt need not look again.
AttemptEnd attempt_download(const FileJob& file, int attempt, bool partial_known_absent = false);

} // namespace varnis
