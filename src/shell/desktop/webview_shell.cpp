#include "shell/desktop/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "shell/bridge/page_bridge_script.h"
#include "shell/desktop/asset_scheme.h"
#include "shell/desktop/drawing_path.h"
#include "shell/desktop/gl_renderer_probe.h"
#include "shell/desktop/gtk_shell_window.h"
#include "shell/desktop/main_thread.h"
#include "shell/desktop/reply_parts.h"
#include "shell/desktop/window_setup.h"

namespace varnis::desktop {

namespace {

constexpr char kMessageHandler[] = "varnis";

// The handler is looked up once, so a page script cannot swap it later. A
// long reply comes in parts (ReplyParts), asked for one after the other.
constexpr std::string_view kMessageTransport = R"js(((handler) => async (text) => {
  let message = await handler.postMessage(text);
  if (typeof message !== "string" || !message.startsWith("+")) return message;
  const colon = message.indexOf(":");
  const request = message.slice(0, colon);
  const parts = [message.slice(colon + 1)];
  do {
    message = String(await handler.postMessage(request));
    parts.push(message.slice(1));
  } while (message.startsWith("+"));
  return parts.join("");
})(window.webkit.messageHandlers.varnis))js";

struct Shell {
    const ApplicationContext& context;
    PageCallRouter& router;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<GtkShellWindow> shell_window;
    std::string start_page;
    ReplyParts reply_parts{};
    bool shown = false;
    bool revealed = false;
};

// A reply the page waits for; answered once, on the main thread.
// The reply value is made in the message's own script context.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* message_reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(message_reply)),
          js(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* reply_value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, reply_value);
    g_object_unref(reply_value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The whole text, NUL bytes included: cut at its first NUL, a request
    // would pass with whatever follows unread.
    std::string body;
    if (GBytes* bytes = jsc_value_to_string_as_bytes(value); bytes != nullptr) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (data != nullptr) {
            body.assign(data, size);
        }
        g_bytes_unref(bytes);
    }
    if (ReplyParts::is_request(body)) {
        return_text(reply, jsc_value_get_context(value), shell.reply_parts.next(body));
        return TRUE;
    }

    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // Answers run in the window's loop, which ends only with the process.
    auto answer = [pending, parts = &shell.reply_parts](CommandReply result) {
        // The text is made on the answering thread, a task's for the
        // network commands, not on the window's.
        run_on_main_thread([pending, parts, text = bridge_reply_text(std::move(result))]() mutable {
            return_text(pending->reply, pending->js, parts->first(std::move(text)));
        });
    };

    auto request = parse_bridge_request(body);
    if (!request) {
        answer(std::unexpected(request.error()));
        return TRUE;
    }
    const char* uri = webkit_web_view_get_uri(shell.view);
    PageCall call;
    call.request = std::move(*request);
    call.window = shell.shell_window;
    call.origin =
        uri != nullptr && is_own_page(uri) ? ExecutionContext::Local : ExecutionContext::Remote;
    call.resolve = std::move(answer);
    shell.router.route(std::move(call));
    return TRUE;
}

// Nothing leaves the application's own pages inside the window: other
// addresses, in the page or in a frame, and new windows are not opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && (is_own_page(uri) || std::string_view(uri) == "about:blank")) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was terminated";
    }
    return "ended";
}

// Without its web process the window keeps its last frame and the page's
// own controls, the only ones a frameless window has, no longer answer. The
// start page is loaded again; web storage and the native side's state are
// untouched.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    shell.shell_window->forget_press();
    shell.reply_parts.clear();
    log_error(std::string("Web process ") + std::string(termination_reason(reason)) +
              "; reloading " + shell.start_page);
    webkit_web_view_load_uri(view, shell.start_page.c_str());
}

