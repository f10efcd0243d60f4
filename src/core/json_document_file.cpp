/*
 * Serialises a JSON document with two-space indentation and replaces a file with it atomically,
 * returning failures as messages led by the caller's wording.
 */
#include "core/json_document_file.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/posix_io.h"
#include "core/quoted_path.h"

namespace varnis {

Result<void> save_json_document(const std::filesystem::path& path,
                                const nlohmann::ordered_json& document, JsonSaveWording wording,
                                FileAccess access) {
    // Dumping comes first, so a document that cannot be serialised leaves the file untouched.
    std::string text;
    try {
        // Throws on a text that is not UTF-8.
        text = document.dump(2);
    } catch (const nlohmann::json::exception& ex) {
        return fail("{}: {}", wording.unserialisable, ex.what());
    }
    if (const auto ec = write_file_atomically(path, text, access)) {
        return fail("{} {}: {}", wording.unwritable, quoted_path(path), os_error_text(ec));
    }
    return {};
}

} // namespace varnis
