/*
 * Builds the text of the macOS launch agent property list from a fixed template. Its Label is
 * kBundleIdentifier, and its one program argument is the given path after a local helper escapes
 * it.
 */
#include "settings/launch_agent_plist.h"

#include <fmt/format.h>

#include "settings/autostart.h"

namespace varnis {

namespace {

// Escapes only &, < and >, which is enough for element content such as the <string> the path goes
// into. Every other byte is copied unchanged. For example, "a&b<c" becomes "a&amp;b&lt;c".
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// The template has no other braces, so fmt sees exactly two placeholders and fills them in order:
// the label, then the escaped path. RunAtLoad true starts the program as soon as the agent is
// loaded.
std::string launch_agent_plist(std::string_view path) {
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "    <key>Label</key>\n"
                       "    <string>{}</string>\n"
                       "    <key>ProgramArguments</key>\n"
                       "    <array>\n"
                       "        <string>{}</string>\n"
                       "    </array>\n"
                       "    <key>RunAtLoad</key>\n"
                       "    <true/>\n"
                       "</dict>\n"
                       "</plist>\n",
                       kBundleIdentifier, xml_escape(path));
}

} // namespace varnis