// The window maps once the start page has loaded; a page that takes too long
// is shown as far as it got. WebKit draws nothing for a view that is not
// mapped, so even then the first frames after the map would be empty while
// the page paints and decodes its pictures. Where a compositor draws the
// window it therefore maps unseen (opacity 0) and shows itself with the
// frame after the page has drawn one with its pictures decoded, which the
// page says through its own message channel.
constexpr guint kShowAtTheLatestMs = 3000;
constexpr guint kRevealAtTheLatestMs = 5000;
constexpr char kPaintedHandler[] = "varnisPainted";
constexpr char kPaintedScript[] = R"(addEventListener("load", () => {
  const painted = window.webkit.messageHandlers.varnisPainted;
  Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})))
    .then(() => requestAnimationFrame(() => setTimeout(() => painted.postMessage(""))));
}, { once: true });)";

// Drawn in software (apply_drawing_path) WebKit draws no backdrop filter:
// the page is told so before its own scripts run, and gives its glass a
// background that reads without the blur.
constexpr char kNoBackdropFilterScript[] = R"((function mark() {
  const root = document.documentElement;
  if (root) root.classList.add("no-backdrop-filter");
  else document.addEventListener("readystatechange", mark, { once: true });
})();)";

void reveal_window(Shell& shell) {
    if (!shell.revealed) {
        shell.revealed = true;
        gdk_window_set_opacity(gtk_widget_get_window(shell.window), 1.0);
    }
}

gboolean reveal_window_at_the_latest(gpointer data) {
    reveal_window(*static_cast<Shell*>(data));
    return G_SOURCE_REMOVE;
}

void show_window(Shell& shell) {
    if (shell.shown) {
        return;
    }
    shell.shown = true;
    if (!gdk_screen_is_composited(gtk_widget_get_screen(shell.window))) {
        shell.revealed = true;
    }
    if (!shell.revealed) {
        // The window manager's opacity, which the compositor applies; GTK's
        // own would draw the window clear instead, still mapped and seen.
        gtk_widget_realize(shell.window);
        gdk_window_set_opacity(gtk_widget_get_window(shell.window), 0.0);
        g_timeout_add(kRevealAtTheLatestMs, reveal_window_at_the_latest, &shell);
    }
    gtk_widget_show_all(shell.window);
}

// The page's frame is in the view's backing store by now; the window shows
// after GTK has drawn it once more.
void reveal_after_paint(GdkFrameClock* clock, gpointer data) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(reveal_after_paint),
                                         data);
    reveal_window(*static_cast<Shell*>(data));
}

void on_page_painted(WebKitUserContentManager*, gpointer, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    GdkFrameClock* clock = shell.shown && !shell.revealed
                               ? gtk_widget_get_frame_clock(GTK_WIDGET(shell.view))
                               : nullptr;
    if (clock == nullptr) {
        reveal_window(shell);
        return;
    }
    g_signal_connect(clock, "after-paint", G_CALLBACK(reveal_after_paint), &shell);
    gtk_widget_queue_draw(GTK_WIDGET(shell.view));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        show_window(*static_cast<Shell*>(data));
    }
}

gboolean show_window_at_the_latest(gpointer data) {
    show_window(*static_cast<Shell*>(data));
    return G_SOURCE_REMOVE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) {
        static_cast<Shell*>(data)->shell_window->remember_press(*event);
    }
    return FALSE; // the page still gets the press
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) {
        static_cast<Shell*>(data)->shell_window->forget_press();
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Shell*>(data)->shell_window->window_state_changed(event->new_window_state);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    static_cast<Shell*>(data)->shell_window->destroyed();
    gtk_main_quit();
}

std::string user_dir(const gchar* base, std::string_view identifier) {
    return std::string(base) + "/" + std::string(identifier);
}

