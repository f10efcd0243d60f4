/*
 * Stores each manifest file entry as one heap block of packed bytes plus a separate digest array,
 * instead of four strings. encoding_of works out the block's flags and length from the entry's
 * texts, and write_block lays the block out. layout() parses the block back into views for the
 * getters. A 64-digit hexadecimal digest in one case is kept as bytes together with its case, and
 * any other digest is kept as text. encode writes the same block into a shared buffer, from which
 * from_block later copies it into an entry that owns and frees it.
 */
#include "manifest/manifest_file_entry.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/ascii_case.h"

namespace varnis {

namespace {

// The block: a flags byte, the file's size and the lengths as base-128
// numbers (the path's, the address's or, when the address ends in the path,
// its part before the path, then the kept digest text's), then the texts.
// An address that ends in the path is written as that part directly
// followed by the path, so both read as one run of bytes.
enum Flags : std::uint8_t {
    // The low two bits give the digest's form, and the value 4 is a separate bit. A flags byte of
    // 5 therefore means an upper-case digest and an address that ends in the path.
    kLowerDigest = 0,
    kUpperDigest = 1,
    kKeptDigest = 2, // anything but 64 hexadecimal digits of one case
    kDigestMask = 3,
    kAddressEndsInPath = 4,
};

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr std::size_t kHexLength = 64;

// The number of base-128 bytes put_number writes: 127 takes one, 128 takes two, and 300 takes two
// because 300 >> 7 is 2.
std::size_t number_length(std::uint64_t value) {
    std::size_t length = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++length;
    }
    return length;
}

// Little-endian base 128: the low seven bits come first, and every byte except the last has the
// high bit set. 300 is written as 0xAC then 0x02, because 300 & 0x7F is 44 and 44 | 0x80 is 0xAC.
char* put_number(char* out, std::uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// Reverses put_number and stops at the first byte without the high bit, so `in` must point at a
// number put_number wrote. 0xAC 0x02 gives 44 | 2 << 7 = 300.
template <typename Number> const char* get_number(const char* in, Number& value) {
    value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<std::uint8_t>(*in++);
        value |= static_cast<Number>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return in;
        }
    }
}

// What each byte is to a digest text: a digit, a lower-case or an
// upper-case hexadecimal letter, or none of these (0).
enum DigitClass : std::uint8_t { kDigit = 1, kLowerLetter = 2, kUpperLetter = 4 };
// A 256-entry table indexed by byte; every byte that is not a hexadecimal digit stays 0.
constexpr auto kDigitClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (char c = '0'; c <= '9'; ++c) {
        classes[static_cast<unsigned char>(c)] = kDigit;
    }
    for (char c = 'a'; c <= 'f'; ++c) {
        classes[static_cast<unsigned char>(c)] = kLowerLetter;
        classes[static_cast<unsigned char>(c - 'a' + 'A')] = kUpperLetter;
    }
    return classes;
}();

// The form 64 digits of one case take as bytes, or kKeptDigest. Digests are
// as good as random, so the text is classified without a test per digit.
Flags digest_form(std::string_view text, Sha256Digest& bytes) {
    // Any length other than 64 is kept as text, including an empty digest.
    if (text.size() != kHexLength) {
        return kKeptDigest;
    }
    std::uint8_t seen = 0;
    bool other = false;
    for (const char c : text) {
        const std::uint8_t digit_class = kDigitClasses[static_cast<unsigned char>(c)];
        seen |= digit_class;
        other |= digit_class == 0;
    }
    // The OR of classes shows whether both letter cases appear. A text of digits alone has neither
    // letter bit and becomes kLowerDigest, which is written back the same in either case.
    if (other || (seen & (kLowerLetter | kUpperLetter)) == (kLowerLetter | kUpperLetter)) {
        return kKeptDigest;
    }
    // Each digest byte comes from two digits, high nibble first.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(static_cast<unsigned>(hex_digit_value(text[2 * i])) << 4 |
                                      static_cast<unsigned>(hex_digit_value(text[2 * i + 1])));
    }
    return (seen & kUpperLetter) != 0 ? kUpperDigest : kLowerDigest;
}

} // namespace

// The views point into the entry's block, so they last only as long as that block does. An entry
// without a block gives this default, with kKeptDigest flags and empty views.
struct ManifestFileEntry::Layout {
    std::uint8_t flags = kKeptDigest;
    std::uint64_t size = 0;
    std::string_view path;
    std::string_view url;
    std::string_view kept_digest;
    // The whole block's length.
    std::size_t bytes = 0;
};

