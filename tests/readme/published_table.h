// The README's table of what the controls publish, made from the classes'
// own published class information, so that it says what the library does.
#pragma once

#include <string>
#include <vector>

#include <keepwise/platform/core/published.h>

namespace readme {

// The classes the table shows, in its order: the bases every control has,
// the form, then each control with the base it shares.
std::vector<const keepwise::platform::TClassInfo*> TableClasses();

// The classes of the ui layer the table leaves out, with the reason: a class
// that no property path can reach.
struct TLeftOut {
  const keepwise::platform::TClassInfo* info;
  const char* reason;
};
std::vector<TLeftOut> LeftOutClasses();

// A Markdown table with one row for each property each class publishes
// itself (not its ancestors), in the order it publishes them: the class (on
// its first row, with the class it is based on), the property, its type, and
// the text a store keeps for it or why it is never stored.
std::string PublishedTable(const std::vector<const keepwise::platform::TClassInfo*>& classes);

}  // namespace readme
