#pragma once
// The real backend with a runtime and the program's globals, for the Qt tests that build the
// program's windows themselves. TearDown destroys the windows still open, then releases the
// globals, the runtime and the backend, in that order.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QWidget>

#include "app/names.h"
#include "app/program.h"
#include "platform/qt/qt_backend.h"
#include "platform/runtime.h"
#include "tests/qt/qt_find.h"

namespace ferrowick::qt_test {

class QtProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<QtBackend>();
    runtime_ = std::make_unique<Runtime>(*backend_);
    program_ = std::make_unique<Program>(*runtime_);
    init_globals(*program_);
  }

  void TearDown() override {
    for (const char* name : {names::alert_window, names::main_window}) {
      if (Window* w = runtime_->find_window(name)) runtime_->destroy_window(*w);
    }
    free_globals(*program_);
    program_.reset();
    runtime_.reset();
    backend_.reset();
  }

  QWidget* widget(Window* window, const std::string& control) {
    return control_widget(window->control(control));
  }

  std::unique_ptr<QtBackend> backend_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Program> program_;
};

}  // namespace ferrowick::qt_test
