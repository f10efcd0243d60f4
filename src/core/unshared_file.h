#pragma once

#include <sys/stat.h>

namespace varnis {

// A regular file with no other name. Only such a file is the launcher's to
// write or change in place: one with a second link is also a file elsewhere
// (the player's, another program's), and writing to it would change that
// file too.
inline bool is_unshared_regular_file(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

} // namespace varnis
