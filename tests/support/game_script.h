#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer_state.h"
#include "support/sandbox.h"
#include "support/wait_until.h"

namespace varnis::test {

// What a stand-in game wrote about how it was started.
struct GameRun {
    std::string program;
    std::string cwd;
    std::string force_crash; // "unset" when the variable was absent
    std::vector<std::string> args;
};

// A shell-script game that records its start in `record` (written whole
// before it goes on with `then`), under the name `name`.
inline std::string recording_shell_game(std::string_view name, const std::filesystem::path& record,
                                        std::string_view then = "exit 0") {
    const std::string out = record.string();
    return "#!/bin/sh\n{\n  echo \"program=" + std::string(name) +
           "\"\n  echo \"cwd=$(pwd -P)\"\n  echo \"crash=${VARNIS_FORCE_CRASH-unset}\"\n"
           "  for a in \"$@\"; do echo \"arg=$a\"; done\n} > '" +
           out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n" + std::string(then) + "\n";
}

// The same in Python, behind an interpreter line that names python but
// exists nowhere, so it runs only when started through python3.
inline std::string recording_python_game(std::string_view name,
                                         const std::filesystem::path& record) {
    return "#!/nonexistent/python9\nimport os, sys\nlines = ['program=" + std::string(name) +
           "', 'cwd=' + os.path.realpath(os.getcwd()), 'crash=' + "
           "os.environ.get('VARNIS_FORCE_CRASH', 'unset')]\nlines += ['arg=' + a for a in "
           "sys.argv[1:]]\nopen(" +
           "'" + record.string() + ".tmp', 'w').write('\\n'.join(lines) + '\\n')\nos.rename('" +
           record.string() + ".tmp', '" + record.string() + "')\n";
}

inline void write_executable(const std::filesystem::path& path, std::string_view text,
                             std::filesystem::perms perms = std::filesystem::perms(0755)) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, text);
    std::filesystem::permissions(path, perms);
}

inline std::optional<GameRun> read_game_run(const std::filesystem::path& record) {
    std::error_code ec;
    if (!std::filesystem::exists(record, ec)) {
        return std::nullopt;
    }
    GameRun run;
    std::istringstream lines(read_file(record));
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "program") {
            run.program = value;
        } else if (key == "cwd") {
            run.cwd = value;
        } else if (key == "crash") {
            run.force_crash = value;
        } else if (key == "arg") {
            run.args.push_back(value);
        }
    }
    return run;
}

// Waits until the watch thread has recorded the game's end; false after a
// generous limit, which only a hung game reaches.
inline bool wait_until_game_ends(const InstallerState& installer,
                                 std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_until([&] { return !installer.game_running.load(); }, limit);
}

} // namespace varnis::test
