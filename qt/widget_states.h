// What standard widgets keep outside their Q_PROPERTYs, read and written as
// text under a path name of its own, as if it were a property:
//
//   QSplitter      "sizes"           the sizes of its widgets, "200,500" (0 for a collapsed one)
//   QHeaderView    "sectionSizes"    the size of each section by logical index, "120,80,200"
//                                    (0 for a hidden section; a 0 read leaves the size as it is)
//                  "sectionOrder"    the logical indices in the order they are shown, "2,0,1"
//                  "hiddenSections"  the logical indices of the hidden sections, "1,3" ("" for none)
//                  "sortIndicator"   the section and the order of the sort indicator, "2,DescendingOrder"
//                                    (-1 for none)
//   QTableView, QTreeView            the same four names for the header of their columns
//   QMainWindow    "state"           its toolbars and dock widgets: saveState's data as base64 text,
//                                    the one value Qt keeps only as a binary blob
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringView>

#include <keepwise/qt/state_property.h>

namespace keepwise::qt::detail {

// The state named `name` (compared exactly, as Qt compares property names)
// that `object` keeps; nullptr when its class keeps none of that name.
const StateProperty* findWidgetState(const QObject& object, QStringView name);

}  // namespace keepwise::qt::detail
