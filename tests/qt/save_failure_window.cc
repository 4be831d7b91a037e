// A window whose keepwise::qt::Keepwise remembers one line edit, for the
// test of a save that fails as the window goes: it loads from the INI file
// named by its first argument before it shows, then types its second
// argument into the line edit, and saves as the window closes. With a
// third argument "quit" the program quits by itself, without a close of its
// window, a moment after it has loaded.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdio>

#include <keepwise/qt/keepwise.h>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3 && !(argc == 4 && QByteArray(argv[3]) == "quit")) {
    std::fprintf(stderr, "usage: %s <settings file> <text> [quit]\n", argv[0]);
    return 2;
  }
  QWidget window;
  window.setObjectName("SaveFailureWindow");
  window.setWindowTitle("Save failure window");
  auto* nameEdit = new QLineEdit(&window);
  nameEdit->setObjectName("nameEdit");
  (new QVBoxLayout(&window))->addWidget(nameEdit);
  auto* keepwise = new keepwise::qt::Keepwise(&window);
  keepwise->setIniFile(QString::fromLocal8Bit(argv[1]));
  keepwise->setStoredProps({"nameEdit.text"});
  const QString typed = QString::fromLocal8Bit(argv[2]);
  QObject::connect(keepwise, &keepwise::qt::Keepwise::loaded, [&] {
    std::printf("loaded %s\n", qPrintable(nameEdit->text()));
    std::fflush(stdout);
    nameEdit->setText(typed);
    if (argc == 4) QTimer::singleShot(300, &application, [] { QCoreApplication::exit(0); });
  });
  window.resize(300, 80);
  window.show();
  return application.exec();
}
