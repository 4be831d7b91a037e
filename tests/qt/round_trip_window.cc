// A main window that remembers, through keepwise::qt::Keepwise alone, a value
// of every type that standard widgets' properties have, the states widgets
// keep outside their properties (a splitter's sizes, a table's columns, the
// toolbar and dock state) and the window's geometry.
//
//   round_trip_window SETTINGS set     loads, then sets every value to one
//                                      far from its design
//   round_trip_window SETTINGS check   loads only
//
// Either way it prints "shown" once the window shows and, as the window
// closes and its settings are saved, "saved" after one "path=value" line for
// each remembered value but the geometry, as Qt's debug output writes it:
// two runs that print the same lines had the same values.
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>

#include <cstdio>

#include <keepwise/qt/keepwise.h>

// A widget with one Q_PROPERTY of each type.
class AllTypes : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool flag MEMBER flag)
  Q_PROPERTY(int number MEMBER number)
  Q_PROPERTY(uint unsignedNumber MEMBER unsignedNumber)
  Q_PROPERTY(qlonglong big MEMBER big)
  Q_PROPERTY(qulonglong unsignedBig MEMBER unsignedBig)
  Q_PROPERTY(double ratio MEMBER ratio)
  Q_PROPERTY(float single MEMBER single)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QStringList lines MEMBER lines)
  Q_PROPERTY(QList<int> numbers MEMBER numbers)
  Q_PROPERTY(QByteArray bytes MEMBER bytes)
  Q_PROPERTY(QColor colour MEMBER colour)
  Q_PROPERTY(QFont typeface MEMBER typeface)
  Q_PROPERTY(QRect rect MEMBER rect)
  Q_PROPERTY(QRectF rectF MEMBER rectF)
  Q_PROPERTY(QSize size MEMBER size)
  Q_PROPERTY(QSizeF sizeF MEMBER sizeF)
  Q_PROPERTY(QPoint point MEMBER point)
  Q_PROPERTY(QPointF pointF MEMBER pointF)
  Q_PROPERTY(QDate day MEMBER day)
  Q_PROPERTY(QTime clock MEMBER clock)
  Q_PROPERTY(QDateTime moment MEMBER moment)
  Q_PROPERTY(QUrl link MEMBER link)
  Q_PROPERTY(QKeySequence keys MEMBER keys)
  Q_PROPERTY(Mood mood MEMBER mood)
  Q_PROPERTY(Parts parts READ getParts WRITE setParts)

 public:
  // Q_ENUM gives the meta-object the names of the values; the test expects the file to hold
  // "grumpy", not a number.
  enum class Mood { calm, cheerful, grumpy };
  Q_ENUM(Mood)
  enum Part { noPart = 0, head = 1, body = 2, tail = 4 };
  Q_DECLARE_FLAGS(Parts, Part)
  Q_FLAG(Parts)

  using QWidget::QWidget;
  Parts getParts() const { return parts; }
  void setParts(Parts value) { parts = value; }

  // Picks values that are easily lost on the way through a text file: the limits of the number
  // types, characters with a meaning in INI files, fractions without an exact decimal form. Each
  // must differ from the field's initial value, or a value that was never restored would go
  // unnoticed.
  void setFarFromDesign() {
    flag = true;
    // Written as a difference because 2147483648 does not fit an int; the same goes for the
    // qlonglong below.
    number = -2147483647 - 1;
    unsignedNumber = 4294967295u;
    big = -9223372036854775807LL - 1;
    unsignedBig = 18446744073709551615ULL;
    // The sum is 0.30000000000000004 as a double, so it comes back equal only if written with 17
    // significant digits.
    ratio = 0.1 + 0.2;
    single = 3.4028235e38f;
    // Holds real line ends and a tab, and at its end a backslash followed by the letter n, which
    // must not come back as a line end.
    text = QString::fromUtf8("Zeile 1\nline \"2\" = ; # [x]\r\n\tüñí €  \\n");
    // The comma inside an item and the empty item tell a properly escaped list from one merely
    // joined with commas.
    lines = {"one", "two, with a comma", "", "\"quoted\""};
    numbers = {-1, 0, 2147483647};
    // The length is given because the first byte is zero, where a C string would end: 4 bytes, 7
    // characters and the literal's closing zero make 12.
    bytes = QByteArray("\x00\x01\xfe\xff binary", 12);
    colour = QColor(18, 52, 86, 120);
    typeface = QFont("Liberation Serif", 13, QFont::Bold, true);
    typeface.setUnderline(true);
    rect = QRect(-5, 7, 640, 480);
    rectF = QRectF(0.5, -1.25, 100.125, 1e-7);
    size = QSize(800, 600);
    sizeF = QSizeF(1.5, 2.75);
    point = QPoint(-100, 200);
    pointF = QPointF(0.1, 1.0 / 3.0);
    day = QDate(1999, 12, 31);
    clock = QTime(23, 59, 58, 999);
    // The offset is 19800 seconds, +05:30. Central European clocks skip 2:30 on this night, so a
    // moment taken for local time there would shift.
    moment = QDateTime(QDate(2026, 3, 29), QTime(2, 30, 15, 250), QTimeZone(3600 * 5 + 1800));
    link = QUrl("https://example.com/a path?q=1&r=ä#frag");
    // One sequence of two chords, pressed one after the other.
    keys = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S, Qt::ALT | Qt::Key_F4);
    mood = Mood::grumpy;
    // 1 | 4 = 5, a combination that no single Part names.
    parts = Parts(head | tail);
  }

  // The initial values are the design, which a "check" run would report for a value that was not
  // loaded.
  bool flag = false;
  int number = 0;
  uint unsignedNumber = 0;
  qlonglong big = 0;
  qulonglong unsignedBig = 0;
  double ratio = 0;
  float single = 0;
  QString text = "designed";
  QStringList lines;
  QList<int> numbers;
  QByteArray bytes;
  QColor colour = Qt::white;
  QFont typeface;
  QRect rect;
  QRectF rectF;
  QSize size;
  QSizeF sizeF;
  QPoint point;
  QPointF pointF;
  QDate day;
  QTime clock;
  QDateTime moment;
  QUrl link;
  QKeySequence keys;
  Mood mood = Mood::calm;
  Parts parts;
};

