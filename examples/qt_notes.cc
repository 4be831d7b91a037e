// qt_notes.cc: a Qt window that remembers where it was, what was typed and
// the check box, by path, without a line of code per value
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <keepwise/qt/keepwise.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setObjectName("NotesWindow");  // names the section of the INI file
  window.setWindowTitle("Notes");
  auto* nameEdit = new QLineEdit;
  nameEdit->setObjectName("nameEdit");
  auto* remindBox = new QCheckBox("Remind me");
  remindBox->setObjectName("remindBox");
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(nameEdit);
  layout->addWidget(remindBox);

  // Loads before the window is first shown, saves when it closes.
  auto* keepwise = new keepwise::qt::Keepwise(&window);
  keepwise->setStoredProps({"Left", "Top", "Width", "Height", "nameEdit.text", "remindBox.checked"});
  keepwise->setIniFile("notes.ini");  // beside the program

  window.show();
  return app.exec();
}
