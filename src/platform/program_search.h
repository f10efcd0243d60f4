#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace varnis::platform {

// Where the launcher finds a tool that it names without a folder ("df",
// "python3"): the first executable file of that name in a folder of PATH
// that no other user can change; without PATH, in the system's standard
// folders (/bin and /usr/bin). A folder of PATH counts when it is absolute, belongs
// to root or to the launcher's user and is writable by nobody else, and so
// is every folder above it, except that one whose sticky bit keeps others
// from moving what is not theirs (/tmp) may be writable by all. A relative
// entry (the working directory, which for a game is the install folder) and
// a folder another user could fill never supply a program. nullopt when no
// such folder holds one.
std::optional<std::filesystem::path> find_program(std::string_view name);

} // namespace varnis::platform
