#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnis::test {

// A stand-in at a tool's own absolute path: `source` bind-mounted over
// `target` in a mount namespace of its own (and a user namespace when not
// root), so nothing outside sees it.

// The exit status of a child of this process that runs `body` that way: 0
// when the body ran without a test failure (its failures show in the
// output), kNoPrivateMounts when the system makes no such namespace.
inline constexpr int kNoPrivateMounts = 77;
int run_with_file_over(const std::filesystem::path& source, const std::filesystem::path& target,
                       const std::function<void()>& body);

// The same with a tmpfs of `bytes` mounted at the folder `target` instead:
// a small disk that fills up.
int run_with_tmpfs_at(const std::filesystem::path& target, std::size_t bytes,
                      const std::function<void()>& body);

// `argv` started through unshare(1) that way; the process keeps the id the
// wrapper was started with.
std::vector<std::string> argv_with_file_over(const std::filesystem::path& source,
                                             const std::filesystem::path& target,
                                             std::vector<std::string> argv);

// Whether such namespaces can be made here.
bool private_mounts_available();

} // namespace varnis::test
