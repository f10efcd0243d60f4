#pragma once

#include <string>

namespace varnis {

// "404 Not Found": the number and its standard reason phrase, or
// "<unknown status code>" for a number without one.
std::string http_status_text(long status);

} // namespace varnis
