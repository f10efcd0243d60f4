#pragma once

#include <cstdint>
#include <filesystem>

namespace varnis {

inline constexpr std::uint64_t kAssumedFreeSpaceBytes = 10'737'418'240; // 10 GiB

// Free bytes on the volume of `path` (or of its parent, or of "." when the
// path does not exist), as the `df` tool found on PATH reports them with -k.
// Never fails: when df cannot be run or its output not read, 10 GiB.
std::uint64_t available_disk_space(const std::filesystem::path& path);

// available_disk_space, asked at most once a second for the same path: the
// last answer is given again, and once it is a second old df runs anew in
// the background, so only the first call for a path waits for df. For the
// snapshot, which the front end polls five times a second; a
// synchronisation's own check asks afresh.
std::uint64_t recent_disk_space(const std::filesystem::path& path);

} // namespace varnis
