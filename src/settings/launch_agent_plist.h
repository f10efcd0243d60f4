#pragma once

#include <string>
#include <string_view>

namespace varnis {

// The macOS launch agent's property list that starts `program_path` (escaped
// here as XML character data) when the user logs in.
std::string launch_agent_plist(std::string_view program_path);

} // namespace varnis
