#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace varnis {

// The one user-facing text a fallible step fails with. The front end shows it
// unchanged, so it carries no code or category.
struct ErrorMessage {
    std::string text;

    bool operator==(const ErrorMessage&) const = default;
};

template <typename T> using Result = std::expected<T, ErrorMessage>;

inline std::unexpected<ErrorMessage> fail(std::string text) {
    return std::unexpected(ErrorMessage{std::move(text)});
}

template <typename... Args>
std::unexpected<ErrorMessage> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(ErrorMessage{fmt::format(format, std::forward<Args>(args)...)});
}

} // namespace varnis
