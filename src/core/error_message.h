#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

// Which way a failure travels, by who words it:
// - `Result<T>` when the step's failure reaches the user or the log as it
//   is: it carries the one message text, worded where the cause is known
//   (commands and everything whose failure they pass on).
// - `SysResult<T>` (core/beneath_dir.h), or a bare [[nodiscard]]
//   std::error_code when there is no value, for thin wrappers of system calls:
//   the caller words the message and may tell one errno from another.
// - std::expected<T, Cause> with a typed cause (`DocumentFailure`,
//   `json_record::FieldFault`, the strict JSON reader's English reason) when
//   the caller tells the causes apart or puts the cause into its own message.
// - std::optional<T> when absence is an ordinary outcome that needs no
//   reason: a cache miss, or a side file that is missing or unusable and
//   gives way to defaults. Never for a failure that someone must hear about.
// A failure is never dropped unseen: Result is [[nodiscard]], and so are the
// wrappers that return a bare error code.

namespace varnis {

// The one user-facing text a fallible step fails with. The front end shows it
// unchanged, so it carries no code or category.
struct ErrorMessage {
    std::string text;

    bool operator==(const ErrorMessage&) const = default;
};

// A fallible step's value or its message. A class rather than an alias so
// that it can carry [[nodiscard]]: a dropped failure is a compile error under
// -Werror, and a deliberate drop is spelled `(void)` with the reason beside it.
template <typename T>
class [[nodiscard("a failure is handled, passed on or dropped with a reason")]] Result
    : public std::expected<T, ErrorMessage> {
    using Base = std::expected<T, ErrorMessage>;

public:
    using Base::Base;

    // Compared as the std::expected it is: the standard's own comparisons are
    // ambiguous for a derived type.
    friend bool operator==(const Result& a, const Result& b) {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
    template <typename U> friend bool operator==(const Result& a, const U& b) {
        return static_cast<const Base&>(a) == b;
    }
};

inline std::unexpected<ErrorMessage> fail(std::string text) {
    return std::unexpected(ErrorMessage{std::move(text)});
}

template <typename... Args>
std::unexpected<ErrorMessage> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(ErrorMessage{fmt::format(format, std::forward<Args>(args)...)});
}

} // namespace varnis

namespace varnis::detail {

// What a failed VARNIS_MUST says before it stops the process: a programming
// error, never a failure of input, so there is nobody to pass it to.
template <typename E>
[[noreturn]] void must_failed(const char* expression, const char* file, int line, const E& error) {
    std::string cause;
    if constexpr (std::is_same_v<E, ErrorMessage>) {
        cause = error.text;
    } else if constexpr (std::is_same_v<E, std::error_code>) {
        cause = error.message();
    } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
        cause = std::string_view(error);
    }
    fmt::print(stderr, "{}:{}: VARNIS_MUST({}) failed: {}\n", file, line, expression, cause);
    std::fflush(stderr);
    std::abort();
}

} // namespace varnis::detail

// Yields the value of `expression` (a Result or another std::expected), or
// returns its error from the enclosing function. A GNU statement expression,
// so it reads as a value: `auto text = VARNIS_TRY(read_text(path));`.
// The result is bound, not copied, and its value moved out; a named result
// (or a reference to one) is refused, since the move would empty it under
// its owner's feet: test it and take `*result` instead.
#define VARNIS_TRY(expression)                                                                     \
    VARNIS_DETAIL_UNWRAP(expression, "VARNIS_TRY",                                                 \
                         return std::unexpected(std::move(varnis_result_).error()))

// The value of `expression` where its failure would be a bug of this program
// (a text checked already, a constant), not of its input: a failure stops the
// process with the expression and its cause on standard error.
#define VARNIS_MUST(expression)                                                                    \
    VARNIS_DETAIL_UNWRAP(                                                                          \
        expression, "VARNIS_MUST",                                                                 \
        ::varnis::detail::must_failed(#expression, __FILE__, __LINE__, varnis_result_.error()))

// What both share: binds the result as `varnis_result_`, refuses a named
// one, runs `on_failure` when it failed and yields its value.
#define VARNIS_DETAIL_UNWRAP(expression, macro, on_failure)                                        \
    ({                                                                                             \
        auto&& varnis_result_ = (expression);                                                      \
        static_assert(!std::is_lvalue_reference_v<decltype(varnis_result_)>,                       \
                      macro " takes a result it may move from, not a named one");                  \
        if (!varnis_result_) [[unlikely]] {                                                        \
            on_failure;                                                                            \
        }                                                                                          \
        *std::move(varnis_result_);                                                                \
    })
