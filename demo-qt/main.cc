// The Qt demo program: one window that remembers its settings.
#include <QApplication>

#include "demo-qt/demo_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  demo_qt::DemoWindow window;
  window.show();
  return app.exec();
}
