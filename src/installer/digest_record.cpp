/*
 * Reads and writes the installed-digests record as JSON. Reading runs a SAX handler that follows
 * where it is in the one layout it accepts, hands each finished entry to the caller's sink, and
 * stops the parse on anything else. Writing streams the record in parts into an atomic file write,
 * asking a generator for one line at a time, so neither side holds the whole record. A file's
 * modification time is stored as one count of nanoseconds and split back into seconds and
 * nanoseconds when read.
 */
#include "installer/digest_record.h"

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/sax_file.h"
#include "core/strict_json.h"
#include "manifest/manifest_json.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// Says whose record this is and in which layout; anything else is foreign.
constexpr std::string_view kFormat = "varnis-installed-digests-1";
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
constexpr std::size_t kDigestLength = 64;
// The last second whose nanoseconds still fit the record's 64-bit count.
constexpr std::time_t kLastRecordedSecond = 18'000'000'000;

fs::path record_path(const fs::path& install_dir) {
    return install_dir / kInstalledDigestsRecordName;
}

// Exactly 64 characters, digits or a to f only, so an upper-case digest fails the whole read.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != kDigestLength) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Reads the record straight into its entries, with no tree of JSON values in
// between (a large game's record holds tens of thousands). Strict: exactly the
// keys it writes, each once, of the types it writes.
class RecordReader : public SaxTypes<nlohmann::json> {
public:
    // Keeps only a pointer to the sink, so the sink must outlive the reader, as it does inside
    // read_digest_record.
    explicit RecordReader(const RecordedDigestSink& each) : each_(&each) {}

    // Every scalar but unsigned integers and strings is refused; a negative count arrives through
    // number_integer and so fails too.
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(number_integer_t) { return false; }
    bool number_float(number_float_t, const string_t&) { return false; }
    bool binary(binary_t&) { return false; }

    bool number_unsigned(number_unsigned_t value) {
        if (place_ != Place::EntryValue) {
            return false;
        }
        if (key_ == Key::Size) {
            entry_.size = value;
        } else if (key_ == Key::Modified) {
            // Splits the nanosecond count; for example 5,000,000,007 becomes tv_sec 5 and tv_nsec
            // 7.
            entry_.modified.tv_sec = static_cast<std::time_t>(value / kNanosPerSecond);
            entry_.modified.tv_nsec = static_cast<long>(value % kNanosPerSecond);
        } else {
            return false;
        }
        return took_value();
    }

    bool string(string_t& value) {
        // The format string is compared at once, and a mismatch stops the parse before any entry
        // reaches the sink.
        if (place_ == Place::TopValue && key_ == Key::Format) {
            format_ok_ = value == kFormat;
            place_ = Place::Top;
            return format_ok_;
        }
        if (place_ != Place::EntryValue) {
            return false;
        }
        // A known key with a value that fails its check is refused like an unknown key.
        if (key_ == Key::Path && is_plain_relative_path(value)) {
            entry_.path = std::move(value);
        } else if (key_ == Key::Sha256 && is_lower_hex_digest(value)) {
            entry_.sha256 = std::move(value);
        } else {
            return false;
        }
        return took_value();
    }

    // Only two objects are allowed: the top one, opened from Start, and each entry inside the
    // files array, which starts with a cleared entry and key mask.
    bool start_object(std::size_t) {
        if (place_ == Place::Start) {
            place_ = Place::Top;
            return true;
        }
        if (place_ == Place::Files) {
            place_ = Place::Entry;
            entry_ = {};
            seen_ = 0;
            return true;
        }
        return false;
    }

    bool end_object() {
        if (place_ == Place::Entry) {
            // An entry missing any of its four keys fails the read. The sink gets entry_ by
            // reference and may move from it, since the next entry clears it.
            if (!all_entry_keys(seen_)) {
                return false;
            }
            (*each_)(entry_);
            place_ = Place::Files;
            return true;
        }
        if (place_ == Place::Top) {
            place_ = Place::Done;
            // The top object closes successfully only if the format matched and the files array
            // was closed.
            return format_ok_ && files_seen_;
        }
        return false;
    }

    // An array is accepted only as the value of "files"; any nested array is refused.
    bool start_array(std::size_t) {
        if (place_ != Place::TopValue || key_ != Key::Files) {
            return false;
        }
        place_ = Place::Files;
        return true;
    }

    bool end_array() {
        if (place_ != Place::Files) {
            return false;
        }
        files_seen_ = true;
        place_ = Place::Top;
        return true;
    }

