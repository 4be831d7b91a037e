// Ordered lists of strings and the small text helpers that the rest of the
// platform shares: ASCII-only letter case folding and trimming of control
// characters and blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/published.h>

namespace keepwise::platform {

// ASCII letter case is ignored; bytes above 127 compare as they are, so two
// names match only when a user would call them the same on every locale.
KEEPWISE_EXPORT bool SameText(std::string_view a, std::string_view b);
KEEPWISE_EXPORT char AsciiUpper(char c);
KEEPWISE_EXPORT std::string AsciiUpperCase(std::string_view text);
// A hash that agrees with SameText: texts that SameText calls equal hash
// alike. Lets a table find a name without making an upper-case copy first.
KEEPWISE_EXPORT size_t SameTextHash(std::string_view text);

// Removes leading and trailing characters with codes 0 to 32.
KEEPWISE_EXPORT std::string Trim(std::string_view text);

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
