#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace varnis::test {

struct WindowInfo {
    unsigned long id = 0;
    int x = 0; // position of the client area on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::size_t distinct_colours() const;
    bool write_png(const std::filesystem::path& path) const;
};

// A private X display for one test: Xvfb on a free display number, the
// openbox window manager (minimise, maximise, moves) and the xcompmgr
// compositor (transparency), plus what a test needs to look at and act on
// windows as a user would.
class DesktopSession {
public:
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    explicit DesktopSession(const std::filesystem::path& log_directory);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // ":N", for the DISPLAY of the program under test.
    const std::string& display_name() const { return display_name_; }

    // The top-level client window titled `title`, once it is mapped.
    std::optional<WindowInfo> find_window(const std::string& title,
                                          std::chrono::milliseconds timeout);
    std::optional<WindowInfo> window_info(unsigned long id);

    std::optional<std::vector<long>> cardinal_property(unsigned long id, const char* name);
    std::vector<std::string> atom_list_property(unsigned long id, const char* name);
    std::string text_property(unsigned long id, const char* name);
    // WM_NORMAL_HINTS minimum size, when set.
    std::optional<std::pair<int, int>> minimum_size(unsigned long id);

    Screenshot capture(unsigned long id);

    void move_pointer(int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y);
    // Presses and releases the key of the X keysym `name` ("Tab", "Return",
    // "space", "3"), to the window that has the input focus.
    void key(const std::string& name);
    // Types `text` a key at a time, as a person would; each character must be
    // its own keysym name (digits, Latin letters).
    void type(const std::string& text);

    // Asks the window to close, as the window manager's close does.
    void request_close(unsigned long id);

private:
    struct Connection;

    std::string display_name_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> window_manager_;
    std::unique_ptr<ChildProcess> compositor_;
    std::unique_ptr<Connection> connection_;
};

} // namespace varnis::test
