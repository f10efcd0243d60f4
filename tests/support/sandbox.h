#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace varnis::test {

// A fresh temporary directory that the test runs in: the launcher resolves
// "logs" and its other files against the working directory.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

class SandboxTest : public ::testing::Test {
protected:
    const std::filesystem::path& sandbox_path() const { return sandbox_.path(); }

private:
    Sandbox sandbox_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Sets an environment variable for the scope; restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

} // namespace varnis::test
