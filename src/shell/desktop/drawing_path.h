#pragma once

#include <string_view>

namespace varnis::desktop {

// How the web view draws: WebKit's accelerated compositing on the GPU, or
// without compositing on the CPU.
enum class DrawingPath { Software, Accelerated };

// The path for the GL renderer the machine reports (GL_RENDERER), empty when
// it could not be asked. A renderer that is itself software composites every
// frame on the CPU at several times the cost of drawing without compositing,
// so it draws in software, as does a machine whose GL cannot be asked.
DrawingPath drawing_path_for_renderer(std::string_view renderer);

// WebKit's own switch WEBKIT_DISABLE_COMPOSITING_MODE (null when unset): any
// value but "0" turns compositing off, and the view then draws in software
// whatever the renderer.
bool software_drawing_forced(const char* disable_compositing_mode);

} // namespace varnis::desktop
