#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnis {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of bytes that come in pieces (a download, a file read in blocks),
// over OpenSSL's EVP interface.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void add(const void* data, std::size_t length);
    // The digest of every byte added; the stream is spent afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest sha256_of(std::string_view bytes);

// 64 lower-case hexadecimal digits: the form cache names and tokens use.
std::string sha256_hex(std::string_view bytes);

std::string lower_hex(const Sha256Digest& digest);

// The digest that 64 hexadecimal digits of either case spell; nullopt for
// any other text.
std::optional<Sha256Digest> sha256_from_hex(std::string_view hex);

namespace detail {

// A digest text's digits are as good as random, so a test per range would
// be mispredicted about every other digit.
inline constexpr auto kHexDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<std::int8_t>(10 + i);
        values['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}();

} // namespace detail

// The value of one hexadecimal digit of either case, or -1.
inline int hex_digit_value(char c) {
    return detail::kHexDigitValues[static_cast<unsigned char>(c)];
}

} // namespace varnis
