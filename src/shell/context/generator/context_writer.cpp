/*
 * Produces the C++ source of the application configuration from the configuration directory and
 * the build options. generate_context runs three stages in order: read_context loads and parses
 * the files, check_context validates them together with the update host and updater public key,
 * and emit_context writes out the plan that passed.
 */
#include "shell/context/generator/context_writer.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "shell/context/generator/config_reader.h"
#include "shell/context/generator/context_emitter.h"
#include "shell/context/generator/permission_catalogue.h"
#include "shell/context/generator/png_rgba.h"

namespace varnis::generator {

namespace {

Result<void> check_pubkey(const std::string& pubkey) {
    // By Base64 arithmetic, 140 characters decode to 105 bytes, and the last two of them are
    // padding when the text ends in "==".
    if (pubkey.size() != 140 || !pubkey.ends_with("==")) {
        return fail("the updater public key must be 140 characters of Base64 ending in \"==\"");
    }
    std::string file(105, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(file.data()),
                                        reinterpret_cast<const unsigned char*>(pubkey.data()), 140);
    // EVP_DecodeBlock counts the padding bytes as output.
    if (decoded != 105) {
        return fail("the updater public key is not Base64");
    }
    // Drops the two padding bytes, leaving the 103 bytes of the decoded file.
    file.resize(103);
    const auto newline = file.find('\n');
    // The file must be two lines: a 45-character first line starting with the comment prefix, then
    // the key line. Its last byte must be a newline.
    if (newline != 45 || !file.starts_with("untrusted comment: ") || file.back() != '\n') {
        return fail("the updater public key is not a minisign public-key file");
    }
    // Bytes 46 to 101 hold the 56 Base64 characters of the second line, which decode to exactly 42
    // bytes with no padding.
    const std::string key_line = file.substr(46, 56);
    std::string key(43, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(key_line.data()), 56) != 42 ||
        !key.starts_with("Ed")) {
        return fail("the updater public key does not hold an Ed25519 key");
    }
    return {};
}

Result<ContextInput> read_context(const ContextOptions& options) {
    const Json application_json = VARNIS_TRY(load_json(options.config_dir / "application.json"));
    const Json catalogue_json =
        VARNIS_TRY(load_json(options.config_dir / "permissions" / "catalogue.json"));
    const Json grant_json = VARNIS_TRY(load_json(options.config_dir / "permissions" / "main.json"));
    ContextInput input;
    input.application = VARNIS_TRY(read_application(application_json));
    const Json& windows = input.application.windows;
    // An absent or empty window list leaves window unset, and check_context then rejects it. Only
    // the first window is read.
    if (windows.is_array() && !windows.empty()) {
        input.window = VARNIS_TRY(read_window(windows.front()));
    }
    if (!input.application.icons.empty()) {
        // The icon path is relative to the configuration directory; only the first listed icon is
        // decoded.
        input.icon =
            VARNIS_TRY(decode_png_rgba(options.config_dir / input.application.icons.front()));
    }
    input.modules = VARNIS_TRY(read_catalogue(catalogue_json));
    input.grant = VARNIS_TRY(read_grant_file(grant_json));
    return input;
}

Result<ContextPlan> check_context(ContextInput input, const ContextOptions& options) {
    if (options.update_host.empty() ||
        options.update_host.find_first_of("/?#@ ") != std::string::npos) {
        return fail("the update host must be a bare host name, not \"{}\"", options.update_host);
    }
    VARNIS_TRY(check_pubkey(options.updater_pubkey));
    const ApplicationSettings& application = input.application;
    if (!application.csp.is_null() && !application.csp.is_string()) {
        return fail("app.security: \"csp\" must be a string or null");
    }
    if (!application.windows.is_array() || application.windows.size() != 1) {
        return fail("application.json: exactly one window is configured");
    }
    if (application.icons.empty() || !application.endpoint_path.starts_with("/")) {
        return fail("application.json: an icon list and an absolute updater path are needed");
    }
    // Relies on the check above: a non-empty icon list means read_context decoded the first icon.
    if (input.icon->width != 32 || input.icon->height != 32) {
        return fail("{} must be 32 x 32 pixels", application.icons.front());
    }
    VARNIS_TRY(check_catalogue(input.modules));
    Capability capability = VARNIS_TRY(check_grant(input.grant, PermissionResolver(input.modules)));
    // The exactly-one-window check above guarantees that read_context filled window.
    if (input.window->label.empty() || input.window->url.empty()) {
        return fail("window: \"label\" and \"url\" must not be empty");
    }
    std::string endpoint =
        fmt::format("https://{}{}", options.update_host, application.endpoint_path);
    return ContextPlan{.input = std::move(input),
                       .capability = std::move(capability),
                       .updater_endpoint = std::move(endpoint),
                       .updater_pubkey = options.updater_pubkey};
}

} // namespace

Result<std::string> generate_context(const ContextOptions& options) {
    ContextInput input = VARNIS_TRY(read_context(options));
    return emit_context(VARNIS_TRY(check_context(std::move(input), options)));
}

} // namespace varnis::generator