namespace {

// Serves both the stored paths and the report, so a new property of AllTypes must be added here
// too. The names must match the Q_PROPERTY names, by which report() reads them.
const QStringList kValueNames = {"flag", "number", "unsignedNumber", "big", "unsignedBig", "ratio", "single",
                                 "text", "lines", "numbers", "bytes", "colour", "typeface", "rect", "rectF",
                                 "size", "sizeF", "point", "pointF", "day", "clock", "moment", "link", "keys",
                                 "mood", "parts"};

// The constructor builds the widgets and connects Keepwise's signals: after loading, a "set" run
// changes the values, and after saving, report() prints them.
class RoundTripWindow : public QMainWindow {
 public:
  RoundTripWindow(const QString& settings, bool set) {
    // Object names matter here: stored paths find the widgets by them, and saveState() identifies
    // toolbars and docks by them.
    setObjectName("RoundTripWindow");
    setWindowTitle("Round trip window");
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    splitter_ = new QSplitter(tabs_);
    splitter_->setObjectName("splitter");
    splitter_->addWidget(new QTextEdit(splitter_));
    splitter_->addWidget(new QTextEdit(splitter_));
    tabs_->addTab(splitter_, "Splitter");
    table_ = new QTableWidget(3, 4, tabs_);
    table_->setObjectName("table");
    table_->setSortingEnabled(true);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        table_->setItem(row, column, new QTableWidgetItem(QString::number(row * 7 % 3) + QString::number(column)));
      }
    }
    table_->horizontalHeader()->setSectionsMovable(true);
    tabs_->addTab(table_, "Table");
    values_ = new AllTypes(tabs_);
    values_->setObjectName("values");
    tabs_->addTab(values_, "Values");
    setCentralWidget(tabs_);
    auto* toolBar = addToolBar("Main");
    toolBar->setObjectName("mainToolBar");
    toolBar->addAction("Do");
    auto* dock = new QDockWidget("Notes", this);
    dock->setObjectName("notesDock");
    dock->setWidget(new QTextEdit(dock));
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    resize(700, 500);

