/*
 * Finds the GL renderer's name without blocking the caller. The constructor picks X11, Wayland or
 * the default EGL display from the GDK display and runs ask_renderer on a detached thread; the
 * caller collects the result once through answer(). ask_renderer opens its own native connection
 * and EGL display, makes an OpenGL ES 2 context current and reads GL_RENDERER. The context is
 * surfaceless where the extension allows it, otherwise on a 1×1 pbuffer. NativeDisplay and
 * EglSession undo everything when ask_renderer returns, on success and on every failure.
 */
#include "shell/desktop/gl_renderer_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>

#include <memory>
#include <string_view>
#include <thread>

namespace varnis::desktop {

namespace {

enum class Platform { X11, Wayland, Other };

// eglGetError reports the calling thread's last EGL error, so this must run right after the
// failing call, on the same thread; the code prints as four hex digits.
std::string egl_error_text(std::string_view step) {
    return fmt::format("{} failed (EGL error 0x{:04x})", step, eglGetError());
}

// The native connection the EGL display is made on, closed after it.
struct NativeDisplay {
    // open_egl_display sets at most one of these, according to the platform.
    Display* x11 = nullptr;
    wl_display* wayland = nullptr;

    NativeDisplay() = default;
    NativeDisplay(const NativeDisplay&) = delete;
    NativeDisplay& operator=(const NativeDisplay&) = delete;
    ~NativeDisplay() {
        if (x11 != nullptr) {
            XCloseDisplay(x11);
        }
        if (wayland != nullptr) {
            wl_display_disconnect(wayland);
        }
    }
};

// An initialised EGL display with, once made, a current context (and the
// pbuffer where a context cannot be current without a surface); all undone
// in reverse.
struct EglSession {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool initialised = false;

    EglSession() = default;
    EglSession(const EglSession&) = delete;
    EglSession& operator=(const EglSession&) = delete;
    ~EglSession() {
        // Nothing is undone unless eglInitialize succeeded.
        if (!initialised) {
            return;
        }
        // Unbinds the context before destroying it. eglReleaseThread then frees the EGL state of
        // the probe's thread, which ends after this.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) {
            eglDestroySurface(display, surface);
        }
        if (context != EGL_NO_CONTEXT) {
            eglDestroyContext(display, context);
        }
        eglTerminate(display);
        eglReleaseThread();
    }
};

// Only whole space-separated names match, so an extension whose name merely begins with `name` is
// not taken for it.
bool has_extension(const char* extensions, std::string_view name) {
    if (extensions == nullptr) {
        return false;
    }
    const std::string_view all(extensions);
    for (auto at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
        const auto end = at + name.size();
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) {
            return true;
        }
    }
    return false;
}

// On failure `native` may already hold an open connection; its destructor closes it.
Result<EGLDisplay> open_egl_display(Platform platform, const std::string& name,
                                    NativeDisplay& native) {
    EGLDisplay display = EGL_NO_DISPLAY;
    switch (platform) {
    case Platform::X11:
        native.x11 = XOpenDisplay(name.c_str());
        if (native.x11 == nullptr) {
            return fail("cannot open the X display {}", name);
        }
        display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, native.x11, nullptr);
        break;
    case Platform::Wayland:
        // An empty name becomes nullptr, so libwayland connects to its default display.
        native.wayland = wl_display_connect(name.empty() ? nullptr : name.c_str());
        if (native.wayland == nullptr) {
            return fail("cannot connect to the Wayland display {}", name);
        }
        display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, native.wayland, nullptr);
        break;
    case Platform::Other:
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        break;
    }
    if (display == EGL_NO_DISPLAY) {
        // The message names eglGetPlatformDisplay even in the Other case, where eglGetDisplay was
        // called.
        return fail(egl_error_text("eglGetPlatformDisplay"));
    }
    return display;
}

Result<std::string> ask_renderer(Platform platform, const std::string& name) {
    // Declared before `egl`, so it is destroyed after it and the native connection closes only
    // after eglTerminate.
    NativeDisplay native;
    EglSession egl;
    egl.display = VARNIS_TRY(open_egl_display(platform, name, native));
    if (!eglInitialize(egl.display, nullptr, nullptr)) {
        return fail(egl_error_text("eglInitialize"));
    }
    egl.initialised = true;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        return fail(egl_error_text("eglBindAPI"));
    }
    const bool surfaceless =
        has_extension(eglQueryString(egl.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // With the surfaceless extension any surface type will do; otherwise the config must support
    // the pbuffer made below.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        surfaceless ? EGL_DONT_CARE : EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // One config is enough; configs < 1 catches a call that succeeded but matched nothing.
    if (!eglChooseConfig(egl.display, config_attributes, &config, 1, &configs) || configs < 1) {
        return fail(egl_error_text("eglChooseConfig"));
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    egl.context = eglCreateContext(egl.display, config, EGL_NO_CONTEXT, context_attributes);
    if (egl.context == EGL_NO_CONTEXT) {
        return fail(egl_error_text("eglCreateContext"));
    }
    if (!surfaceless) {
        const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        egl.surface = eglCreatePbufferSurface(egl.display, config, surface_attributes);
        if (egl.surface == EGL_NO_SURFACE) {
            return fail(egl_error_text("eglCreatePbufferSurface"));
        }
    }
    // In the surfaceless case egl.surface is still EGL_NO_SURFACE, which that extension permits.
    if (!eglMakeCurrent(egl.display, egl.surface, egl.surface, egl.context)) {
        return fail(egl_error_text("eglMakeCurrent"));
    }
    // glGetString needs the current context, so it must come after eglMakeCurrent; an empty name
    // counts as a failure.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr || *renderer == '\0') {
        return fail("GL names no renderer");
    }
    return std::string(renderer);
}

} // namespace

GlRendererProbe::GlRendererProbe(GdkDisplay* display) {
    const Platform platform = GDK_IS_X11_DISPLAY(display)       ? Platform::X11
                              : GDK_IS_WAYLAND_DISPLAY(display) ? Platform::Wayland
                                                                : Platform::Other;
    const char* name = gdk_display_get_name(display);
    // The display name is copied into the lambda, so the thread does not depend on the pointer GDK
    // returned.
    std::packaged_task<Result<std::string>()> task(
        [platform, name = std::string(name != nullptr ? name : "")] {
            return ask_renderer(platform, name);
        });
    renderer_ = task.get_future();
    try {
        // Detaching means the destructor never waits for the thread, even if a driver call hangs.
        // If the thread cannot start, a ready future carrying the error replaces the task's
        // future, so answer() still returns.
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& error) {
        std::promise<Result<std::string>> failed;
        failed.set_value(fail("cannot start the probe's thread: {}", error.what()));
        renderer_ = failed.get_future();
    }
}

GlRendererProbe::~GlRendererProbe() = default;

// get() blocks until the thread finishes and leaves the future invalid, so a second call returns
// the error above.
Result<std::string> GlRendererProbe::answer() {
    if (!renderer_.valid()) {
        return fail("the renderer was asked for already");
    }
    return renderer_.get();
}

} // namespace varnis::desktop
