/*
 * Builds the window, two tabs of widgets, and names the property paths that its keepwise object
 * stores. The constructor makes both pages first, because the steps after them use widgets the
 * pages create. Object names matter as much as pointers here, since the dotted paths find their
 * widgets by them. From then on signals do the work: typing sets the caption, the button recolours
 * the memo, and moving through the table fills the details pane.
 */
#include "demo-qt/demo_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <vector>

#include <keepwise/qt/keepwise.h>

namespace demo_qt {

// The colours of the FLTK demo's button: maroon, green, olive, navy,
// purple, teal, silver, red, lime, yellow, blue, fuchsia, aqua, white.
const std::array<QColor, 14> MemoColors = {
    QColor(0x80, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0x80, 0x80, 0x00), QColor(0x00, 0x00, 0x80),
    QColor(0x80, 0x00, 0x80), QColor(0x00, 0x80, 0x80), QColor(0xC0, 0xC0, 0xC0), QColor(0xFF, 0x00, 0x00),
    QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0xFF, 0x00, 0xFF),
    QColor(0x00, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)};

namespace {

struct Record {
  const char* name;
  int size;
  const char* modified;
};
// The table takes its row count from this array. The dates are year first, so sorting them as text
// also sorts them by time: "2026-11-02" comes before "2026-12-19".
const Record kRecords[] = {
    {"notes.txt", 1200, "2026-11-02"},  {"budget.ods", 48213, "2026-12-19"}, {"photo.jpg", 2301877, "2026-08-30"},
    {"report.pdf", 310442, "2026-12-01"}, {"todo.md", 640, "2027-01-01"},    {"archive.tar", 9120000, "2026-05-14"},
};

}  // namespace

DemoWindow::DemoWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Keepwise Demo - example.com");
  move(311, 117);
  resize(520, 440);

  // The pages come before the settings and the last lines below, which need Memo1 and Edit1 to
  // exist.
  Tabs1 = new QTabWidget(this);
  Tabs1->setObjectName("Tabs1");
  Tabs1->addTab(createGeneralPage(), "General");
  Tabs1->addTab(createRecordsPage(), "Records");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Tabs1);

  // The settings: what to remember, by path, and where.
  Keepwise1 = new keepwise::qt::Keepwise(this);
  Keepwise1->setObjectName("Keepwise1");
  // A bare name is a property of the window itself, memoColor among them; a dotted one starts with
  // a widget's object name, so renaming a widget means changing its path here too.
  Keepwise1->setStoredProps({"windowTitle", "Left", "Top", "Width", "Height", "Edit1.text", "memoColor",
                             "CheckBox1.checked", "Tabs1.currentIndex", "Splitter1.sizes", "Table1.sectionSizes",
                             "Table1.sectionOrder", "Table1.sortIndicator"});
  Keepwise1->setRegKey("Software\\My Company\\My Program");
  Keepwise1->setIniFile("Settings.ini");
  // A registry key and an INI file are both named above; this picks the INI file.
  Keepwise1->setStoreTarget(keepwise::qt::Keepwise::IniFile);

  Memo1->setPlainText(Keepwise1->storedProps().join('\n'));
  Edit1->setFocus();  // first in the tab order, as in the FLTK demo
}

