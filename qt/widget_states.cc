#include <keepwise/qt/widget_states.h>

#include <algorithm>
#include <array>
#include <optional>

#include <QtCore/QDataStream>
#include <QtCore/QList>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>

#include <keepwise/qt/property_text.h>

namespace keepwise::qt::detail {
namespace {

// The states are lists of numbers and an enumeration, written in the text
// forms of QList<int>, Qt::SortOrder and QByteArray, so that each reads as
// the same kind of property would.
template <class T>
QString textOfValue(const T& value) {
  return textOf(QMetaType::fromType<T>(), QVariant::fromValue(value)).value_or(QString());
}

template <class T>
std::optional<T> valueOfText(const QString& text) {
  const std::optional<QVariant> value = valueOf(QMetaType::fromType<T>(), text);
  if (!value) return std::nullopt;
  return value->value<T>();
}

bool allWithin(const QList<int>& values, int low, int high) {
  return std::all_of(values.cbegin(), values.cend(), [&](int v) { return v >= low && v <= high; });
}

// A splitter's sizes are its widgets' sizes along its orientation; a list
// for another number of widgets is refused, as Qt leaves the outcome of one
// undefined.
//
// A splitter not laid out yet (one on a page never shown) has a size of 0
// for every widget, which written back would collapse every pane: it tells
// the sizes it will take when it is laid out, those a load gave it, which
// Qt keeps for its saveState (a magic number, a version, then the sizes),
// and nothing (an empty text, which a load passes over) while it has been
// given none.
std::optional<QList<int>> sizesToCome(const QSplitter& splitter) {
  const QList<int> sizes = splitter.sizes();
  if (std::any_of(sizes.begin(), sizes.end(), [](int size) { return size != 0; })) return sizes;
  const QByteArray state = splitter.saveState();
  QDataStream in(state);
  in.setVersion(QDataStream::Qt_5_0);
  qint32 magic = 0, version = 0;
  QList<int> toCome;
  in >> magic >> version >> toCome;
  if (in.status() != QDataStream::Ok || toCome.size() != sizes.size()) return sizes;
  if (std::any_of(toCome.begin(), toCome.end(), [](int size) { return size < 0; })) return std::nullopt;
  return toCome;
}

QString splitterSizes(const QObject& object) {
  const std::optional<QList<int>> sizes = sizesToCome(static_cast<const QSplitter&>(object));
  return sizes ? textOfValue(*sizes) : QStringLiteral("");
}

bool setSplitterSizes(QObject& object, const QString& text) {
  auto& splitter = static_cast<QSplitter&>(object);
  const std::optional<QList<int>> sizes = valueOfText<QList<int>>(text);
  if (!sizes || sizes->size() != splitter.count() || !allWithin(*sizes, 0, QWIDGETSIZE_MAX)) return false;
  splitter.setSizes(*sizes);
  return true;
}

// The header of the columns: the header itself, or that of a table or tree.
QHeaderView* columnHeaderOf(const QObject& object) {
  if (auto* header = qobject_cast<const QHeaderView*>(&object)) return const_cast<QHeaderView*>(header);
  if (auto* table = qobject_cast<const QTableView*>(&object)) return table->horizontalHeader();
  if (auto* tree = qobject_cast<const QTreeView*>(&object)) return tree->header();
  return nullptr;
}

// Every header state names sections by their logical index; a text that
// names a section the header does not have is refused whole, so that a
// table whose columns changed keeps its defaults rather than a mix.
//
// Qt gives a hidden section's size as 0 and keeps its real size apart; it
// is written as 0, and a 0 read leaves the size as it is, so that the
// section comes back at its size when it is shown again.
QString sectionSizes(const QObject& object) {
  const QHeaderView& header = *columnHeaderOf(object);
  QList<int> sizes;
  for (int logical = 0; logical < header.count(); ++logical) sizes.append(header.sectionSize(logical));
  return textOfValue(sizes);
}

bool setSectionSizes(QObject& object, const QString& text) {
  QHeaderView& header = *columnHeaderOf(object);
  const std::optional<QList<int>> sizes = valueOfText<QList<int>>(text);
  if (!sizes || sizes->size() != header.count() || !allWithin(*sizes, 0, QWIDGETSIZE_MAX)) return false;
  for (int logical = 0; logical < header.count(); ++logical) {
    if ((*sizes)[logical] > 0) header.resizeSection(logical, (*sizes)[logical]);
  }
  return true;
}

QString sectionOrder(const QObject& object) {
  const QHeaderView& header = *columnHeaderOf(object);
  QList<int> order;
  for (int visual = 0; visual < header.count(); ++visual) order.append(header.logicalIndex(visual));
  return textOfValue(order);
}

bool isPermutation(QList<int> values) {
  std::sort(values.begin(), values.end());
  for (qsizetype i = 0; i < values.size(); ++i) {
    if (values[i] != i) return false;
  }
  return true;
}

bool setSectionOrder(QObject& object, const QString& text) {
  QHeaderView& header = *columnHeaderOf(object);
  const std::optional<QList<int>> order = valueOfText<QList<int>>(text);
  if (!order || order->size() != header.count() || !isPermutation(*order)) return false;
  for (int visual = 0; visual < header.count(); ++visual) {
    header.moveSection(header.visualIndex((*order)[visual]), visual);
  }
  return true;
}

QString hiddenSections(const QObject& object) {
  const QHeaderView& header = *columnHeaderOf(object);
  QList<int> hidden;
  for (int logical = 0; logical < header.count(); ++logical) {
    if (header.isSectionHidden(logical)) hidden.append(logical);
  }
  return textOfValue(hidden);
}

bool setHiddenSections(QObject& object, const QString& text) {
  QHeaderView& header = *columnHeaderOf(object);
  const std::optional<QList<int>> hidden = valueOfText<QList<int>>(text);
  if (!hidden || !allWithin(*hidden, 0, header.count() - 1)) return false;
  for (int logical = 0; logical < header.count(); ++logical) {
    header.setSectionHidden(logical, hidden->contains(logical));
  }
  return true;
}

// "section,order", the section -1 when no section shows the indicator.
QString sortIndicator(const QObject& object) {
  const QHeaderView& header = *columnHeaderOf(object);
  return textOfValue(header.sortIndicatorSection()) + u',' + textOfValue(header.sortIndicatorOrder());
}

bool setSortIndicator(QObject& object, const QString& text) {
  QHeaderView& header = *columnHeaderOf(object);
  const QList<QStringView> parts = QStringView(text).split(u',');
  if (parts.size() != 2) return false;
  const std::optional<int> section = valueOfText<int>(parts[0].trimmed().toString());
  const std::optional<Qt::SortOrder> order = valueOfText<Qt::SortOrder>(parts[1].toString());
  if (!section || *section < -1 || *section >= header.count() || !order) return false;
  header.setSortIndicator(*section, *order);
  return true;
}

// Qt keeps a main window's toolbars and dock widgets only as the bytes of
// saveState, written in the byte array's form: base64 after "base64:".
QString mainWindowState(const QObject& object) {
  return textOfValue(static_cast<const QMainWindow&>(object).saveState());
}

bool setMainWindowState(QObject& object, const QString& text) {
  const std::optional<QByteArray> state = valueOfText<QByteArray>(text);
  return state && static_cast<QMainWindow&>(object).restoreState(*state);
}

template <std::size_t N>
const StateProperty* findIn(const std::array<StateProperty, N>& states, QStringView name) {
  const auto state = std::find_if(states.cbegin(), states.cend(),
                                  [&](const StateProperty& s) { return QLatin1StringView(s.name) == name; });
  return state == states.cend() ? nullptr : &*state;
}

}  // namespace

const StateProperty* findWidgetState(const QObject& object, QStringView name) {
  static const std::array<StateProperty, 1> splitterStates = {{{"sizes", splitterSizes, setSplitterSizes}}};
  static const std::array<StateProperty, 4> headerStates = {{
      {"sectionSizes", sectionSizes, setSectionSizes},
      {"sectionOrder", sectionOrder, setSectionOrder},
      {"hiddenSections", hiddenSections, setHiddenSections},
      {"sortIndicator", sortIndicator, setSortIndicator},
  }};
  static const std::array<StateProperty, 1> mainWindowStates = {{{"state", mainWindowState, setMainWindowState}}};

  if (qobject_cast<const QSplitter*>(&object)) return findIn(splitterStates, name);
  if (columnHeaderOf(object)) return findIn(headerStates, name);
  if (qobject_cast<const QMainWindow*>(&object)) return findIn(mainWindowStates, name);
  return nullptr;
}

}  // namespace keepwise::qt::detail