    bool key(string_t& name) {
        if (place_ == Place::Top) {
            // Each top-level key may appear once; a repeated "format" or "files" fails the read.
            if (name == "format" && !format_seen_) {
                format_seen_ = true;
                key_ = Key::Format;
            } else if (name == "files" && !files_key_seen_) {
                files_key_seen_ = true;
                key_ = Key::Files;
            } else {
                return false;
            }
            place_ = Place::TopValue;
            return true;
        }
        if (place_ != Place::Entry) {
            return false;
        }
        if (name == "path") {
            key_ = Key::Path;
        } else if (name == "size") {
            key_ = Key::Size;
        } else if (name == "modified_ns") {
            key_ = Key::Modified;
        } else if (name == "sha256") {
            key_ = Key::Sha256;
        } else {
            return false;
        }
        // Repeats are caught with one bit per key: Path is 4, Size 8, Modified 16 and Sha256 32,
        // so a full entry has the mask 60.
        if ((seen_ & bit(key_)) != 0) {
            return false;
        }
        seen_ |= bit(key_);
        place_ = Place::EntryValue;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }

    // True only after the top object closed with both its keys accepted.
    bool complete() const { return place_ == Place::Done; }

private:
    enum class Place { Start, Top, TopValue, Files, Entry, EntryValue, Done };
    enum class Key { Format, Files, Path, Size, Modified, Sha256 };
    static constexpr unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
    static bool all_entry_keys(unsigned seen) {
        return seen == (bit(Key::Path) | bit(Key::Size) | bit(Key::Modified) | bit(Key::Sha256));
    }

    bool took_value() {
        place_ = Place::Entry;
        return true;
    }

    Place place_ = Place::Start;
    Key key_ = Key::Format;
    bool format_seen_ = false;
    bool format_ok_ = false;
    bool files_key_seen_ = false;
    bool files_seen_ = false;
    unsigned seen_ = 0;
    RecordedDigest entry_;
    const RecordedDigestSink* each_;
};

} // namespace

bool read_digest_record(const fs::path& install_dir, const RecordedDigestSink& each) {
    RecordReader reader(each);
    // Read as it is parsed: a large game's record is never whole in memory.
    // The launcher never writes a byte-order mark: one means another writer,
    // whose record is not trusted (and so is written anew).
    return parse_json_file(record_path(install_dir), reader, true) && reader.complete();
}

// Collects copies of every entry, and returns them only when the whole read succeeded.
std::optional<std::vector<RecordedDigest>> read_digest_record(const fs::path& install_dir) {
    std::vector<RecordedDigest> digests;
    if (!read_digest_record(install_dir,
                            [&digests](RecordedDigest& digest) { digests.push_back(digest); })) {
        return std::nullopt;
    }
    return digests;
}

bool write_digest_record(const fs::path& install_dir, const DigestLines& next_line) {
    bool started = false;
    bool first = true;
    // The callback is called again while it returns true. The first call writes the header, each
    // later call adds one entry, and a false return closes the record.
    return !write_text_atomically(record_path(install_dir), [&](std::string& part) {
        if (!started) {
            started = true;
            part += "{\n  \"format\": ";
            append_json_string_replacing(part, kFormat);
            part += ",\n  \"files\": [";
            return true;
        }
        const auto digest = next_line();
        if (!digest) {
            // With no entries written, the record ends with `"files": []` and the closing brace;
            // otherwise the bracket goes on its own line.
            part += first ? "]\n}" : "\n  ]\n}";
            return false;
        }
        // Returning true skips this line but keeps asking for more, so one time out of range drops
        // only that file. Times up to 18,000,000,000 seconds times 10^9 stay below 2^64.
        if (digest->modified.tv_sec < 0 || digest->modified.tv_sec > kLastRecordedSecond ||
            digest->modified.tv_nsec < 0 ||
            static_cast<std::uint64_t>(digest->modified.tv_nsec) >= kNanosPerSecond) {
            // Not representable in the record; the file is hashed again.
            return true;
        }
        // `first` places the commas, so no comma comes before the first entry.
        part += first ? "\n    {\"path\": " : ",\n    {\"path\": ";
        first = false;
        append_json_string_replacing(part, digest->path);
        part += ", \"size\": ";
        part += std::to_string(digest->size);
        part += ", \"modified_ns\": ";
        // For example, tv_sec 5 and tv_nsec 7 are written as 5000000007, the count the reader
        // splits back.
        part +=
            std::to_string(static_cast<std::uint64_t>(digest->modified.tv_sec) * kNanosPerSecond +
                           static_cast<std::uint64_t>(digest->modified.tv_nsec));
        part += ", \"sha256\": ";
        append_json_string_replacing(part, digest->sha256);
        part += "}";
        return true;
    });
}

// Feeds the vector to the line writer in order. The views point into `digests`, which outlives the
// write.
bool write_digest_record(const fs::path& install_dir, const std::vector<RecordedDigest>& digests) {
    std::size_t next = 0;
    return write_digest_record(install_dir, [&]() -> std::optional<DigestLine> {
        if (next == digests.size()) {
            return std::nullopt;
        }
        const RecordedDigest& digest = digests[next++];
        return DigestLine{digest.path, digest.size, digest.modified, digest.sha256};
    });
}

} // namespace varnis
