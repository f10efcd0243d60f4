#pragma once

#include <gdk/gdk.h>

#include <future>
#include <string>

#include "core/error_message.h"

namespace varnis::desktop {

// Asks the GL of the windowing system that `display` is on for its renderer
// (GL_RENDERER), with a throwaway context on a connection of the probe's own,
// on a thread of its own: the window is built meanwhile. `answer` waits for
// it, once; a failure carries what GL or EGL said.
class GlRendererProbe {
public:
    explicit GlRendererProbe(GdkDisplay* display);
    ~GlRendererProbe();
    GlRendererProbe(const GlRendererProbe&) = delete;
    GlRendererProbe& operator=(const GlRendererProbe&) = delete;

    Result<std::string> answer();

private:
    std::future<Result<std::string>> renderer_;
};

} // namespace varnis::desktop