QWidget* DemoWindow::createGeneralPage() {
  auto* page = new QWidget;
  Label1 = new QLabel("Type something here", page);
  Label1->setObjectName("Label1");
  Edit1 = new QLineEdit("Edit1", page);
  Edit1->setObjectName("Edit1");
  CheckBox1 = new QCheckBox("CheckBox1", page);
  CheckBox1->setObjectName("CheckBox1");
  Label3 = new QLabel("Type here to change form's caption", page);
  Label3->setObjectName("Label3");
  Edit2 = new QLineEdit(page);
  Edit2->setObjectName("Edit2");
  // Every edit replaces the whole caption, so emptying the box empties it. Edit2 starts empty
  // without a signal, which leaves the constructor's title in place until someone types.
  connect(Edit2, &QLineEdit::textChanged, this, &QWidget::setWindowTitle);
  Label2 = new QLabel("Next time you open this program, it will remember these properties:", page);
  Label2->setObjectName("Label2");
  Memo1 = new QPlainTextEdit(page);
  Memo1->setObjectName("Memo1");
  Memo1->setTabChangesFocus(true);
  Button1 = new QPushButton("Change Memo Color", page);
  Button1->setObjectName("Button1");
  connect(Button1, &QPushButton::clicked, this, &DemoWindow::changeMemoColor);

  auto* grid = new QGridLayout(page);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 1, 0);
  grid->addWidget(CheckBox1, 1, 1);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(Edit2, 3, 0);
  grid->addWidget(Label2, 4, 0, 1, 2);
  grid->addWidget(Memo1, 5, 0, 1, 2);
  grid->addWidget(Button1, 6, 0, 1, 2, Qt::AlignHCenter);
  return page;
}

QWidget* DemoWindow::createRecordsPage() {
  Splitter1 = new QSplitter(Qt::Horizontal);
  Splitter1->setObjectName("Splitter1");
  // The splitter numbers its panes in the order they are created: the table is 0 and the details
  // are 1, as the stretch factors below expect.
  Table1 = new QTableWidget(static_cast<int>(std::size(kRecords)), 3, Splitter1);
  Table1->setObjectName("Table1");
  Table1->setHorizontalHeaderLabels({"Name", "Size", "Modified"});
  for (int row = 0; row < Table1->rowCount(); ++row) {
    const Record& r = kRecords[row];
    Table1->setItem(row, 0, new QTableWidgetItem(r.name));
    // As text, 1200 would sort before 640.
    auto* size = new QTableWidgetItem;
    size->setData(Qt::DisplayRole, r.size);  // sorts as a number
    Table1->setItem(row, 1, size);
    Table1->setItem(row, 2, new QTableWidgetItem(r.modified));
  }
  // Turned on only after filling: a sorted table moves a row as soon as its sort cell is set, and
  // the remaining cells would land in other rows.
  Table1->setSortingEnabled(true);
  Table1->sortByColumn(0, Qt::AscendingOrder);
  Table1->horizontalHeader()->setSectionsMovable(true);
  Table1->resizeColumnsToContents();
  Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Details1 = new QPlainTextEdit(Splitter1);
  Details1->setObjectName("Details1");
  Details1->setReadOnly(true);
  connect(Table1, &QTableWidget::currentCellChanged, this, [this](int row) { showDetailsOfRow(row); });
  Splitter1->setStretchFactor(0, 3);
  Splitter1->setStretchFactor(1, 1);
  return Splitter1;
}

void DemoWindow::showDetailsOfRow(int row) {
  // The row is -1 when the table has no current cell.
  if (row < 0) return Details1->clear();
  QStringList lines;
  for (int column = 0; column < Table1->columnCount(); ++column) {
    // Read from the table, not from kRecords, because sorting changes the row numbers: by name,
    // row 0 is archive.tar, the last record.
    lines << Table1->horizontalHeaderItem(column)->text() + ": " + Table1->item(row, column)->text();
  }
  Details1->setPlainText(lines.join('\n'));
}

QColor DemoWindow::memoColor() const { return Memo1->palette().color(QPalette::Base); }

void DemoWindow::setMemoColor(const QColor& color) {
  // Changes a copy of the memo's own palette, so its other colours stay. The palette is the only
  // place the colour is kept.
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Base, color);
  Memo1->setPalette(palette);
}

// Drawn among the colours the memo does not have, so that the button always
// changes it.
void DemoWindow::changeMemoColor() {
  // Holds 13 colours when the memo has one of the 14, otherwise all 14, so the draw below always
  // has a choice.
  std::vector<QColor> others;
  std::copy_if(MemoColors.begin(), MemoColors.end(), std::back_inserter(others),
               [&](const QColor& c) { return c != memoColor(); });
  setMemoColor(others[QRandomGenerator::global()->bounded(static_cast<int>(others.size()))]);
}

}  // namespace demo_qt