WebKitWebContext* create_web_context(const ApplicationContext& context) {
    const WindowConfig& config = context.main_window();
    const std::string_view identifier = context.config->identity.identifier;
    // Web storage persists between runs unless the window is incognito; the
    // front end keeps its feed caches there.
    WebKitWebsiteDataManager* data =
        config.incognito
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new(
                  "base-data-directory", user_dir(g_get_user_data_dir(), identifier).c_str(),
                  "base-cache-directory", user_dir(g_get_user_cache_dir(), identifier).c_str(),
                  nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_asset_scheme(web_context, context.assets);
    return web_context;
}

// Runs `source` in the top frame before any of the page's own scripts.
void add_start_script(WebKitUserContentManager* manager, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

WebKitUserContentManager* create_content_manager(Shell& shell) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string script =
        page_bridge_script(kMessageTransport, shell.context.main_window().label);
    add_start_script(manager, script.c_str());
    add_start_script(manager, kPaintedScript);
    g_signal_connect(manager, "script-message-received::varnisPainted", G_CALLBACK(on_page_painted),
                     &shell);
    webkit_user_content_manager_register_script_message_handler(manager, kPaintedHandler);
    g_signal_connect(manager, "script-message-with-reply-received::varnis",
                     G_CALLBACK(on_script_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                           nullptr);
    return manager;
}

void configure_view(Shell& shell) {
    const WindowConfig& config = shell.context.main_window();
    WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    if (config.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(shell.view, &clear);
    }
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "button-press-event", G_CALLBACK(on_button_press), &shell);
    g_signal_connect(shell.view, "button-release-event", G_CALLBACK(on_button_release), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     &shell);
}

// The drawing path from the renderer that the probe found, or software when
// the player has turned compositing off (there is no probe then).
DrawingPath choose_drawing_path(std::optional<GlRendererProbe>& probe) {
    if (!probe) {
        log_info("WEBKIT_DISABLE_COMPOSITING_MODE is set; drawing in software");
        return DrawingPath::Software;
    }
    const auto renderer = probe->answer();
    if (!renderer) {
        log_warn("GL renderer unknown (" + renderer.error().text + "); drawing in software");
        return DrawingPath::Software;
    }
    const DrawingPath path = drawing_path_for_renderer(*renderer);
    log_info("GL renderer: " + *renderer + "; drawing " +
             (path == DrawingPath::Accelerated ? "accelerated" : "in software"));
    return path;
}

// Where GL itself runs on the CPU, WebKit's accelerated path composites
// every frame in software GL, several cores' worth for the animated home
// view; drawing without compositing costs a quarter of that and half the
// memory, and runs no threaded compositor in the web process.
void apply_drawing_path(Shell& shell, DrawingPath path) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(shell.view), path == DrawingPath::Accelerated
                                                      ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (path == DrawingPath::Software) {
        add_start_script(webkit_web_view_get_user_content_manager(shell.view),
                         kNoBackdropFilterScript);
    }
}

} // namespace

Result<void> run_webview_shell(const ApplicationContext& context, PageCallRouter& router) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display");
    }
    mark_main_thread();
    // GL is asked while the window and its view are built; the answer is
    // needed before the page loads.
    std::optional<GlRendererProbe> probe;
    if (!software_drawing_forced(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"))) {
        probe.emplace(gdk_display_get_default());
    }

    const WindowConfig& config = context.main_window();
    Shell shell{context, router,  nullptr,
                nullptr, nullptr, std::string(kAssetOrigin) + "/" + std::string(config.url)};
    WebKitWebContext* web_context = create_web_context(context);
    WebKitUserContentManager* manager = create_content_manager(shell);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    shell.shell_window =
        std::make_shared<GtkShellWindow>(GTK_WINDOW(shell.window), std::string(config.label));
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", manager, nullptr));
    // The web context stays for the life of the process.
    g_object_unref(manager);
    apply_window_config(shell.window, config, context.default_window_icon);
    configure_view(shell);
    g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_destroy), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

    apply_drawing_path(shell, choose_drawing_path(probe));

    if (config.visible) {
        g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
        g_timeout_add(kShowAtTheLatestMs, show_window_at_the_latest, &shell);
    }
    webkit_web_view_load_uri(shell.view, shell.start_page.c_str());
    gtk_main();
    return {};
}

} // namespace varnis::desktop
