#include "shell/desktop/drawing_path.h"

#include <array>
#include <string>

#include "core/ascii_case.h"

namespace varnis::desktop {

namespace {

// Renderers that rasterise on the CPU, as their names appear in GL_RENDERER
// (lower case): Mesa's llvmpipe and softpipe (also under zink or virgl, which
// name the renderer beneath them), its classic swrast, Google's SwiftShader
// and Windows' WARP as WSL shows it. Matched as words, since hardware
// renderers name their shader compiler ("LLVM 15.0.6") too.
constexpr std::array kSoftwareRenderers{
    std::string_view("llvmpipe"),    std::string_view("softpipe"),
    std::string_view("swrast"),      std::string_view("software rasterizer"),
    std::string_view("swiftshader"), std::string_view("basic render driver"),
};

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool contains_word(std::string_view text, std::string_view word) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const auto end = at + word.size();
        if ((at == 0 || !is_word_character(text[at - 1])) &&
            (end == text.size() || !is_word_character(text[end]))) {
            return true;
        }
    }
    return false;
}

} // namespace

DrawingPath drawing_path_for_renderer(std::string_view renderer) {
    const std::string name = ascii_lowercase(renderer);
    if (name.find_first_not_of(" \t") == std::string::npos) {
        return DrawingPath::Software;
    }
    for (const std::string_view software : kSoftwareRenderers) {
        if (contains_word(name, software)) {
            return DrawingPath::Software;
        }
    }
    return DrawingPath::Accelerated;
}

bool software_drawing_forced(const char* disable_compositing_mode) {
    return disable_compositing_mode != nullptr && std::string_view(disable_compositing_mode) != "0";
}

} // namespace varnis::desktop
