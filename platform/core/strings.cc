/*
 * Builds searching, copying and text conversion on the virtual primitives of TStrings, and
 * implements those primitives over a vector in TStringList.
 */
#include <keepwise/platform/core/strings.h>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/published.h>

namespace keepwise::platform {

// Neither class lists properties of its own; lookups pass on to the parent.
KEEPWISE_PUBLISH_CLASS(TStrings, TPersistent)
KEEPWISE_PUBLISH_CLASS(TStringList, TStrings)

int TStrings::IndexOf(std::string_view value) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(Get(i), value)) return i;
  }
  return -1;
}

void TStrings::Assign(const TStrings* source) {
  // Thrown before Clear, so the existing lines survive.
  if (!source) throw EStringListError(Format("Cannot assign a %s to a %s", {"nil", ClassName()}));
  // Without this test Clear would empty the source before it is copied.
  if (source == this) return;
  Clear();
  for (int i = 0; i < source->Count(); ++i) Add(source->Get(i));
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

void TStrings::SetText(std::string_view text) {
  // The old lines go first, so `text` must not be a view into one of them.
  Clear();
  for (size_t start = 0; start < text.size();) {
    const TLine line = LineAt(text, start);
    Add(std::string(ContentOf(text, line)));
    start = line.end;
  }
}

TStringList::TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

void TStringList::FailIndex(int index) {
  throw EStringListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) FailIndex(index);
}

void TStringList::Put(int index, std::string value) {
  CheckIndex(index);
  lines_[static_cast<size_t>(index)] = std::move(value);
}

int TStringList::Add(std::string value) {
  lines_.push_back(std::move(value));
  return Count() - 1;
}

void TStringList::SetCapacity(int capacity) {
  // A negative capacity would become a huge size_t in the cast.
  if (capacity > 0) lines_.reserve(static_cast<size_t>(capacity));
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  // Later lines move down by one index.
  lines_.erase(lines_.begin() + index);
}

}  // namespace keepwise::platform
