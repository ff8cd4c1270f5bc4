// A gtest fixture over one harness for a whole suite: the program starts once
// for all the suite's tests (a window takes seconds to come up), and each
// test is skipped without a display, fails when the harness did not start,
// and begins once the page's bridge is ready.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/desktop/shell/window/harness.h"

namespace shell_test {

class WindowSuite : public ::testing::Test {
 protected:
  // For the suite's SetUpTestSuite: starts the harness (Harness::start).
  static void start_harness(const char* app_variable, const std::string& app_default, const std::string& log_name) {
    harness_ = std::make_unique<Harness>();
    harness_->start(app_variable, app_default, log_name);
  }
  static void TearDownTestSuite() { harness_.reset(); }

  void SetUp() override {
    if (!harness_->skip_reason.empty()) GTEST_SKIP() << harness_->skip_reason;
    ASSERT_TRUE(harness_->failure.empty()) << harness_->failure;
    ASSERT_TRUE(harness_->wait_for("document.body && document.body.dataset.bridge === 'ready'"))
        << "the page never loaded";
  }

  static Harness& h() { return *harness_; }

 private:
  static inline std::unique_ptr<Harness> harness_;
};

}  // namespace shell_test
