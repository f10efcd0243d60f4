#pragma once

#include <string>
#include <string_view>

namespace varnis {

// The XDG autostart entry (a Desktop Entry file) that starts `program_path`
// when the user logs in to a Linux desktop. The path is the Exec key's one
// argument, quoted whole for the desktop's command-line parser.
std::string autostart_desktop_entry(std::string_view program_path);

} // namespace varnis
