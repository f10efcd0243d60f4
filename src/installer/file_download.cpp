#include "installer/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/beneath_dir.h"
#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/unshared_file.h"
#include "installer/digest_cache.h"
#include "installer/download_attempt.h"
#include "installer/pause_wait.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// libcurl's receive buffer: one read takes whatever the network has at hand
// up to this, so a small file arrives in as few chunks as it allows.
constexpr long kReceiveBufferBytes = 1 << 20;
constexpr long kMaxRedirects = 10;

bool is_executable_entry(std::string_view path) {
    return path.ends_with(".app") || path.ends_with(".x86_64") || path.ends_with(".arm64") ||
           path.find(".app/Contents/MacOS/") != std::string_view::npos;
}

// A folder standing at the target itself goes.
void clear_folder_at_target(const fs::path& install_dir, const fs::path& relative, int folder,
                            const std::string& name) {
    if (const auto info = sys::fstat_at(folder, name.c_str(), AT_SYMLINK_NOFOLLOW);
        info && S_ISDIR(info->st_mode)) {
        // What is left in the way fails the download's own open and is
        // reported there.
        (void)remove_all_beneath(install_dir, relative);
    }
}

// The folder root/relative, resolved below the worker's open install
// directory with one call, or none when it is the folder of the worker's
// last file.
SysResult<int> open_folder_below_root(DownloadSession::Impl& session, const fs::path& install_dir,
                                      const fs::path& relative) {
    if (!session.root || session.root_path != install_dir) {
        session.folder.reset();
        session.root = VARNIS_TRY(open_folder_beneath(install_dir, fs::path()));
        session.root_path = install_dir;
    }
    if (!session.folder || session.folder_path != relative) {
        session.folder.reset();
        session.folder = VARNIS_TRY(open_folder_beneath(session.root.get(), relative));
        session.folder_path = relative;
    }
    return session.folder.get();
}

// A file standing where a folder of the target's path is needed goes, then
// the folders are made and a folder standing at the target itself goes.
// Nothing passes through a link below the install directory. Gives the
// target's folder, open (the session holds it).
Result<int> prepare_target(const DownloadJob& job) {
    const fs::path& install_dir = job.install_dir;
    const fs::path relative = job.entry.path();
    const fs::path parent = relative.parent_path();
    const std::string name = relative.filename().native();
    DownloadSession::Impl& session = job.session.impl();
    // Usually the folder is there already, and then nothing else is in the
    // way of it.
    if (const auto folder = open_folder_below_root(session, install_dir, parent)) {
        if (!job.untouched) {
            clear_folder_at_target(install_dir, relative, *folder, name);
        }
        return *folder;
    }
    for (fs::path ancestor = parent; !ancestor.empty(); ancestor = ancestor.parent_path()) {
        const auto status = status_beneath(install_dir, ancestor);
        if (status && S_ISREG(status->st_mode)) {
            // Best effort: what stays fails the folder's creation below.
            (void)remove_beneath(install_dir, ancestor);
        }
    }
    const auto folder_failure = [&](std::error_code ec) {
        return fail("Не удалось создать папку {}: {}",
                    quoted_path((install_dir / relative).parent_path()), os_error_text(ec));
    };
    if (const auto ec = create_directories_beneath(install_dir, parent)) {
        return folder_failure(ec);
    }
    auto folder = open_folder_beneath(install_dir, parent);
    if (!folder) {
        return folder_failure(folder.error());
    }
    clear_folder_at_target(install_dir, relative, folder->get(), name);
    session.folder = std::move(*folder);
    session.folder_path = parent;
    return session.folder.get();
}

// The file is verified and in place; a launch that then cannot run it
// reports that itself. Whatever was put at its name since the rename (a link
// to a file outside the game) keeps its mode.
void mark_executable(const FileJob& file) {
    const auto fd = sys::open_at(file.folder, file.name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!fd) {
        return;
    }
    if (const auto info = sys::fstat(fd->get()); info && is_unshared_regular_file(*info)) {
        (void)sys::fchmod(fd->get(), 0755);
    }
}

// No fsync: a file torn by a power cut fails its digest at the next scan (the
// digest cache lives in memory only) and is fetched again.
Result<DownloadOutcome> install_verified(const FileJob& file, const AttemptEnd& end) {
    const DownloadJob& job = file.job;
    const auto rename = [&file] {
        return sys::rename_at(file.folder, file.partial_name.c_str(), file.folder,
                              file.name.c_str());
    };
    std::error_code ec = rename();
    if (ec == std::errc::is_a_directory || ec == std::errc::directory_not_empty ||
        ec == std::errc::file_exists) {
        // A folder at the target that nobody looked for (the scan saw none)
        // or that came since: it goes as it would have before the download.
        clear_folder_at_target(job.install_dir, file.relative, file.folder, file.name);
        ec = rename();
    }
    if (ec) {
        return fail("Не удалось переименовать {} -> {}: {}", quoted_path(file.partial),
                    quoted_path(file.target), os_error_text(ec));
    }
    if (is_executable_entry(job.entry.path())) {
        mark_executable(file);
    }
    // The rename and the mode leave the modification time as the last write
    // left it, which the transfer saw.
    if (end.verified_file) {
        remember_file_digest(job.install_dir, job.entry.path(), *end.verified_file, end.digest);
    } else {
        remember_file_digest(job.install_dir, job.entry.path(), end.digest);
    }
    log_info(fmt::format("Installed {} ({} bytes, sha256 OK)",
                         quoted_path(std::string_view(job.entry.path())), job.entry.size()));
    return DownloadOutcome::Installed;
}

} // namespace

DownloadSession::DownloadSession() : impl_(std::make_unique<Impl>()) {
    impl_->curl.http_only_following_redirects(kMaxRedirects)
        .set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

DownloadSession::~DownloadSession() = default;

namespace {

Result<DownloadOutcome> download_into_place(const DownloadJob& job) {
    const FileJob file = file_job_for(job, VARNIS_TRY(prepare_target(job)));
    RetryPolicy policy(job.server, job.unreachable_grace);
    bool first = true;
    for (;;) {
        if (job.installer.paused.load()) {
            return DownloadOutcome::Paused;
        }
        AttemptEnd end = attempt_download(file, policy.attempt(), first && job.untouched);
        first = false;
        if (end.kind != AttemptEnd::Kind::Retry && end.kind != AttemptEnd::Kind::Paused) {
            policy.reached();
        }
        switch (end.kind) {
        case AttemptEnd::Kind::Verified:
            return install_verified(file, end);
        case AttemptEnd::Kind::Paused:
            return DownloadOutcome::Paused;
        case AttemptEnd::Kind::Failed:
            return std::unexpected(std::move(end.error));
        case AttemptEnd::Kind::Retry:
            break;
        }
        const auto wait = policy.after_failure(end.setback, RetryPolicy::Clock::now());
        if (!wait) {
            return std::unexpected(std::move(end.error));
        }
        if (!sleep_unless_paused(job.installer, *wait)) {
            return DownloadOutcome::Paused;
        }
    }
}

} // namespace

Result<DownloadOutcome> download_single_file_with_resume(const DownloadJob& job) {
    auto outcome = download_into_place(job);
    if (outcome != DownloadOutcome::Installed) {
        // Whatever went wrong may have been the folder itself (removed
        // meanwhile): the next file opens its folder anew.
        job.session.impl().folder.reset();
    }
    return outcome;
}

} // namespace varnis
