#pragma once

#include <memory>

#include "support/headless_process.h"
#include "support/sandbox.h"

namespace varnis::test {

// varnis-headless running in a fresh sandbox that counts as the project
// directory, against a content server that is never contacted.
class HeadlessTest : public SandboxTest {
protected:
    void SetUp() override {
        write_file("mock-server/.keep", "");
        headless_ = std::make_unique<HeadlessProcess>(HeadlessOptions{
            .working_directory = sandbox_path(),
            .environment = {{"LAUNCHER_CDN", "https://cdn.example.test"}, {"HOME", std::nullopt}}});
    }

    std::unique_ptr<HeadlessProcess> headless_;
};

} // namespace varnis::test
