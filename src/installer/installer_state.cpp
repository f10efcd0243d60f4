#include "installer/installer_state.h"

#include <system_error>

namespace varnis {

namespace fs = std::filesystem;

InstallerState::InstallerState() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
        cwd = ".";
    }
    install_dir.replace(cwd / "installed-game");
}

InstallDirLease InstallerState::acquire_install_dir_lease() {
    install_dir_slot_.acquire();
    return InstallDirLease(&install_dir_slot_);
}

std::optional<InstallDirLease> InstallerState::try_acquire_install_dir_lease() {
    if (!install_dir_slot_.try_acquire()) {
        return std::nullopt;
    }
    return InstallDirLease(&install_dir_slot_);
}

} // namespace varnis
