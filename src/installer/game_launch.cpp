#include "installer/game_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/posix_io.h"
#include "core/quoted_path.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "platform/process_spawn.h"
#include "platform/program_search.h"
#include "platform/quarantine.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kFixedExecutableNames = {"Varnis of the Krulen",
                                                                   "VarnisOfTheKrulen", "Tolvenor"};

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The CFBundleExecutable value of a text property list, as the bundle's own
// tools would find it in the usual layout; nullopt when absent or empty.
std::optional<std::string> bundle_executable_name(const fs::path& plist_path) {
    const auto text = read_whole_file(plist_path);
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    constexpr std::string_view kKey = "<key>CFBundleExecutable</key>";
    constexpr std::string_view kOpen = "<string>";
    constexpr std::string_view kClose = "</string>";
    const auto key = text->find(kKey);
    if (key == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(*text).substr(key + kKey.size());
    const auto open = rest.find(kOpen);
    const auto close = rest.find(kClose);
    if (open == std::string_view::npos || close == std::string_view::npos ||
        close < open + kOpen.size()) {
        return std::nullopt;
    }
    const auto name =
        strip_unicode_whitespace(rest.substr(open + kOpen.size(), close - open - kOpen.size()));
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

fs::path first_listed_regular_file(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code type_ec;
        // A ".part" is a file still downloading, never the game.
        if (!name.starts_with('.') && !name.ends_with(".part") && it->is_regular_file(type_ec)) {
            return it->path();
        }
    }
    return {};
}

fs::path resolve_executable(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        return target;
    }
    const fs::path contents = target / "Contents";
    const fs::path exe_dir = contents / "MacOS";
    if (const auto name = bundle_executable_name(contents / "Info.plist")) {
        if (is_file(exe_dir / *name)) {
            return exe_dir / *name;
        }
    }
    for (const auto name : kFixedExecutableNames) {
        if (is_file(exe_dir / name)) {
            return exe_dir / name;
        }
    }
    if (auto listed = first_listed_regular_file(exe_dir); !listed.empty()) {
        return listed;
    }
    return exe_dir / kFixedExecutableNames.front();
}

// A "#!" line naming python in the first 64 bytes: such games are started
// through python3, since the bundle's interpreter line may not resolve here.
bool is_python_script(const fs::path& executable) {
    const auto fd = sys::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd) {
        return false;
    }
    char buffer[64];
    const auto n = sys::read(fd->get(), buffer, sizeof buffer);
    if (!n || *n == 0) {
        return false;
    }
    const auto text = to_utf8_lossy(std::string_view(buffer, *n));
    return text.starts_with("#!") && text.find("python") != std::string::npos;
}

std::int32_t exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        const int signal_number = WTERMSIG(wait_status);
        // Interrupt and terminate are how a user quits the game on purpose.
        if (signal_number == SIGINT || signal_number == SIGTERM) {
            return 0;
        }
        return -signal_number;
    }
    return -1;
}

Result<std::uint32_t> start_game(const std::shared_ptr<InstallerState>& installer,
                                 const GameManifest& manifest, const GameLaunchRequest& launch) {
    const auto [token, lang, age_verified, extra_args, force_crash] = launch;
    const fs::path install_dir = installer->install_dir.copy();
    const fs::path target = install_dir / manifest.launch.macos;
    clear_macos_quarantine(target);

    const fs::path executable = resolve_executable(target);
    if (!is_file(executable)) {
        return fail("Исполняемый файл игры не найден: {}", quoted_path(executable));
    }
    std::error_code ec;
    fs::permissions(executable, fs::perms(0755), fs::perm_options::replace, ec);

    // The child changes into the install directory before it starts, so a
    // relative path would no longer name the executable there.
    std::error_code absolute_ec;
    fs::path program = fs::absolute(executable, absolute_ec);
    if (absolute_ec) {
        program = executable;
    }

    std::vector<std::string> game_arguments = {
        fmt::format("--launcher-token={}", token),
        fmt::format("--lang={}", lang),
        fmt::format("--age-verified={}", age_verified ? "1" : "0"),
    };
    if (extra_args) {
        for (const auto word : split_unicode_whitespace(*extra_args)) {
            game_arguments.emplace_back(word);
        }
    }

    platform::SpawnRequest request;
    if (is_python_script(executable)) {
        // Python finds its library beside the program its argv[0] names and
        // searches PATH itself for a bare name, through the folders the
        // search passed over too: named by the file the search checked, it
        // looks nowhere else.
        const auto python = platform::find_program("python3");
        if (!python) {
            return fail("Не удалось запустить игру {}: {}", quoted_path(executable),
                        os_error_text(ENOENT));
        }
        request.program = python->file.string();
        request.arguments.push_back(program.string());
    } else {
        request.program = program.string();
    }
    request.arguments.insert(request.arguments.end(), game_arguments.begin(), game_arguments.end());
    request.working_directory = install_dir;
    if (force_crash) {
        request.extra_environment.emplace_back("VARNIS_FORCE_CRASH", "1");
    }

    const auto pid = platform::spawn_process(request);
    if (!pid) {
        return fail("Не удалось запустить игру {}: {}", quoted_path(executable), pid.error().text);
    }

    installer->crash_prompt.store(false);
    installer->last_exit_code.replace(std::nullopt);
    log_info(fmt::format("Launched game {} (PID={}, lang={}, age_verified={})",
                         quoted_path(executable), *pid, lang, age_verified ? "true" : "false"));
    try {
        std::thread(game_watch_thread, *pid, installer).detach();
    } catch (const std::system_error& error) {
        // Nobody can wait for this game: treated as a failed wait, so the
        // launcher does not stay "running" for ever.
        log_error(fmt::format("Error waiting for game process: {}", error.what()));
        installer->game_running.store(false);
    }
    return static_cast<std::uint32_t>(*pid);
}

} // namespace

Result<std::uint32_t> launch_installed_game(std::shared_ptr<InstallerState> installer,
                                            const GameManifest& manifest,
                                            const GameLaunchRequest& request) {
    // Claimed before anything else so two launches that arrive together
    // cannot both pass the test; handed back when the start fails.
    bool expected = false;
    if (!installer->game_running.compare_exchange_strong(expected, true)) {
        return fail("Игра уже запущена");
    }
    auto started = start_game(installer, manifest, request);
    if (!started) {
        installer->game_running.store(false);
    }
    return started;
}

void game_watch_thread(pid_t child, std::shared_ptr<InstallerState> installer) {
    int status = 0;
    if (const auto waited = sys::waitpid(child, status, 0); !waited) {
        log_error(fmt::format("Error waiting for game process: {}", os_error_text(waited.error())));
    } else {
        const std::int32_t code = exit_code_of(status);
        installer->last_exit_code.replace(code);
        if (code != 0) {
            installer->crash_prompt.store(true);
            log_error(fmt::format("Game process exited with code {}", code));
        } else {
            log_info("Game process exited cleanly (code 0)");
        }
    }
    installer->game_running.store(false);
}

} // namespace varnis
