#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "../manifest/tree_reading.h"
#include "fuzz_check.h"
#include "manifest/manifest_document.h"

using varnis::fuzz::check;

namespace {

// Parts of a few entries cut from any input with two entries or more, on two
// helpers whatever the machine: the inputs are far below the size at which
// the launcher cuts a list, and the parts must give what one pass gives.
constexpr varnis::PartedReading kTinyParts = {
    .least_document_bytes = 0, .part_bytes = 32, .helpers = 2};

// A run of this many inputs reaches the parts from its seeds alone.
constexpr std::uint64_t kInputsThatMustReachTheParts = 1000;
std::atomic<std::uint64_t> inputs{0};

// A run whose inputs never had their list read in parts tested nothing of
// them: it fails, so a change that keeps every input from the parts shows.
void fail_unless_the_parts_ran() {
    if (inputs.load() >= kInputsThatMustReachTheParts &&
        varnis::parted_reading_counts().answered == 0) {
        std::fputs("no input was read in parts\n", stderr);
        std::_Exit(1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(fail_unless_the_parts_ran);
    return 0;
}

// The one-pass manifest reader against the reading through a tree: the same
// verdict, the same record, the same canonical bytes; and the same again with
// the file list read in parts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    inputs.fetch_add(1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto streamed = varnis::read_manifest_document(text);
    const auto tree = varnis::test::read_through_tree(text);
    check(streamed.has_value() == tree.has_value());
    if (streamed) {
        check(*streamed == *tree);
    }
    check(varnis::read_manifest_document(text, varnis::SettleCheck::Included, kTinyParts) ==
          streamed);

    // The canonical writer on its own, for every object, manifest or not.
    const auto document = varnis::parse_json_strict(text, varnis::test::kManifestJsonOptions);
    if (document && document->is_object()) {
        const auto canonical = varnis::canonical_manifest_bytes(*document);
        check(canonical.has_value());
        check(varnis::test::canonical_through_stream(text) == *canonical);
    }
    return 0;
}
