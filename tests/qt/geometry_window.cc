// A plain QWidget window that remembers only what its window geometry gives,
// for the geometry tests: it reads "Name=value" lines from the file named by
// its first argument, writes the entries named by the other arguments to its
// window geometry, shows the window, prints "placed" once it is placed, and
// when the window is closed writes those entries back as the window has
// them. An entry the window cannot know now keeps its stored line, and the
// reason goes to standard error, as the component's save does.
// With the option --close-when-placed (for a session no test can drive, as
// a headless Wayland compositor) it prints, once placed, "shown <outer
// width>x<outer height> <maximized|normal>" as Qt has the window and
// closes it.
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <map>

#include <keepwise/qt/window_geometry.h>

using keepwise::qt::detail::StateProperty;
using keepwise::qt::detail::WindowGeometry;

namespace {

std::map<QString, QString> ReadEntries(const QString& path) {
  std::map<QString, QString> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entries;
  QTextStream in(&file);
  for (QString line; in.readLineInto(&line);) {
    qsizetype equals = line.indexOf(u'=');
    if (equals > 0) entries[line.left(equals)] = line.mid(equals + 1);
  }
  return entries;
}

class GeometryWindow : public QWidget {
 public:
  GeometryWindow(QString path, QStringList names, bool closeWhenPlaced)
      : path_(std::move(path)), names_(std::move(names)), closeWhenPlaced_(closeWhenPlaced) {
    setObjectName("GeometryWindow");
    setWindowTitle("Geometry window");
    move(311, 117);
    resize(400, 360);
    geometry_ = WindowGeometry::forOwner(this);
    stored_ = ReadEntries(path_);
    for (const QString& name : names_) {
      auto entry = stored_.find(name);
      if (entry == stored_.end()) continue;
      if (name.compare("WindowState", Qt::CaseInsensitive) == 0) wantsMaximized_ = entry->second == "wsMaximized";
      if (!geometry_->find(name)->write(*this, entry->second)) std::fprintf(stderr, "%s does not convert\n", qPrintable(name));
      QString why = geometry_->whyKept(name);
      if (!why.isEmpty()) std::fprintf(stderr, "load keeps %s: %s\n", qPrintable(name), qPrintable(why));
    }
    geometry_->loadFinished();
    connect(&poll_, &QTimer::timeout, this, [this] {
      if (!isVisible() || geometry_->placing()) return;
      poll_.stop();
      std::printf("placed\n");
      std::fflush(stdout);
      if (closeWhenPlaced_) QTimer::singleShot(wantsMaximized_ ? 1000 : 200, this, [this] { ReportAndClose(); });
    });
    poll_.start(10);
  }

 protected:
  void ReportAndClose() {
    const QWindow* handle = windowHandle();
    QMargins frame = handle->frameMargins();
    std::printf("shown %dx%d %s\n", handle->width() + frame.left() + frame.right(),
                handle->height() + frame.top() + frame.bottom(),
                (windowState() & Qt::WindowMaximized) ? "maximized" : "normal");
    std::fflush(stdout);
    close();
  }

  void closeEvent(QCloseEvent* event) override {
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
    QTextStream out(&file);
    geometry_->saveStarting();
    for (const QString& name : names_) {
      QString text = geometry_->find(name)->read(*this);
      if (text.isNull()) {
        std::fprintf(stderr, "save keeps %s: %s\n", qPrintable(name), qPrintable(geometry_->whyKept(name)));
        auto entry = stored_.find(name);
        if (entry == stored_.end()) continue;
        text = entry->second;
      }
      out << name << '=' << text << '\n';
    }
    event->accept();
  }

 private:
  QString path_;
  QStringList names_;
  std::map<QString, QString> stored_;
  std::unique_ptr<WindowGeometry> geometry_;
  QTimer poll_;
  bool closeWhenPlaced_;
  bool wantsMaximized_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  bool closeWhenPlaced = args.removeAll("--close-when-placed") > 0;
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s [--close-when-placed] SETTINGS NAME...\n", argv[0]);
    return 2;
  }
  GeometryWindow window(args[1], args.mid(2), closeWhenPlaced);
  window.show();
  return app.exec();
}
