#include "app/boot_automation.h"

namespace varnis {

void run_boot_automation(AppSharedState&, const GameManifest&) {}

} // namespace varnis
