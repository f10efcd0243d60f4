#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/process_spawn.h"
#include "support/sandbox.h"

namespace varnis::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTool = "varnis-probe-tool";

// A tool of that name in a folder of the given mode under a parent of the
// given mode, that folder alone on PATH.
class ProgramSearchTest : public test::SandboxTest {
protected:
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
        const test::ScopedEnv path("PATH", bin.c_str());
        EXPECT_EQ(find_program(kTool), c.found ? std::optional(bin / kTool) : std::nullopt);
    }
}

TEST_F(ProgramSearchTest, RelativeEntriesAndOtherOwnersNeverSupplyOne) {
    const fs::path bin = plant("ours", 0755, 0755);
    fs::current_path(bin);
    for (const char* entries : {"", ".", "bin", ":", "./"}) {
        const test::ScopedEnv path("PATH", entries);
        EXPECT_EQ(find_program(kTool), std::nullopt) << '"' << entries << '"';
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(bin.c_str(), 65534, 65534), 0);
        const test::ScopedEnv path("PATH", bin.c_str());
        EXPECT_EQ(find_program(kTool), std::nullopt);
    }
}

// Without PATH the system's own folders serve, as for any program started
// by name; with nothing safe on PATH there is no program, which fails to
// start as a missing one does.
TEST_F(ProgramSearchTest, WithoutPathTheSystemsFoldersServe) {
    const fs::path bin = plant("open", 0755, 0777);
    test::write_file(bin / "sh", "#!/bin/sh\necho planted\n");
    fs::permissions(bin / "sh", fs::perms::owner_all);
    SpawnRequest request;
    request.program = "sh";
    request.arguments = {"-c", "echo system"};
    {
        const test::ScopedEnv path("PATH", nullptr);
        const auto sh = find_program("sh");
        ASSERT_TRUE(sh.has_value());
        EXPECT_TRUE(*sh == "/bin/sh" || *sh == "/usr/bin/sh") << *sh;
        const auto run = run_process_capture(request, {}, std::chrono::seconds(10));
        ASSERT_TRUE(run.has_value()) << run.error().text;
        EXPECT_EQ(run->standard_output, "system\n");
    }
    const test::ScopedEnv path("PATH", bin.c_str());
    EXPECT_EQ(find_program("sh"), std::nullopt);
    const auto refused = run_process_capture(request, {}, std::chrono::seconds(10));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "No such file or directory (os error 2)");
}

} // namespace
} // namespace varnis::platform