namespace {

// What an entry's block holds, worked out from its texts.
struct Encoding {
    std::uint8_t flags;
    std::string_view address;
    std::string_view kept;
    std::size_t length;
};

// When the URL ends in the path, only the part before the path is stored, so the shared bytes are
// written once. An empty path always qualifies and leaves the whole URL as the address. Path
// "bin/a", URL "x/bin/a", size 300 and a lower-case digest give a block of 1+2+1+1+5+2 = 12 bytes.
Encoding encoding_of(std::string_view path, std::uint64_t size, std::string_view sha256,
                     std::string_view url, Sha256Digest& digest) {
    Encoding encoding{
        .flags = digest_form(sha256, digest), .address = url, .kept = {}, .length = 0};
    if (encoding.flags == kKeptDigest) {
        encoding.kept = sha256;
    }
    if (url.size() >= path.size() && url.ends_with(path)) {
        encoding.flags |= kAddressEndsInPath;
        encoding.address = url.substr(0, url.size() - path.size());
    }
    encoding.length = 1 + number_length(size) + number_length(path.size()) +
                      number_length(encoding.address.size()) + path.size() +
                      encoding.address.size();
    // Only a kept digest adds its own length number and its text.
    if ((encoding.flags & kDigestMask) == kKeptDigest) {
        encoding.length += number_length(encoding.kept.size()) + encoding.kept.size();
    }
    return encoding;
}

// `out` must have room for encoding.length bytes, and layout() reads the fields back in this
// order.
void write_block(char* out, const Encoding& encoding, std::string_view path, std::uint64_t size) {
    *out++ = static_cast<char>(encoding.flags);
    out = put_number(out, size);
    out = put_number(out, path.size());
    out = put_number(out, encoding.address.size());
    if ((encoding.flags & kDigestMask) == kKeptDigest) {
        out = put_number(out, encoding.kept.size());
    }
    const auto put = [&](std::string_view text) {
        // Skipping empty texts keeps memcpy from receiving an empty view's data pointer, which may
        // be null.
        if (!text.empty()) {
            std::memcpy(out, text.data(), text.size());
            out += text.size();
        }
    };
    // Writing the address and then the path makes the URL one contiguous run, which layout()
    // returns as a single view.
    if ((encoding.flags & kAddressEndsInPath) != 0) {
        put(encoding.address);
        put(path);
    } else {
        put(path);
        put(encoding.address);
    }
    put(encoding.kept);
}

} // namespace

ManifestFileEntry::ManifestFileEntry(std::string_view path, std::uint64_t size,
                                     std::string_view sha256, std::string_view url) {
    const Encoding encoding = encoding_of(path, size, sha256, url, digest_);
    // The block carries its own length in its header numbers, so layout() can recover the block's
    // size later.
    texts_ = new char[encoding.length];
    write_block(texts_, encoding, path, size);
}

std::size_t ManifestFileEntry::encode(std::string_view path, std::uint64_t size,
                                      std::string_view sha256, std::string_view url,
                                      std::string& blocks, Sha256Digest& digest) {
    const Encoding encoding = encoding_of(path, size, sha256, url, digest);
    // The block is appended at the end of `blocks`. The resize may move the buffer, so the write
    // position is found from the saved offset.
    const std::size_t at = blocks.size();
    blocks.resize(at + encoding.length);
    write_block(blocks.data() + at, encoding, path, size);
    return encoding.length;
}

// The block already holds the flags, numbers and texts; only the digest bytes come separately,
// because they are stored outside the block.
ManifestFileEntry ManifestFileEntry::from_block(std::string_view block,
                                                const Sha256Digest& digest) {
    ManifestFileEntry entry;
    entry.texts_ = new char[block.size()];
    std::memcpy(entry.texts_, block.data(), block.size());
    entry.digest_ = digest;
    return entry;
}

// Walks the header numbers to find where each text starts. Every getter except size() and
// sha256_is_hex() calls it, so each of those calls costs a header parse.
ManifestFileEntry::Layout ManifestFileEntry::layout() const {
    Layout layout;
    if (texts_ == nullptr) {
        return layout;
    }
    const char* in = texts_;
    layout.flags = static_cast<std::uint8_t>(*in++);
    in = get_number(in, layout.size);
    std::size_t path_length = 0;
    std::size_t address_length = 0;
    std::size_t kept_length = 0;
    in = get_number(in, path_length);
    in = get_number(in, address_length);
    if ((layout.flags & kDigestMask) == kKeptDigest) {
        in = get_number(in, kept_length);
    }
    if ((layout.flags & kAddressEndsInPath) != 0) {
        layout.url = {in, address_length + path_length};
        layout.path = {in + address_length, path_length};
    } else {
        layout.path = {in, path_length};
        layout.url = {in + path_length, address_length};
    }
    in += path_length + address_length;
    layout.kept_digest = {in, kept_length};
    // The block's length is the distance from its start to the end of the kept text.
    layout.bytes = static_cast<std::size_t>(in + kept_length - texts_);
    return layout;
}

