#pragma once

#include <string_view>

namespace varnis {

// Start-up stage 1. Keeps the current directory when it is not the root and
// holds an entry named "mock-server"; otherwise changes to the development
// directory when that exists. Every failure leaves the directory as it was.
void settle_working_directory(std::string_view development_directory);

} // namespace varnis
