#pragma once
// The real backend with a runtime and the program's globals, for the Qt tests that build the
// program's windows themselves. QtProgramBase makes them on request, over a backend of the test's
// choosing; QtProgramFixture makes them for every test over a plain QtBackend.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <QWidget>

#include "app/names.h"
#include "app/program.h"
#include "platform/qt/qt_backend.h"
#include "platform/runtime.h"
#include "tests/qt/qt_find.h"

namespace ferrowick::qt_test {

// `Backend` is QtBackend or a class derived from it.
template <class Backend>
class QtProgramBase : public ::testing::Test {
 protected:
  // Takes `backend`, makes the runtime and the program over it and sets up the globals.
  void make_program(std::unique_ptr<Backend> backend = std::make_unique<Backend>()) {
    backend_ = std::move(backend);
    runtime_ = std::make_unique<Runtime>(*backend_);
    program_ = std::make_unique<Program>(*runtime_);
    init_globals(*program_);
  }

  // Destroys the program's windows still open, then releases the globals, the runtime and the
  // backend, in that order. Does nothing when no program was made.
  void end_program() {
    if (runtime_) {
      for (const char* name : {names::alert_window, names::main_window}) {
        if (Window* w = runtime_->find_window(name)) runtime_->destroy_window(*w);
      }
      free_globals(*program_);
    }
    program_.reset();
    runtime_.reset();
    backend_.reset();
  }

  QWidget* widget(Window* window, const std::string& control) {
    return control_widget(window->control(control));
  }

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Program> program_;
};

class QtProgramFixture : public QtProgramBase<QtBackend> {
 protected:
  void SetUp() override { make_program(); }
  void TearDown() override { end_program(); }
};

}  // namespace ferrowick::qt_test