    keepwise_ = new keepwise::qt::Keepwise(this);
    keepwise_->setIniFile(settings);
    // Paths without a dot belong to the window itself; the others start with a child's object
    // name.
    QStringList paths{"Left", "Top", "Width", "Height", "WindowState", "state", "tabs.currentIndex",
                      "splitter.sizes", "table.sectionSizes", "table.sectionOrder", "table.hiddenSections",
                      "table.sortIndicator"};
    for (const QString& name : kValueNames) paths << "values." + name;
    keepwise_->setStoredProps(paths);
    // The test looks for the word "problem" in the log and fails if it is there.
    for (const QString& problem : keepwise_->checkStoredProps()) std::printf("problem %s\n", qPrintable(problem));
    // Waits for loaded, so that loading cannot overwrite the new values.
    if (set) connect(keepwise_, &keepwise::qt::Keepwise::loaded, this, [this] { setFarFromDesign(); });
    connect(keepwise_, &keepwise::qt::Keepwise::saved, this, [this] { report(); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMainWindow::showEvent(event);
    // Prints from the event loop, after the show event has been handled. The flush matters because
    // the test reads the log while the program still runs.
    QTimer::singleShot(0, this, [] {
      std::printf("shown\n");
      std::fflush(stdout);
    });
  }

 private:
  void setFarFromDesign() {
    values_->setFarFromDesign();
    tabs_->setCurrentIndex(2);
    // QSplitter shares out its real width in this proportion, so report() may print other numbers
    // than these.
    splitter_->setSizes({120, 380});
    QHeaderView* header = table_->horizontalHeader();
    header->resizeSection(0, 55);
    header->resizeSection(2, 140);
    // moveSection() takes visual positions, while resizing and hiding take logical columns. The
    // visual order becomes 3, 0, 1, 2, and the hidden column is logical 1, at visual position 2.
    header->moveSection(3, 0);
    header->hideSection(1);
    table_->sortByColumn(2, Qt::DescendingOrder);
    // removeToolBar() hides the toolbar but leaves it a child of the window, so findChild() still
    // finds it and show() is needed afterwards.
    removeToolBar(findChild<QToolBar*>("mainToolBar"));
    addToolBar(Qt::BottomToolBarArea, findChild<QToolBar*>("mainToolBar"));
    findChild<QToolBar*>("mainToolBar")->show();
    addDockWidget(Qt::RightDockWidgetArea, findChild<QDockWidget*>("notesDock"));
  }

  void report() {
    auto line = [](const QString& path, const QVariant& value) {
      QString text;
      // Qt writes a QVariant with its type name, so a value that came back as another type changes
      // the line too.
      QDebug(&text).nospace() << value;
      std::printf("%s=%s\n", qPrintable(path), qPrintable(text));
    };
    for (const QString& name : kValueNames) line("values." + name, values_->property(name.toLatin1()));
    line("tabs.currentIndex", tabs_->currentIndex());
    line("splitter.sizes", QVariant::fromValue(splitter_->sizes()));
    QHeaderView* header = table_->horizontalHeader();
    // Goes by logical column, so a moved column keeps its line and shows its new place in
    // visualIndex().
    for (int i = 0; i < header->count(); ++i) {
      line("table.section" + QString::number(i),
           QVariantList{header->sectionSize(i), header->visualIndex(i), header->isSectionHidden(i)});
    }
    line("table.sortIndicator", QVariantList{header->sortIndicatorSection(), header->sortIndicatorOrder()});
    line("state", saveState());
    // Comes last, as the mark of a complete report.
    std::printf("saved\n");
    std::fflush(stdout);
  }

  // The window owns these through Qt's parent and child tree, so nothing deletes them here.
  QTabWidget* tabs_;
  QSplitter* splitter_;
  QTableWidget* table_;
  AllTypes* values_;
  keepwise::qt::Keepwise* keepwise_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <settings file> set|check\n", argv[0]);
    return 2;
  }
  // Declared after the application, so the window and its widgets are destroyed before it.
  RoundTripWindow window(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]) == "set");
  window.show();
  return application.exec();
}

#include "round_trip_window.moc"
