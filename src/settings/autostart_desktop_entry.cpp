#include "settings/autostart_desktop_entry.h"

#include <fmt/format.h>

namespace varnis {

namespace {

// An Exec argument in double quotes: inside them the quote, the backtick,
// the dollar sign and the backslash take a backslash, and a literal percent
// sign is doubled so that it is no field code.
std::string quoted_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        switch (c) {
        case '"':
        case '`':
        case '$':
        case '\\':
            out += '\\';
            out += c;
            break;
        case '%':
            out += "%%";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

// The file's own escapes for a string value, applied after the Exec quoting:
// a reader undoes these first, so a backslash of the quoting is written
// twice, and a line break cannot end the key early.
std::string string_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string autostart_desktop_entry(std::string_view path) {
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Varnis of the Krulen\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       string_value(quoted_exec_argument(path)));
}

} // namespace varnis