// Copies exactly the block's length, read back through layout(), since the entry stores no length
// of its own.
ManifestFileEntry::ManifestFileEntry(const ManifestFileEntry& other) : digest_(other.digest_) {
    if (other.texts_ != nullptr) {
        const std::size_t bytes = other.layout().bytes;
        texts_ = new char[bytes];
        std::memcpy(texts_, other.texts_, bytes);
    }
}

ManifestFileEntry::ManifestFileEntry(ManifestFileEntry&& other) noexcept
    : texts_(std::exchange(other.texts_, nullptr)), digest_(other.digest_) {}

ManifestFileEntry& ManifestFileEntry::operator=(const ManifestFileEntry& other) {
    if (this != &other) {
        *this = ManifestFileEntry(other);
    }
    return *this;
}

ManifestFileEntry& ManifestFileEntry::operator=(ManifestFileEntry&& other) noexcept {
    // The swap hands this entry's old block to `other`, whose destructor frees it.
    std::swap(texts_, other.texts_);
    digest_ = other.digest_;
    return *this;
}

ManifestFileEntry::~ManifestFileEntry() {
    delete[] texts_;
}

std::uint64_t ManifestFileEntry::size() const {
    std::uint64_t size = 0;
    if (texts_ != nullptr) {
        (void)get_number(texts_ + 1, size);
    }
    return size;
}

std::string_view ManifestFileEntry::path() const {
    return layout().path;
}

std::string_view ManifestFileEntry::url() const {
    return layout().url;
}

void ManifestFileEntry::append_sha256(std::string& out) const {
    const Layout texts = layout();
    switch (texts.flags & kDigestMask) {
    case kLowerDigest:
    case kUpperDigest: {
        // The recorded case chooses the digit table, so the text comes back exactly as given: a
        // digest written in upper case is returned in upper case.
        const char* digits =
            (texts.flags & kDigestMask) == kLowerDigest ? kLowerDigits : kUpperDigits;
        const std::size_t at = out.size();
        out.resize(at + kHexLength);
        char* hex = out.data() + at;
        for (const std::uint8_t byte : digest_) {
            *hex++ = digits[byte >> 4];
            *hex++ = digits[byte & 0x0F];
        }
        break;
    }
    default:
        out.append(texts.kept_digest);
        break;
    }
}

bool ManifestFileEntry::sha256_is_hex() const {
    // Reads only the flags byte; an entry without a block reports false.
    return texts_ != nullptr && (static_cast<std::uint8_t>(*texts_) & kDigestMask) != kKeptDigest;
}

std::string ManifestFileEntry::sha256() const {
    std::string text;
    append_sha256(text);
    return text;
}

std::optional<Sha256Digest> ManifestFileEntry::sha256_bytes() const {
    const Layout texts = layout();
    // A hex-form digest already holds its bytes, while a kept text is left for sha256_from_hex to
    // convert.
    if ((texts.flags & kDigestMask) != kKeptDigest) {
        return digest_;
    }
    return sha256_from_hex(texts.kept_digest);
}

bool ManifestFileEntry::sha256_matches(std::string_view digest) const {
    const Layout texts = layout();
    if ((texts.flags & kDigestMask) == kKeptDigest) {
        // A kept text is compared whole, ignoring ASCII case.
        return equals_ignoring_ascii_case(texts.kept_digest, digest);
    }
    if (digest.size() != kHexLength) {
        return false;
    }
    // Each given character is lowered and compared with the lower-case digit of the stored byte. A
    // digest given in upper, lower or mixed case therefore matches one stored as bytes.
    for (std::size_t i = 0; i < digest_.size(); ++i) {
        if (ascii_lower(digest[2 * i]) != kLowerDigits[digest_[i] >> 4] ||
            ascii_lower(digest[2 * i + 1]) != kLowerDigits[digest_[i] & 0x0F]) {
            return false;
        }
    }
    return true;
}

bool ManifestFileEntry::operator==(const ManifestFileEntry& other) const {
    const Layout mine = layout();
    const Layout theirs = other.layout();
    const auto form = [](const Layout& layout) { return layout.flags & kDigestMask; };
    // The digest form is compared, so the same bytes written in lower case and in upper case
    // differ, just as their texts do. The bytes are compared only in the hex forms, because a kept
    // digest's text is compared already.
    return mine.size == theirs.size && mine.path == theirs.path && mine.url == theirs.url &&
           form(mine) == form(theirs) && mine.kept_digest == theirs.kept_digest &&
           (form(mine) == kKeptDigest || digest_ == other.digest_);
}

} // namespace varnis
