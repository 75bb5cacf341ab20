// The test program's QApplication, made when the tests start (not at static
// initialisation: test discovery runs this binary too) and kept until they end.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/views/style.h"

namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ostrel_gui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ostrel::apply_theme(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
