#pragma once

#include <string_view>

namespace varnis {

// What the front end's main button shows. Only the JSON reply carries it as
// text.
enum class LaunchState {
    Install,
    Update,
    Ready,
    Downloading,
    Verifying,
    Paused,
    Running,
    Error,
};

constexpr std::string_view launch_state_text(LaunchState state) {
    switch (state) {
    case LaunchState::Install:
        return "install";
    case LaunchState::Update:
        return "update";
    case LaunchState::Ready:
        return "ready";
    case LaunchState::Downloading:
        return "downloading";
    case LaunchState::Verifying:
        return "verifying";
    case LaunchState::Paused:
        return "paused";
    case LaunchState::Running:
        return "running";
    case LaunchState::Error:
        return "error";
    }
    return "error";
}

} // namespace varnis
