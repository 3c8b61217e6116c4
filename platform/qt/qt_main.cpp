// The program's start on the Qt backend.

#include <QApplication>

#include "platform/platform_main.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_browser.h"
#include "platform/runtime.h"

namespace ferrowick {

int run_on_platform(int argc, char** argv, int (*program)(Runtime&)) {
  // The program reads no command line: Qt sees only the program's name.
  static int qt_argc = 1;
  static char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("ferrowick"), nullptr};
  prepare_backend_environment();
  prepare_webengine_environment();
  QApplication application(qt_argc, qt_argv);
  QApplication::setApplicationName(QStringLiteral("Ferrowick"));
  QtBackend backend;
  Runtime runtime(backend);
  // The program ends the process itself (end_program); a return is its exit code.
  const int code = program(runtime);
  backend.end_process(code);
}

}  // namespace ferrowick
