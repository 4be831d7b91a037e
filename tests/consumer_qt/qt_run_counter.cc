// A Qt window that counts its runs in a spin box and keeps a note in a line
// edit, both remembered by keepwise::qt::Keepwise: it loads them before the
// window first shows and saves them when the window closes. Each run adds
// one, prints "run <n>, note <text>" and closes its window; a line that
// storedProps names badly is printed and fails the run.
#include <cstdio>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <keepwise/qt/keepwise.h>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setObjectName("RunCounter");
  auto* runs = new QSpinBox(&window);
  runs->setObjectName("runsSpin");
  runs->setRange(0, 1000000);
  auto* note = new QLineEdit(&window);
  note->setObjectName("noteEdit");
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(runs);
  layout->addWidget(note);

  auto* keepwise = new keepwise::qt::Keepwise(&window);
  keepwise->setStoredProps({"runsSpin.value", "noteEdit.text"});
  for (const QString& problem : keepwise->checkStoredProps()) {
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
  }
  QObject::connect(keepwise, &keepwise::qt::Keepwise::loaded, [&] {
    runs->setValue(runs->value() + 1);
    if (note->text().isEmpty()) note->setText("first run");
    std::printf("run %d, note %s\n", runs->value(), qPrintable(note->text()));
    std::fflush(stdout);
  });
  window.show();
  QTimer::singleShot(0, &window, &QWidget::close);
  return application.exec();
}
