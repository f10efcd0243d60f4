/*
 * Produces the page script by filling three markers in a fixed JavaScript template. The transport
 * expression goes in as given; the window label and the drag attribute go in as JSON string
 * literals.
 */
#include "shell/bridge/page_bridge_script.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace varnis {

namespace {

// invoke builds the request text inside a Promise, so a throw from JSON.stringify becomes a
// rejection. A reply without an "ok" key rejects with its error as a string. The mousedown
// listener runs in the capture phase, so it sees the press before the page's handlers. An event
// detail of 2 marks the second press of a double click.
constexpr std::string_view kScript = R"js((() => {
  "use strict";
  const send = TRANSPORT;
  const windowLabel = LABEL;
  const invoke = (cmd, args) =>
    new Promise((resolve) => resolve(JSON.stringify({ cmd: String(cmd), args: args ?? {} })))
      .then(send)
      .then(
        (text) => JSON.parse(text),
        (error) => { throw String((error && error.message) || error); })
      .then((reply) => {
        if (reply !== null && typeof reply === "object" && "ok" in reply) return reply.ok;
        throw String(reply && reply.error);
      });
  Object.defineProperty(window, "__VARNIS__", {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
  const region = "[" + ATTRIBUTE + "]";
  const control = "button, a[href], input, select, textarea, label, [role=button]";
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const surface = event.target.closest(region);
    if (!surface) return;
    const inner = event.target.closest(control);
    if (inner && surface.contains(inner)) return;
    const command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke("plugin:window|" + command, { label: windowLabel }).catch(() => {});
  }, true);
})();
)js";

// Replaces only the first occurrence of the marker.
void replace(std::string& text, std::string_view marker, std::string_view value) {
    const auto at = text.find(marker);
    text.replace(at, marker.size(), value);
}

} // namespace

std::string page_bridge_script(std::string_view transport, std::string_view window_label) {
    std::string script(kScript);
    replace(script, "TRANSPORT", transport);
    // Dumping through JSON quotes and escapes the label, so it lands in the script as a string
    // literal. The transport goes in raw because it is code, not data.
    replace(script, "LABEL", nlohmann::json(window_label).dump());
    replace(script, "ATTRIBUTE", nlohmann::json(kDragRegionAttribute).dump());
    return script;
}

} // namespace varnis
