// A plain QWidget window remembered by keepwise::qt::Keepwise, for the tests
// of the whole component: its INI file is the first argument, the paths it
// remembers the others. Once shown and settled (its size unchanged for half
// a second) it prints "shown <outer width>x<outer height>
// <maximized|normal>" as Qt has the window and, with --close-when-settled
// (for a session no test can drive, as a headless Wayland compositor),
// closes itself; the component saves as it closes.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include <keepwise/qt/keepwise.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  const bool closeWhenSettled = args.removeAll("--close-when-settled") > 0;
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s [--close-when-settled] INI_FILE PATH...\n", argv[0]);
    return 2;
  }
  QWidget window;
  window.setObjectName("KeepwiseWindow");
  window.setWindowTitle("Keepwise window");
  window.move(311, 117);
  window.resize(400, 360);
  auto* keepwise = new keepwise::qt::Keepwise(&window);
  keepwise->setIniFile(args[1]);
  keepwise->setStoredProps(args.mid(2));
  window.show();

  constexpr int kPollMs = 10, kSettledPolls = 50;
  QTimer poll;
  QSize last;
  int unchanged = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->isExposed()) return;
    const QMargins frame = handle->frameMargins();
    const QSize outer(handle->width() + frame.left() + frame.right(), handle->height() + frame.top() + frame.bottom());
    unchanged = outer == last ? unchanged + 1 : 0;
    last = outer;
    if (unchanged < kSettledPolls) return;
    poll.stop();
    std::printf("shown %dx%d %s\n", outer.width(), outer.height(),
                (window.windowState() & Qt::WindowMaximized) ? "maximized" : "normal");
    std::fflush(stdout);
    if (closeWhenSettled) window.close();
  });
  poll.start(kPollMs);
  return app.exec();
}
