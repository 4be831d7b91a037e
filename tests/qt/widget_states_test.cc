/*
 * Checks that widget states survive as text: splitter sizes, the columns of tables and trees, and
 * the layout of a main window. A round trip reads text from one widget, writes it to a second one
 * not yet shown, then shows that one and compares. Refusal tests write texts that do not fit and
 * expect false, with the widget as it was. Lookup and access go through Read and Write, which also
 * fail the test when a widget has no state of the given name.
 */
#include <keepwise/qt/widget_states.h>

#include <memory>

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>
#include <gtest/gtest.h>

namespace {

using keepwise::qt::detail::findWidgetState;
using keepwise::qt::detail::StateProperty;

// A null QString equals "" in Qt, so the recorded failure is what tells a missing state from one
// that reads as empty.
QString Read(const QObject& object, const char* name) {
  const StateProperty* state = findWidgetState(object, QString::fromLatin1(name));
  if (!state) ADD_FAILURE() << "no state " << name;
  return state ? state->read(object) : QString();
}

// False alone would be ambiguous: a misspelt name would satisfy the tests that expect a refusal.
// The added failure rules that out.
bool Write(QObject& object, const char* name, const QString& text) {
  const StateProperty* state = findWidgetState(object, QString::fromLatin1(name));
  if (!state) ADD_FAILURE() << "no state " << name;
  return state && state->write(object, text);
}

// show() leaves layout work to posted events; without handling them here, sizes read next could be
// those from before the layout.
void ShowAndSettle(QWidget& widget) {
  widget.show();
  QApplication::processEvents();
}

// Three panes side by side, as a window lays them out.
std::unique_ptr<QSplitter> ThreePanes() {
  auto splitter = std::make_unique<QSplitter>(Qt::Horizontal);
  // The splitter takes ownership of each pane, so the raw pointers need no delete.
  for (const char* name : {"left", "middle", "right"}) splitter->addWidget(new QTextEdit(name));
  splitter->resize(620, 300);
  return splitter;
}

TEST(SplitterSizes, ComeBackInANewSplitterWrittenBeforeItIsShown) {
  auto first = ThreePanes();
  ShowAndSettle(*first);
  first->setSizes({120, 0, 480});  // the middle pane collapsed
  // The splitter fits the requested 120 and 480 to its 620 pixels less the handles, whose width
  // depends on the style. The expected text is therefore built from the sizes it really took.
  const QList<int> sizes = first->sizes();
  ASSERT_EQ(sizes[1], 0);
  const QString text = Read(*first, "sizes");
  EXPECT_EQ(text, QStringLiteral("%1,0,%2").arg(sizes[0]).arg(sizes[2]));

  auto second = ThreePanes();
  ASSERT_TRUE(Write(*second, "sizes", text));
  ShowAndSettle(*second);
  EXPECT_EQ(second->sizes(), sizes);
}

// On a page never shown a splitter is never laid out: it tells the sizes it
// will take once shown, and nothing while it was given none, so that no
// pane comes back collapsed from what it told.
TEST(SplitterSizes, ANeverShownSplitterTellsTheSizesItWillTake) {
  auto given = ThreePanes();
  ASSERT_TRUE(Write(*given, "sizes", "120,0,480"));
  // Read before the first layout, then compared with what the same splitter reads once it is
  // shown.
  const QString told = Read(*given, "sizes");
  ShowAndSettle(*given);
  EXPECT_EQ(told, Read(*given, "sizes"));
  EXPECT_EQ(given->sizes()[1], 0);

  auto fresh = ThreePanes();
  EXPECT_EQ(Read(*fresh, "sizes"), "");
  // The empty text a fresh splitter tells is no valid input either: writing it back is refused
  // rather than taken as sizes of 0.
  EXPECT_FALSE(Write(*fresh, "sizes", ""));
}

TEST(SplitterSizes, TextsThatDoNotFitAreRefusedAndChangeNothing) {
  auto splitter = ThreePanes();
  ShowAndSettle(*splitter);
  const QList<int> before = splitter->sizes();
  for (const char* bad : {"100,200", "100,200,300,400", "a,b,c", "-1,300,300", "", "100;200;300"}) {
    EXPECT_FALSE(Write(*splitter, "sizes", bad)) << bad;
    // A refused text might still have posted a layout, which would move the panes only now, so
    // events are handled before comparing.
    QApplication::processEvents();
    EXPECT_EQ(splitter->sizes(), before) << bad;
  }
}

// A table of four columns whose values sort differently in each column.
class Table {
 public:
  Table() {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        // Column 0 holds 0, 1, 2 from the top and column 2 holds 2, 0, 1, so sorting by one leaves
        // the other out of order. The model owns the items.
        model_.setItem(row, column, new QStandardItem(QString::number((row + column) % 3)));
      }
    }
    view_.setModel(&model_);
    view_.setSortingEnabled(true);
    // The starting sort differs in column and direction from the one the round trip sets, so a
    // sort that was not restored shows up.
    view_.sortByColumn(0, Qt::AscendingOrder);
    view_.resize(700, 300);
  }
  QTableView& view() { return view_; }
  QHeaderView& header() { return *view_.horizontalHeader(); }
  // Sorting a QStandardItemModel moves its own rows, so reading the model directly shows the
  // sorted order.
  QString cell(int row, int column) const { return model_.index(row, column).data().toString(); }

 private:
  // Declared before the view, which does not own it, so that the view is destroyed first.
  QStandardItemModel model_{3, 4};
  QTableView view_;
};

