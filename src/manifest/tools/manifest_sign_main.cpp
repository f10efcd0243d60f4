// varnis-manifest-sign: signs a manifest document for the launcher, or shows
// the canonical bytes its signature covers.
//
//   varnis-manifest-sign --key KEY.pem [--output FILE] MANIFEST.json
//   varnis-manifest-sign --canonical [--output FILE] MANIFEST.json

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/posix_io.h"
#include "manifest/tools/manifest_signer.h"

namespace {

constexpr std::string_view kUsage =
    "usage: varnis-manifest-sign --key KEY.pem [--output FILE] MANIFEST.json\n"
    "       varnis-manifest-sign --canonical [--output FILE] MANIFEST.json\n";

// Exactly one of key_file and canonical is set once parse_options accepts the arguments.
struct Options {
    std::optional<std::string> key_file;
    bool canonical = false;
    std::optional<std::string> output;
    std::string input;
};

// Returns nullopt for an unknown "--" option, a second input path, or a "--key" or "--output"
// given as the last argument, since that falls through to the final branch. A repeated "--key" or
// "--output" keeps the last value.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    std::optional<std::string> input;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--key" && i + 1 < argc) {
            options.key_file = argv[++i];
        } else if (arg == "--output" && i + 1 < argc) {
            options.output = argv[++i];
        } else if (arg == "--canonical") {
            options.canonical = true;
        } else if (!arg.starts_with("--") && !input) {
            input = std::string(arg);
        } else {
            return std::nullopt;
        }
    }
    // Rejects both modes and neither mode: for "--canonical --key k.pem m.json" both sides are
    // true, and for "m.json" alone both are false.
    if (!input || options.canonical == options.key_file.has_value()) {
        return std::nullopt;
    }
    options.input = std::move(*input);
    return options;
}

// Binary mode hands the bytes over unchanged. The end of the stream sets eof and fail but not bad,
// so only a real read error gives nullopt.
std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

// Returns status 1 so that main can return its result directly.
int fail_with(std::string_view message) {
    std::cerr << "varnis-manifest-sign: " << message << "\n";
    return 1;
}

} // namespace

// Exits with 2 on a usage error, 1 on any read, key, signing or write failure, and 0 on success.
int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    const auto document = read_whole_file(options->input);
    if (!document) {
        return fail_with(fmt::format("cannot read {}", options->input));
    }

    varnis::Result<std::string> result;
    // The two modes are exclusive, so the key file is read only when signing.
    if (options->canonical) {
        result = varnis::canonical_manifest_text(*document);
    } else {
        const auto pem = read_whole_file(*options->key_file);
        if (!pem) {
            return fail_with(fmt::format("cannot read {}", *options->key_file));
        }
        const auto key = varnis::ManifestSigningKey::from_pem(*pem);
        if (!key) {
            return fail_with(fmt::format("{}: {}", *options->key_file, key.error().text));
        }
        result = varnis::sign_manifest_document(*document, *key);
    }
    if (!result) {
        return fail_with(fmt::format("{}: {}", options->input, result.error().text));
    }

    if (options->output) {
        if (const auto ec = varnis::write_file_atomically(*options->output, *result)) {
            return fail_with(
                fmt::format("cannot write {}: {}", *options->output, varnis::os_error_text(ec)));
        }
        return 0;
    }
    // Writes by explicit length, so any embedded NUL byte is kept. The status reflects the
    // stream's state after the flush.
    std::cout.write(result->data(), static_cast<std::streamsize>(result->size()));
    std::cout.flush();
    return std::cout ? 0 : 1;
}
