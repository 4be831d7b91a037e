// The Qt demo window: the design and behaviour of the FLTK demo (a caption
// the user can type, a text, a check box, a memo whose colour a button
// changes at random) plus a tab widget, a splitter and a table with
// sortable columns. A keepwise::qt::Keepwise remembers the caption, the
// window's place and size, the text, the check box, the memo's colour, the
// tab shown, the splitter's sizes and the table's columns: it loads them
// before the window is first shown and saves them when it closes.
#pragma once

#include <QColor>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;

namespace keepwise::qt {
class Keepwise;
}

namespace demo_qt {

// The colours that the button gives the memo, drawn at random.
extern const std::array<QColor, 14> MemoColors;

class DemoWindow : public QWidget {
  Q_OBJECT
  // The memo's background colour, remembered as "memoColor".
  Q_PROPERTY(QColor memoColor READ memoColor WRITE setMemoColor)

 public:
  explicit DemoWindow(QWidget* parent = nullptr);

  QColor memoColor() const;
  void setMemoColor(const QColor& color);

  QTabWidget* Tabs1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPlainTextEdit* Memo1;
  QCheckBox* CheckBox1;
  QLineEdit* Edit2;
  QSplitter* Splitter1;
  QTableWidget* Table1;
  QPlainTextEdit* Details1;
  keepwise::qt::Keepwise* Keepwise1;

 private:
  QWidget* createGeneralPage();
  QWidget* createRecordsPage();
  void showDetailsOfRow(int row);
  void changeMemoColor();
};

}  // namespace demo_qt