// Column states are both written and compared in this order; the refusal test compares all four
// after every bad text.
const char* const kHeaderStates[] = {"sectionSizes", "sectionOrder", "hiddenSections", "sortIndicator"};

TEST(HeaderStates, ColumnsComeBackInANewTable) {
  Table first;
  ShowAndSettle(first.view());
  QHeaderView& header = first.header();
  header.resizeSection(0, 150);
  header.resizeSection(2, 90);
  header.resizeSection(3, 70);
  // moveSection takes visual positions while the other header calls here take logical ones, hence
  // the conversion. Moving column 3 to the front gives the order 3,0,1,2.
  header.moveSection(header.visualIndex(3), 0);
  header.hideSection(1);
  first.view().sortByColumn(2, Qt::DescendingOrder);

  // Sizes are listed by logical column, not as seen on screen: in visual order they would read
  // 70,150,0,90.
  EXPECT_EQ(Read(first.view(), "sectionSizes"), "150,0,90,70");  // the hidden section as 0
  EXPECT_EQ(Read(first.view(), "sectionOrder"), "3,0,1,2");
  EXPECT_EQ(Read(first.view(), "hiddenSections"), "1");
  EXPECT_EQ(Read(first.view(), "sortIndicator"), "2,DescendingOrder");
  for (const char* name : kHeaderStates) {  // the header answers to the same names as its table
    EXPECT_EQ(Read(header, name), Read(first.view(), name)) << name;
  }

  Table second;
  // Taken before any state is written, since afterwards column 1 is hidden and its size reads as
  // 0.
  const int defaultSize = second.header().sectionSize(1);
  for (const char* name : kHeaderStates) {
    EXPECT_TRUE(Write(second.view(), name, Read(first.view(), name))) << name;
  }
  ShowAndSettle(second.view());
  QHeaderView& restored = second.header();
  for (const char* name : kHeaderStates) {
    EXPECT_EQ(Read(second.view(), name), Read(first.view(), name)) << name;
  }
  EXPECT_EQ(restored.sectionSize(0), 150);
  EXPECT_EQ(restored.logicalIndex(0), 3);
  EXPECT_EQ(second.cell(0, 2), "2");  // the rows are sorted by the third column, largest first
  EXPECT_EQ(second.cell(2, 2), "0");
  restored.showSection(1);  // a section hidden when it was saved keeps a size of its own
  EXPECT_EQ(restored.sectionSize(1), defaultSize);
}

TEST(HeaderStates, ATreesColumnsAreItsHeaders) {
  QStandardItemModel model(2, 3);
  QTreeView tree;
  tree.setModel(&model);
  // Written through the tree but checked on its header. Hiding column 0 afterwards must not drop
  // it from the order, which still reads 2,1,0.
  ASSERT_TRUE(Write(tree, "sectionOrder", "2,1,0"));
  ASSERT_TRUE(Write(tree, "hiddenSections", "0"));
  EXPECT_EQ(tree.header()->logicalIndex(0), 2);
  EXPECT_TRUE(tree.isColumnHidden(0));
  EXPECT_EQ(Read(tree, "sectionOrder"), "2,1,0");
}

