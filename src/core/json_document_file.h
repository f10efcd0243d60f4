#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/atomic_file.h"
#include "core/error_message.h"

namespace varnis {

// The words in front of each failure's cause.
struct JsonSaveWording {
    // Then ": " and the JSON library's reason.
    std::string_view unserialisable;
    // Then " ", the quoted path, ": " and the system's reason.
    std::string_view unwritable;
};

// Writes `document` pretty-printed with two-space indentation, replacing the
// file at `path` atomically.
Result<void> save_json_document(const std::filesystem::path& path,
                                const nlohmann::ordered_json& document, JsonSaveWording wording,
                                FileAccess access = FileAccess::Shared);

} // namespace varnis
