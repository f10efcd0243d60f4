#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "installer/digest_record.h"
#include "manifest/manifest_json.h"

using varnis::fuzz::check;

namespace {

bool lower_hex_digest(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

// The digest record reader trusts only what the launcher writes: whatever it
// accepts names plain paths with lower-case digests, and reads back the same
// once written out again (less any entry the record cannot hold).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto read_dir = varnis::fuzz::run_folder("digest-record-read");
    static const auto write_dir = varnis::fuzz::run_folder("digest-record-write");
    varnis::fuzz::write_input(read_dir / varnis::kInstalledDigestsRecordName, data, size);
    const auto read = varnis::read_digest_record(read_dir);
    if (!read) {
        return 0;
    }
    for (const auto& digest : *read) {
        check(varnis::is_plain_relative_path(digest.path));
        check(lower_hex_digest(digest.sha256));
        check(digest.modified.tv_nsec >= 0 && digest.modified.tv_nsec < 1'000'000'000);
    }
    check(varnis::write_digest_record(write_dir, *read));
    const auto again = varnis::read_digest_record(write_dir);
    check(again.has_value() && again->size() <= read->size());
    // What came back is what was written, in order, with none made up.
    auto next = read->begin();
    for (const auto& digest : *again) {
        next = std::find(next, read->end(), digest);
        check(next != read->end());
        ++next;
    }
    return 0;
}
