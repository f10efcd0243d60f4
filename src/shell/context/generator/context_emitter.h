#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/context/generator/config_reader.h"
#include "shell/context/generator/permission_catalogue.h"
#include "shell/context/generator/png_rgba.h"

namespace varnis::generator {

// Everything the context is made of, as the configuration states it.
struct ContextInput {
    ApplicationSettings application;
    // The first configured window; there must be exactly one.
    std::optional<WindowSettings> window;
    std::optional<RgbaImage> icon;
    std::vector<Module> modules;
    GrantFile grant;
};

// The checked context, ready to be written out: the window and the icon are
// there.
struct ContextPlan {
    ContextInput input;
    Capability capability;
    std::string updater_endpoint;
    std::string updater_pubkey;
};

// The C++ source of varnis::app_config() for a checked plan.
std::string emit_context(const ContextPlan& plan);

} // namespace varnis::generator
