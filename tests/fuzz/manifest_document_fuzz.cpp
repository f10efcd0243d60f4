#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../manifest/tree_reading.h"
#include "fuzz_check.h"
#include "manifest/manifest_document.h"

using varnis::fuzz::check;

// The one-pass manifest reader against the reading through a tree: the same
// verdict, the same record, the same canonical bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto streamed = varnis::read_manifest_document(text);
    const auto tree = varnis::test::read_through_tree(text);
    check(streamed.has_value() == tree.has_value());
    if (streamed) {
        check(*streamed == *tree);
    }

    // The canonical writer on its own, for every object, manifest or not.
    const auto document = varnis::parse_json_strict(text, varnis::test::kManifestJsonOptions);
    if (document && document->is_object()) {
        const auto canonical = varnis::canonical_manifest_bytes(*document);
        check(canonical.has_value());
        check(varnis::test::canonical_through_stream(text) == *canonical);
    }
    return 0;
}
