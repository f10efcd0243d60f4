// varnis-context-generator: turns config/ and the front end's distribution
// directory into C++ sources at build time.
//
//   varnis-context-generator context CONFIG_DIR UPDATE_HOST PUBKEY OUT.cpp
//   varnis-context-generator assets DIST_DIR SYMBOL TEXT_QUALITY OUT.cpp

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "shell/context/generator/asset_table_writer.h"
#include "shell/context/generator/context_writer.h"

namespace {

namespace fs = std::filesystem;

// Rewrites `path` only when its content changes, so an unchanged input does
// not recompile its consumers.
bool write_if_changed(const fs::path& path, const std::string& content) {
    {
        // The braces close the reader before the rename below. A missing or unreadable file simply
        // falls through to writing.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == content) {
                return true;
            }
        }
    }
    // The content goes to a sibling ".tmp" file first, so a failed write leaves the previous
    // output untouched.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // A stream that failed to open is already in a failed state, so this check also covers an
        // output directory that cannot be written.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code ec;
    // On failure the ".tmp" file is left behind and false is returned.
    fs::rename(temporary, path, ec);
    return !ec;
}

// Maps a generator error or a write failure to a message on stderr and exit code 1, and success to
// 0.
int report(const varnis::Result<std::string>& source, const char* out) {
    if (!source) {
        std::fprintf(stderr, "varnis-context-generator: %s\n", source.error().text.c_str());
        return 1;
    }
    if (!write_if_changed(out, *source)) {
        std::fprintf(stderr, "varnis-context-generator: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // An unknown mode, or any argument count other than six, falls through to the usage text and
    // exit code 2.
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "context" && argc == 6) {
        return report(varnis::generator::generate_context({
                          .config_dir = argv[2],
                          .update_host = argv[3],
                          .updater_pubkey = argv[4],
                      }),
                      argv[5]);
    }
    // std::atoi gives 0 for a non-numeric TEXT_QUALITY instead of failing.
    if (mode == "assets" && argc == 6) {
        return report(varnis::generator::generate_asset_table({
                          .dist = argv[2],
                          .symbol = argv[3],
                          .text_quality = std::atoi(argv[4]),
                      }),
                      argv[5]);
    }
    std::fputs("usage: varnis-context-generator context CONFIG_DIR UPDATE_HOST PUBKEY OUT.cpp\n"
               "       varnis-context-generator assets DIST_DIR SYMBOL TEXT_QUALITY OUT.cpp\n",
               stderr);
    return 2;
}
