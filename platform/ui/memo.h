// TMemo: a multi-line edit box. Its text is a list of lines (Lines); Text is
// the same content with every line break as CR LF.
#pragma once

#include <memory>
#include <string>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/ui/custom_edit.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TMemo : public TCustomEdit {
  KEEPWISE_PUBLISHED_CLASS(TMemo)
 public:
  // One empty line at 0, 0, 185 x 89 in clWindow; a tab stop; word wrap on.
  explicit TMemo(TComponent* owner);
  ~TMemo() override;

  // The memo's lines, read from and written to the control itself. A final
  // empty line (after a last line break) is not counted; Add puts a line
  // break after each added line. A line read stays valid until the memo's
  // text changes.
  TStrings* Lines() const { return lines_.get(); }
  // Copies the lines of `lines`; the caller keeps its object.
  void SetLines(const TStrings* lines);

  // The whole content, line breaks as CR LF; setting it accepts CR LF, CR or
  // LF. Raises OnChange when the content changes.
  std::string Text() const;
  void SetText(const std::string& text);

  bool WordWrap() const;
  void SetWordWrap(bool wordWrap);

 private:
  friend class TMemoLines;
  std::unique_ptr<TStrings> lines_;
};

}  // namespace keepwise::platform
