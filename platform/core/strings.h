// Ordered lists of strings. The text helpers they compare lines with come
// along (text.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/object.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

// An ordered list of strings; duplicates allowed, order kept.
class KEEPWISE_EXPORT TStrings : public TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TStrings)
 public:
  virtual int Count() const = 0;
  virtual const std::string& Get(int index) const = 0;
  virtual void Put(int index, std::string value) = 0;
  virtual int Add(std::string value) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;

  // Makes room for `capacity` lines, so that adding that many allocates
  // once; a list that cannot make room ahead simply grows as lines come.
  virtual void SetCapacity(int capacity) { (void)capacity; }

  const std::string& operator[](int index) const { return Get(index); }
  int IndexOf(std::string_view value) const;  // ASCII letter case ignored; -1 if absent

  // Copies every line of `source` into this list. A null source fails with
  // EStringListError "Cannot assign a nil to a <class>" and leaves the list as
  // it was.
  void Assign(const TStrings* source);

  // All lines, each followed by CR LF.
  std::string Text() const;
  // Replaces the lines by those of `text`, split at CR LF, CR or LF.
  void SetText(std::string_view text);
};

class KEEPWISE_EXPORT TStringList : public TStrings {
  KEEPWISE_PUBLISHED_CLASS(TStringList)
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);

  int Count() const override { return static_cast<int>(lines_.size()); }
  const std::string& Get(int index) const override {
    // Inline: a load reads every line of a list by index.
    if (index < 0 || index >= Count()) FailIndex(index);
    return lines_[static_cast<size_t>(index)];
  }
  void Put(int index, std::string value) override;
  int Add(std::string value) override;
  void Clear() override { lines_.clear(); }
  void Delete(int index) override;
  void SetCapacity(int capacity) override;

 private:
  void CheckIndex(int index) const;
  [[noreturn]] static void FailIndex(int index);
  std::vector<std::string> lines_;
};

}  // namespace keepwise::platform
