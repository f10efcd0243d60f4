#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnis::platform {

struct FoundProgram {
    // Where the search found it: a folder of PATH joined with the name.
    std::filesystem::path path;
    // The file itself, every link followed: the one that was checked, and
    // the one to start.
    std::filesystem::path file;

    bool operator==(const FoundProgram&) const = default;
};

// Where the launcher finds a tool that it names without a folder ("df",
// "python3"): the first executable file of that name in a folder of PATH
// that no other user can change; without PATH, in the system's standard
// folders (/bin and /usr/bin). A folder of PATH counts when it is absolute, belongs
// to root or to the launcher's user and is writable by nobody else, and so
// is every folder above it, except that one whose sticky bit keeps others
// from moving what is not theirs (/tmp) may be writable by all. A relative
// entry (the working directory, which for a game is the install folder) and
// a folder another user could fill never supply a program.
//
// The name may be a link: the file it leads to must be a regular file that
// belongs to root or to the user, that nobody else may write, in a folder
// that passes the rule above, and so must every folder above it. A name
// whose file fails is passed over as if the folder did not hold it. nullopt
// when no folder holds one.
std::optional<FoundProgram> find_program(std::string_view name);

// PATH as that search takes it: the folders of PATH that may supply a
// program, in their order, joined by ':'; nullopt without PATH. A tool that
// the launcher starts by name gets this PATH, so the programs that it starts
// by name in turn come from the same folders.
std::optional<std::string> search_path();

} // namespace varnis::platform