TEST(HeaderStates, TextsThatDoNotFitTheHeaderAreRefusedAndChangeNothing) {
  // For four columns, sizes and order need exactly four entries, and an order must name each of 0
  // to 3 once: "0,0,1,2" repeats one and "0,1,2,4" goes out of range. A sort indicator needs a
  // column from -1 to 3 and the exact name of a direction, with nothing after it.
  const struct {
    const char* state;
    const char* text;
  } cases[] = {
      {"sectionSizes", "100,100,100"},     {"sectionSizes", "100,100,100,100,100"}, {"sectionSizes", "a"},
      {"sectionSizes", "100,-5,100,100"},  {"sectionOrder", "0,1,2"},               {"sectionOrder", "0,0,1,2"},
      {"sectionOrder", "0,1,2,4"},         {"sectionOrder", ""},                    {"hiddenSections", "4"},
      {"hiddenSections", "-1"},            {"hiddenSections", "x"},                 {"sortIndicator", "4,AscendingOrder"},
      {"sortIndicator", "-2,AscendingOrder"}, {"sortIndicator", "1,Up"},            {"sortIndicator", "1"},
      {"sortIndicator", "1,AscendingOrder,2"}, {"sortIndicator", ""},
  };
  Table table;
  ShowAndSettle(table.view());
  // Gives one column a size of its own, so that a refused text which reset the sizes to their
  // defaults would be noticed.
  table.header().resizeSection(2, 90);
  QStringList before;
  for (const char* name : kHeaderStates) before.append(Read(table.view(), name));
  for (const auto& c : cases) {
    EXPECT_FALSE(Write(table.view(), c.state, c.text)) << c.state << " " << c.text;
    QStringList after;
    for (const char* name : kHeaderStates) after.append(Read(table.view(), name));
    EXPECT_EQ(after, before) << c.state << " " << c.text;
  }
}

TEST(HeaderStates, NoSortIndicatorIsMinusOne) {
  Table table;
  ASSERT_TRUE(Write(table.view(), "sortIndicator", "-1,AscendingOrder"));
  EXPECT_EQ(table.header().sortIndicatorSection(), -1);
  EXPECT_EQ(Read(table.view(), "sortIndicator"), "-1,AscendingOrder");
}

// A main window with a toolbar and a dock widget, each named as saveState
// needs them to be.
class MainWindow : public QMainWindow {
 public:
  MainWindow() {
    // The toolbar and the dock are children of the window and deleted with it; the two members
    // only point at them.
    tools = addToolBar("Tools");
    tools->setObjectName("tools");
    tools->addAction("Open");
    dock = new QDockWidget("Outline", this);
    dock->setObjectName("outline");
    dock->setWidget(new QLabel("outline"));
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    setCentralWidget(new QTextEdit);
    resize(800, 600);
  }
  QToolBar* tools;
  QDockWidget* dock;
};

TEST(MainWindowState, ToolbarsAndDocksComeBackFromBase64Text) {
  MainWindow first;
  ShowAndSettle(first);
  // Adding a dock the window already has moves it, here away from the left side where the
  // constructor puts it.
  first.addDockWidget(Qt::RightDockWidgetArea, first.dock);
  first.tools->hide();
  const QString text = Read(first, "state");
  ASSERT_TRUE(text.startsWith("base64:"));
  // Printable ASCII without spaces, 0x21 to 0x7e, so the text holds no line break or blank.
  for (QChar c : text) ASSERT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7f) << text.toStdString();

  MainWindow second;
  ASSERT_TRUE(Write(second, "state", text));
  ShowAndSettle(second);
  EXPECT_EQ(second.dockWidgetArea(second.dock), Qt::RightDockWidgetArea);
  EXPECT_TRUE(second.tools->isHidden());
}

TEST(MainWindowState, TextsThatAreNoStateAreRefused) {
  MainWindow window;
  // "base64:AAAA" is valid base64 for three zero bytes, so it gets past decoding and has to be
  // refused as a layout.
  for (const char* bad : {"", "base64:", "base64:AAAA", "base64:not base64", "plain text"}) {
    EXPECT_FALSE(Write(window, "state", bad)) << bad;
  }
  EXPECT_EQ(window.dockWidgetArea(window.dock), Qt::LeftDockWidgetArea);
}

TEST(WidgetStates, AreFoundByTheirExactNameOnTheirOwnClassesOnly) {
  QSplitter splitter;
  QLabel label;
  MainWindow window;
  QHeaderView header(Qt::Horizontal);
  // Null means the widget has no such state. Case counts, and a name that belongs to another
  // class, such as "state" on a splitter, is not found.
  EXPECT_NE(findWidgetState(splitter, u"sizes"), nullptr);
  EXPECT_EQ(findWidgetState(splitter, u"Sizes"), nullptr);
  EXPECT_EQ(findWidgetState(splitter, u"state"), nullptr);
  EXPECT_EQ(findWidgetState(label, u"sizes"), nullptr);
  EXPECT_EQ(findWidgetState(window, u"sizes"), nullptr);
  EXPECT_EQ(findWidgetState(window, u"State"), nullptr);
  EXPECT_NE(findWidgetState(header, u"sortIndicator"), nullptr);
  EXPECT_EQ(findWidgetState(header, u"text"), nullptr);
}

}  // namespace
