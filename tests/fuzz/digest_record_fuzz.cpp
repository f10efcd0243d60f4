#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "installer/digest_record.h"
#include "manifest/manifest_json.h"

using varnis::fuzz::check;

namespace {

// Both folders of the run, under one that goes at exit.
const std::filesystem::path& run_dir() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("varnis-fuzz-digest-record-" + std::to_string(::getpid()));
    static const bool cleaned_up_at_exit = std::atexit([] {
                                               std::error_code ec;
                                               std::filesystem::remove_all(run_dir(), ec);
                                           }) == 0;
    (void)cleaned_up_at_exit;
    return dir;
}

std::filesystem::path made_dir(std::string_view role) {
    auto path = run_dir() / role;
    std::filesystem::create_directories(path);
    return path;
}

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
    static const auto read_dir = made_dir("read");
    static const auto write_dir = made_dir("write");
    {
        std::ofstream out(read_dir / varnis::kInstalledDigestsRecordName,
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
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
