/*
 * Checks two decisions against tables: which drawing path a GL renderer string selects, and
 * whether a switch value forces software drawing.
 */
#include "shell/desktop/drawing_path.h"

#include <string_view>

#include <gtest/gtest.h>

namespace varnis::desktop {
namespace {

// Single-letter aliases keep each table row on one line.
constexpr auto S = DrawingPath::Software;
constexpr auto A = DrawingPath::Accelerated;

TEST(DrawingPathTest, TheRendererChoosesThePath) {
    struct Case {
        std::string_view renderer;
        DrawingPath path;
    };
    // CPU renderers are expected to match in any letter case and when wrapped by zink, virgl or
    // D3D12, and an empty or blank answer falls back to software; a bare "LLVM" is not enough, and
    // "swrastx" shows the match is on a whole name.
    const Case cases[] = {
        // GL itself on the CPU.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", S},
        {"softpipe", S},
        {"swrast", S},
        {"Software Rasterizer", S},
        {"LLVMPIPE (LLVM 11.0.1, 128 bits)", S},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", S},
        {"virgl (llvmpipe (LLVM 15.0.6, 256 bits))", S},
        {"Google SwiftShader", S},
        {"D3D12 (Microsoft Basic Render Driver)", S},
        // The probe could not ask, or GL answered nothing.
        {"", S},
        {"   ", S},
        // GPUs, also those that name their LLVM shader compiler.
        {"SVGA3D; build: RELEASE; LLVM;", A},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", A},
        {"Mesa Intel(R) Xe Graphics (TGL GT2)", A},
        {"AMD Radeon RX 6700 XT (navi22, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", A},
        {"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", A},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", A},
        {"NV167", A},
        {"virgl (NVIDIA GeForce GTX 1080)", A},
        {"D3D12 (NVIDIA GeForce RTX 3070)", A},
        {"Apple M1", A},
        // A word that merely contains a software renderer's name.
        {"swrastx", A},
    };
    for (const auto& [renderer, path] : cases) {
        // The renderer is quoted in the failure message so the empty and blank cases stay visible.
        EXPECT_EQ(drawing_path_for_renderer(renderer), path) << '"' << renderer << '"';
    }
}

TEST(DrawingPathTest, WebKitsSwitchForcesSoftwareUnlessItIsZero) {
    struct Case {
        const char* value;
        bool forced;
    };
    // Only unset and exactly "0" leave drawing unforced; "00" and the empty string both force
    // software.
    const Case cases[] = {
        {nullptr, false}, {"0", false}, {"1", true}, {"", true}, {"yes", true}, {"00", true},
    };
    for (const auto& [value, forced] : cases) {
        // A null value cannot be streamed, so it prints as "(unset)".
        EXPECT_EQ(software_drawing_forced(value), forced) << (value ? value : "(unset)");
    }
}

} // namespace
} // namespace varnis::desktop
