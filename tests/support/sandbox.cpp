/*
 * Gives each test a fresh temporary working folder, plus small file and environment helpers.
 * Sandbox creates a unique folder with mkdtemp and changes into it; on destruction it changes
 * back, restores owner rights on the folder and removes the tree, ignoring errors. ScopedEnv
 * records a variable's old value and puts it back, or removes the variable, when it goes.
 */
#include "support/sandbox.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnis::test {

namespace fs = std::filesystem;

Sandbox::Sandbox() : previous_(fs::current_path()) {
    // mkdtemp replaces the XXXXXX in place, so the string ends up holding the created name.
    std::string pattern = (fs::temp_directory_path() / "varnis-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // canonical resolves symbolic links in the temp path, so path() matches what current_path
    // reports.
    path_ = fs::canonical(pattern);
    fs::current_path(path_);
}

Sandbox::~Sandbox() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Gives the owner full rights on the top folder again in case a test took them away, so
    // remove_all can get in.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// A missing file reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    // Missing parent folders are created first.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) {
        had_value_ = true;
        old_value_ = old;
    }
    if (value != nullptr) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) {
        ::setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace varnis::test
