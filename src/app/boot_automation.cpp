/*
 * Reads the boot environment variables and, when their switches are on, schedules a delayed
 * synchronisation and a delayed game launch as detached tasks of the shared run time. Each task
 * holds its own reference to the installer state and the manifest, so it keeps working after the
 * caller returns. A stop request during the wait ends the task before it does any work.
 */
#include "app/boot_automation.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "core/task_runtime.h"
#include "core/utf8.h"
#include "installer/delta_sync.h"
#include "installer/game_launch.h"
#include "varnis/build_settings.h"

namespace varnis {

namespace {

// The install task waits 400 ms and the launch task 800 ms, each counted from its own spawn.
constexpr auto kAutoInstallDelay = std::chrono::milliseconds(400);
constexpr auto kAutoLaunchDelay = std::chrono::milliseconds(800);

// The value when the variable is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is not valid UTF-8 counts as unset.
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

bool boot_switch_on(const char* value) {
    return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::uint64_t> parse_boot_speed_kbps(std::string_view value) {
    // A single leading "+" is dropped, so "+512" reads as 512; "+" alone then leaves nothing and
    // fails.
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The bound is checked before multiplying. With number 1844674407370955161 and digit 5,
        // (kMax - 5) / 10 equals number, so 18446744073709551615 is accepted; with digit 6 the
        // bound is one lower and the parse fails.
        if (number > (kMax - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    return number;
}

// Both tasks drop their outcome: the synchronisation and the launch log what
// they log and show through the installer state, as for a click.
void run_boot_automation(AppSharedState& shared, const SharedManifest& manifest) {
    if (boot_switch_on(std::getenv("VARNIS_AUTO_INSTALL_ON_BOOT"))) {
        // A missing or unparsable speed leaves the stored limit as it was; the store happens
        // before the task is spawned.
        if (const auto speed = unicode_env("VARNIS_INSTALL_SPEED_KBPS")) {
            if (const auto kbps = parse_boot_speed_kbps(*speed)) {
                shared.installer->speed_limit_kbps.store(*kbps);
            }
        }
        TaskRuntime::shared().spawn_detached(
            [installer = shared.installer, manifest](std::stop_token stop) {
                if (!sleep_for(kAutoInstallDelay, stop)) {
                    return;
                }
                (void)run_delta_sync(
                    {.manifest = manifest, .installer = installer, .per_chunk_delay_ms = 0});
            });
    }
    if (boot_switch_on(std::getenv("VARNIS_AUTO_LAUNCH_ON_BOOT"))) {
        auto extra_args = unicode_env("VARNIS_AUTO_LAUNCH_EXTRA_ARGS");
        // The extra arguments are moved into the task, and the view later passed to the launch
        // points into that owned copy.
        TaskRuntime::shared().spawn_detached(
            [installer = shared.installer, manifest,
             extra_args = std::move(extra_args)](std::stop_token stop) {
                if (!sleep_for(kAutoLaunchDelay, stop)) {
                    return;
                }
                (void)launch_installed_game(
                    installer, *manifest,
                    {.token = build::kBootLauncherToken,
                     .lang = "ru",
                     .age_verified = true,
                     .extra_args =
                         extra_args ? std::optional<std::string_view>(*extra_args) : std::nullopt});
            });
    }
}

} // namespace varnis
