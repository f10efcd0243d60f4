#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/sandbox.h"

namespace varnis::test {

// A directory of stand-in programs put first on PATH for the scope, so the
// launcher runs them in place of system tools (df, xattr, xdg-open).
class FakeTools {
public:
    explicit FakeTools(const std::filesystem::path& dir);

    // Writes an executable shell script `name` with `body` after "#!/bin/sh".
    void add(std::string_view name, std::string_view body);

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    ScopedEnv path_;
};

} // namespace varnis::test
