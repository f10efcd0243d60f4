#include "support/fake_tool.h"

#include <cstdlib>

namespace varnis::test {

namespace fs = std::filesystem;

namespace {

// With PATH unset the result is the directory alone, with no trailing colon.
std::string path_with(const fs::path& dir) {
    const char* old = std::getenv("PATH");
    return dir.string() + (old != nullptr ? std::string(":") + old : std::string());
}

} // namespace

// The comma expression creates the directory before absolute() is taken; dir_ is declared before
// path_, so it is set first.
FakeTools::FakeTools(const fs::path& dir)
    : dir_((fs::create_directories(dir), fs::absolute(dir))),
      path_("PATH", path_with(dir_).c_str()) {}

void FakeTools::add(std::string_view name, std::string_view body) {
    const fs::path script = dir_ / name;
    write_file(script, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

} // namespace varnis::test
