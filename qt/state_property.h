#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace keepwise::qt::detail {
// A value a widget keeps outside its Q_PROPERTYs, read and written as text under a documented path name
// (a QSplitter's "sizes", a QHeaderView's "sectionSizes", a window's "Left").
struct StateProperty {
  const char* name;
  std::function<QString(const QObject&)> read;
  // false when the text does not convert; the object is then unchanged.
  std::function<bool(QObject&, const QString&)> write;
};
}  // namespace keepwise::qt::detail
