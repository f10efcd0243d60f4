#pragma once

#include <string>
#include <string_view>

namespace varnis {

// The attribute that turns an element into a window drag surface.
inline constexpr std::string_view kDragRegionAttribute = "data-varnis-drag-region";

// The script both shells install before the page's own scripts. It defines
//
//   window.__VARNIS__ = { invoke(cmd, args) }
//
// where invoke returns a Promise that resolves with the command's parsed
// JSON reply, or rejects with the command's error text as a plain string.
// Built-in commands go through the same call ("plugin:window|minimize" with
// {label: "main"}). A primary-button press on an element carrying
// data-varnis-drag-region (or inside one, but not on a button, link or form
// control there) starts a window drag; a double click toggles maximise.
//
// `transport` is a JavaScript expression for a function that sends the
// request text {"cmd": ..., "args": ...} and resolves with the reply text
// {"ok": ...} or {"error": "..."}.
std::string page_bridge_script(std::string_view transport, std::string_view window_label);

} // namespace varnis
