#include <gtest/gtest.h>

#include "dispatch_fixture.h"

namespace varnis {
namespace {

class UpdateCommandsTest : public test::DispatchTest {};

// The body itself asks the configured update server, which tests must not
// reach; the argument check comes first and proves the registration.
TEST_F(UpdateCommandsTest, RefusesACdnUrlThatIsNotText) {
    const auto outcome = call("check_launcher_update", {{"cdnUrl", 5}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "invalid args `cdnUrl` for command `check_launcher_update`: invalid "
                             "type: integer `5`, expected a string");
}

} // namespace
} // namespace varnis
