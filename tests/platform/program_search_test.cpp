/*
 * Checks find_program, which resolves a bare name against PATH, and the same search as
 * run_process_capture uses it for requests given by name. The cases show which sources are
 * refused. A folder is refused when it is relative, owned by another user, or writable by group or
 * others. A folder is also refused when its parent is writable by all, unless that parent is
 * sticky. A program file is refused when it is writable by group or others or owned by another
 * user. A link counts by where it leads. The child's PATH keeps only the folders that passed, and
 * an unset PATH falls back to the system folders. SandboxTest supplies a scratch folder, and each
 * test::ScopedEnv sets or unsets one variable for its scope.
 */
#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process_spawn.h"
#include "support/sandbox.h"

namespace varnis::platform {
namespace {

namespace fs = std::filesystem;

// The name is one no real PATH folder should hold, so any hit can only be a file the test planted.
constexpr const char* kTool = "varnis-probe-tool";

// Keeps only the path from find_program's result, so each expectation compares a single optional
// path.
std::optional<fs::path> found_at(std::string_view name) {
    const auto found = find_program(name);
    return found ? std::optional(found->path) : std::nullopt;
}

// A tool of that name in a folder of the given mode under a parent of the
// given mode, that folder alone on PATH.
class ProgramSearchTest : public test::SandboxTest {
protected:
    // Writes the tool first and applies the folder modes last, so the modes under test never get
    // in the way of creating the file. The returned bin folder is the one later put alone on PATH.
    fs::path plant(const std::string& folder, mode_t parent_mode, mode_t folder_mode) {
        const fs::path parent = sandbox_path() / folder;
        const fs::path bin = parent / "bin";
        fs::create_directories(bin);
        test::write_file(bin / kTool, "#!/bin/sh\necho planted\n");
        fs::permissions(bin / kTool, fs::perms::owner_all);
        ::chmod(bin.c_str(), folder_mode);
        ::chmod(parent.c_str(), parent_mode);
        return bin;
    }
};

TEST_F(ProgramSearchTest, OnlyFoldersNoOtherUserCanChangeSupplyAProgram) {
    struct Case {
        const char* name;
        mode_t parent_mode;
        mode_t folder_mode;
        bool found;
    };
    // The sticky bit excuses a folder that all may write only when it is the parent. The same
    // 01777 on the tool's own folder is still refused. Group write (0775) is refused just as world
    // write is.
    const Case cases[] = {
        {"a folder of ours", 0755, 0755, true},
        {"below a sticky folder all may write", 01777, 0755, true},
        {"a folder others may write", 0755, 0777, false},
        {"a folder its group may write", 0755, 0775, false},
        {"a sticky folder all may write", 0755, 01777, false},
        {"below a folder all may write", 0777, 0755, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bin = plant(c.name, c.parent_mode, c.folder_mode);
        // Each iteration sets PATH to that case's folder alone; ScopedEnv restores the previous
        // value when the iteration ends.
        const test::ScopedEnv path("PATH", bin.c_str());
        EXPECT_EQ(found_at(kTool), c.found ? std::optional(bin / kTool) : std::nullopt);
    }
}

TEST_F(ProgramSearchTest, RelativeEntriesAndOtherOwnersNeverSupplyOne) {
    const fs::path bin = plant("ours", 0755, 0755);
    // Makes the planted folder the working directory, so ".", "./", an empty entry and the
    // relative "bin" would all reach the tool if they were honoured.
    fs::current_path(bin);
    // An empty PATH, a lone ":" (two empty entries), "." and "./" all name the working directory
    // in shell convention, and "bin" is relative to it; none may yield the tool.
    for (const char* entries : {"", ".", "bin", ":", "./"}) {
        const test::ScopedEnv path("PATH", entries);
        EXPECT_EQ(found_at(kTool), std::nullopt) << '"' << entries << '"';
    }
    // Only root can hand the folder to another owner, so other users skip this part.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(bin.c_str(), 65534, 65534), 0);
        const test::ScopedEnv path("PATH", bin.c_str());
        EXPECT_EQ(found_at(kTool), std::nullopt);
    }
}

// Without PATH the system's own folders serve, as for any program started
// by name; with nothing safe on PATH there is no program, which fails to
// start as a missing one does.
TEST_F(ProgramSearchTest, WithoutPathTheSystemsFoldersServe) {
    // The world-writable folder (0777) also gets a fake sh that would print "planted" instead of
    // "system".
    const fs::path bin = plant("open", 0755, 0777);
    test::write_file(bin / "sh", "#!/bin/sh\necho planted\n");
    fs::permissions(bin / "sh", fs::perms::owner_all);
    SpawnRequest request;
    request.program = "sh";
    request.arguments = {"-c", "echo system"};
    {
        // A nullptr value unsets PATH for this block.
        const test::ScopedEnv path("PATH", nullptr);
        const auto sh = found_at("sh");
        ASSERT_TRUE(sh.has_value());
        // With PATH unset, the name resolves into one of the system folders, never into the
        // planted one.
        EXPECT_TRUE(*sh == "/bin/sh" || *sh == "/usr/bin/sh") << *sh;
        // Starting by name goes through the same search, so the real sh runs and prints "system".
        const auto run = run_process_capture(request, {}, std::chrono::seconds(10));
        ASSERT_TRUE(run.has_value()) << run.error().text;
        EXPECT_EQ(run->standard_output, "system\n");
    }
    const test::ScopedEnv path("PATH", bin.c_str());
    // PATH's only entry is writable by all, so no folder qualifies. The name then resolves to
    // nothing, and the start fails with the ENOENT text a missing program gives.
    EXPECT_EQ(found_at("sh"), std::nullopt);
    const auto refused = run_process_capture(request, {}, std::chrono::seconds(10));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "No such file or directory (os error 2)");
}

// A tool that appends `word` to `record` when it runs.
void write_tool(const fs::path& file, const fs::path& record, std::string_view word, mode_t mode) {
    // The record path sits inside single quotes in the script, and ">>" appends one line per run,
    // so the record's line count equals the number of runs.
    test::write_file(file,
                     "#!/bin/sh\necho " + std::string(word) + " >> '" + record.string() + "'\n");
    ::chmod(file.c_str(), mode);
}

std::size_t lines_of(const fs::path& record) {
    // Counts the newlines in a record written by write_tool tools, which is one per run.
    return static_cast<std::size_t>(std::ranges::count(test::read_file(record), '\n'));
}

// Another user's program waits behind the first folder of PATH, the
// player's own tool in the second: whatever way the first leads to the
// other's program, the player's starts, every time. "shared" is a folder
// all may write whose sticky bit keeps others from moving what is not theirs
// (as /tmp).
TEST_F(ProgramSearchTest, AProgramAnotherUserCouldChangeNeverStarts) {
    // One set of folders per case, all under that case's own numbered root.
    struct Layout {
        fs::path shared;  // 01777
        fs::path ours;    // a folder of the player's, first on PATH unless a case says
        fs::path safe;    // the player's tool, second on PATH
        fs::path planted; // what the other user's program records
        fs::path ran;     // what the player's tool records
    };
    struct Case {
        const char* name;
        // Plants the other user's program; the first entry of PATH.
        std::function<fs::path(const Layout&)> plant;
        // When set, a thread keeps turning the first PATH entry between two targets while the
        // starts run.
        bool swapped_while_starting = false;
        // The case needs chown to another owner, so it runs only as root.
        bool as_root_only = false;
    };
    const Case cases[] = {
        {"a link in a folder of ours to a program in a folder all may write",
         [](const Layout& at) {
             // The link sits in a folder of ours, but its target lies in the shared folder, and
             // the target's folder is the one judged.
             write_tool(at.shared / kTool, at.planted, "planted", 0755);
             fs::create_symlink(at.shared / kTool, at.ours / kTool);
             return at.ours;
         }},
        {"a program file anyone may write",
         [](const Layout& at) {
             // The file sits in our folder but is writable by all; for 0775 below, by its group.
             write_tool(at.ours / kTool, at.planted, "planted", 0777);
             return at.ours;
         }},
        {"a program file its group may write",
         [](const Layout& at) {
             write_tool(at.ours / kTool, at.planted, "planted", 0775);
             return at.ours;
         }},
        {"a program file of another user",
         [](const Layout& at) {
             write_tool(at.ours / kTool, at.planted, "planted", 0755);
             // Hands the file to another owner, which is possible only as root; hence the case's
             // as_root_only flag.
             EXPECT_EQ(::chown((at.ours / kTool).c_str(), 65534, 65534), 0);
             return at.ours;
         },
         false, true},
        {"a link to a program in another folder of ours starts that program",
         [](const Layout& at) {
             fs::create_directories(at.ours / "other");
             // This link's target records "ran", so the case expects three runs in ran.log: a link
             // into a folder of ours is accepted.
             write_tool(at.ours / "other" / kTool, at.ran, "ran", 0755);
             fs::create_symlink(at.ours / "other" / kTool, at.ours / kTool);
             return at.ours;
         }},
        {"an entry that is a link in a folder all may write, turned between the "
         "player's folder and that folder while programs start",
         [](const Layout& at) {
             // The PATH entry is itself a link in the shared folder, first pointing at the
             // player's safe folder; the swapper then keeps turning it.
             write_tool(at.shared / kTool, at.planted, "planted", 0755);
             fs::create_symlink(at.safe, at.shared / "bin");
             return at.shared / "bin";
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_root_only && ::geteuid() != 0) {
            continue;
        }
        // index advances only for cases that run, and each case gets a fresh root, so no case sees
        // another's files.
        const fs::path root = sandbox_path() / std::to_string(index++);
        const Layout at{.shared = root / "shared",
                        .ours = root / "ours" / "bin",
                        .safe = root / "safe" / "bin",
                        .planted = root / "planted.log",
                        .ran = root / "ran.log"};
        fs::create_directories(at.shared);
        ::chmod(at.shared.c_str(), 01777);
        fs::create_directories(at.ours);
        write_tool(at.safe / kTool, at.ran, "ran", 0755);
        const fs::path first = c.plant(at);
        // The planted entry comes first and the player's safe folder second, so a refused first
        // entry falls through to the player's tool.
        const std::string path = first.string() + ":" + at.safe.string();
        const test::ScopedEnv path_env("PATH", path.c_str());

        std::jthread swapper;
        if (c.swapped_while_starting) {
            // The swapper builds each new link under a side name and renames it over the entry.
            // The rename replaces the entry in one step, so it always exists and points at either
            // the shared folder or the safe one. The loop runs until the jthread's stop is
            // requested.
            swapper = std::jthread([&](std::stop_token stop) {
                const fs::path turning = at.shared / "bin.next";
                for (bool to_shared = true; !stop.stop_requested(); to_shared = !to_shared) {
                    ::unlink(turning.c_str());
                    if (::symlink((to_shared ? at.shared : at.safe).c_str(), turning.c_str()) ==
                        0) {
                        ::rename(turning.c_str(), first.c_str());
                    }
                }
            });
        }
        // 200 starts give the race many chances to land mid-lookup; the fixed layouts need only 3.
        const std::size_t starts = c.swapped_while_starting ? 200 : 3;
        SpawnRequest request;
        request.program = kTool;
        for (std::size_t i = 0; i < starts; ++i) {
            const auto run = run_process_capture(request, {}, std::chrono::seconds(30));
            ASSERT_TRUE(run.has_value()) << run.error().text;
            EXPECT_EQ(run->exit_status, 0);
        }
        // The swapper is stopped before the records are read, so no start overlaps the checks.
        if (swapper.joinable()) {
            swapper.request_stop();
            swapper.join();
        }
        // No start ran the planted program, and every start ran the player's tool exactly once.
        EXPECT_EQ(lines_of(at.planted), 0U);
        EXPECT_EQ(lines_of(at.ran), starts);
    }
}

// What a tool found by name starts by name in turn comes from the folders
// the search took: a folder it passed over is not on the tool's PATH. The
// desktop's own xdg-open, a script, looks for its helpers there.
TEST_F(ProgramSearchTest, AToolStartedByNameFindsItsOwnProgramsOnlyWhereTheSearchLooked) {
    // open_to_all is writable by all and not sticky, so the search passes over it, as it does over
    // the relative "bin" entry.
    const fs::path open_to_all = sandbox_path() / "open-to-all";
    const fs::path ours = sandbox_path() / "ours" / "bin";
    const fs::path more = sandbox_path() / "more" / "bin";
    const fs::path planted = sandbox_path() / "planted.log";
    const fs::path ran = sandbox_path() / "ran.log";
    fs::create_directories(open_to_all);
    ::chmod(open_to_all.c_str(), 0777);
    const char* inner = "varnis-probe-inner";
    write_tool(open_to_all / inner, planted, "planted", 0755);
    write_tool(more / inner, ran, "ran", 0755);
    // The outer tool prints the PATH it was given, then starts the inner tool by name through its
    // own shell.
    test::write_file(ours / kTool, std::string("#!/bin/sh\necho \"$PATH\"\n") + inner + "\n");
    ::chmod((ours / kTool).c_str(), 0755);
    {
        const std::string path =
            open_to_all.string() + ":" + ours.string() + ":bin:" + more.string();
        const test::ScopedEnv path_env("PATH", path.c_str());
        SpawnRequest request;
        request.program = kTool;
        const auto run = run_process_capture(request, {}, std::chrono::seconds(30));
        ASSERT_TRUE(run.has_value()) << run.error().text;
        // The child's PATH keeps only the two folders that passed, in their order. The inner name
        // therefore resolves to more's copy, which records "ran", never to the copy in
        // open_to_all.
        EXPECT_EQ(run->standard_output, ours.string() + ":" + more.string() + "\n");
        EXPECT_EQ(lines_of(planted), 0U);
        EXPECT_EQ(lines_of(ran), 1U);
    }

    // The xdg-open part runs only where xdg-open itself can be found.
    if (!find_program("xdg-open")) {
        return;
    }
    // Each helper name records its own name into planted.log, so a failure shows which helper was
    // started.
    for (const char* helper :
         {"which",     "xdg-mime", "gio",        "run-mailcap", "mimeopen",    "kde-open",
          "kde-open5", "exo-open", "gnome-open", "gvfs-open",   "www-browser", "x-www-browser",
          "links2",    "elinks",   "links",      "lynx",        "w3m",         "sensible-browser",
          "firefox",   "chromium"}) {
        write_tool(open_to_all / helper, planted, helper, 0755);
    }
    // The open folder comes before the system folders, so any helper xdg-open looks up by name
    // would be found there first if the child's PATH kept it.
    const test::ScopedEnv path("PATH", (open_to_all.string() + ":/usr/bin:/bin").c_str());
    // The display, desktop and browser variables are unset for the run, so the caller's session
    // does not decide what xdg-open tries.
    const test::ScopedEnv display("DISPLAY", nullptr);
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    const test::ScopedEnv browser("BROWSER", nullptr);
    SpawnRequest request;
    request.program = "xdg-open";
    request.arguments = {sandbox_path().string()};
    (void)run_process_capture(request, {}, std::chrono::seconds(30));
    // On failure the message shows the record, and so the names of the helpers that ran.
    EXPECT_EQ(lines_of(planted), 0U) << test::read_file(planted);
}

} // namespace
} // namespace varnis::platform
