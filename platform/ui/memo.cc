/*
 * Presents the text of an FLTK multi-line input both as a list of lines and as one string. The
 * widget holds the content: a list edit splits its text, changes a copy of the lines and writes
 * the joined text back. Reads go through a cache that is checked against the widget's text each
 * time. Line breaks are LF inside the widget and CR LF in what Text returns.
 */
#include <keepwise/platform/ui/memo.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Multiline_Input.H>

#include <vector>

#include <keepwise/platform/core/ascii.h>
#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TMemo, TCustomEdit,
              Prop("Lines", &TMemo::Lines, &TMemo::SetLines),
              Prop("MaxLength", &TMemo::MaxLength, &TMemo::SetMaxLength),
              Prop("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly),
              Prop("Text", &TMemo::Text, &TMemo::SetText),
              Prop("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap),
              Event("OnChange", NotifyEventType()))

namespace {

Fl_Multiline_Input* MakeMultilineInput() {
  Fl_Group::current(nullptr);
  auto* input = new Fl_Multiline_Input(0, 0, 185, 89);
  input->wrap(1);
  return input;
}

// An LF ends a line and opens no further one: "a\nb" and "a\nb\n" both give two lines, "\n" gives
// one empty line, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    lines.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The last line gets an LF too, which keeps an empty last line: "a" and "" become "a\n\n", which
// splits into two lines again.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string raw;
  for (const std::string& line : lines) raw += line + "\n";
  return raw;
}

}  // namespace

// The lines live in the widget, so what the user typed is always what the
// list holds. They are kept split for as long as the widget's text is the
// text they were split from: reading one line leaves the lines read before
// it in place.
class TMemoLines : public TStrings {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}

  int Count() const override { return static_cast<int>(Current().size()); }
  const std::string& Get(int index) const override {
    const std::vector<std::string>& lines = Current();
    CheckIndex(index, lines.size());
    return lines[static_cast<size_t>(index)];
  }
  void Put(int index, std::string value) override {
    // A copy, because changing the cached lines in place would put them out of step with
    // splitFrom_.
    std::vector<std::string> lines = Current();
    CheckIndex(index, lines.size());
    lines[static_cast<size_t>(index)] = std::move(value);
    Store(lines);
  }
  int Add(std::string value) override {
    std::vector<std::string> lines = Current();
    lines.push_back(std::move(value));
    Store(lines);
    return static_cast<int>(lines.size()) - 1;
  }
  void Clear() override { memo_.SetInputText(""); }
  void Delete(int index) override {
    std::vector<std::string> lines = Current();
    CheckIndex(index, lines.size());
    lines.erase(lines.begin() + index);
    Store(lines);
  }

 private:
  const std::vector<std::string>& Current() const {
    std::string raw = memo_.InputText();
    // Both cache fields start empty, which is already the right split of an empty text.
    if (raw != splitFrom_) {
      lines_ = SplitLines(raw);
      splitFrom_ = std::move(raw);
    }
    return lines_;
  }
  void Store(const std::vector<std::string>& lines) { memo_.SetInputText(JoinLines(lines)); }
  static void CheckIndex(int index, size_t count) {
    // An index equal to the count fails as well, so Put cannot append.
    if (index < 0 || static_cast<size_t>(index) >= count) {
      throw EStringListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
    }
  }

  TMemo& memo_;
  mutable std::string splitFrom_;
  mutable std::vector<std::string> lines_;
};

TMemo::TMemo(TComponent* owner)
    : TCustomEdit(owner, MakeMultilineInput()), lines_(std::make_unique<TMemoLines>(*this)) {}

TMemo::~TMemo() = default;

void TMemo::SetLines(const TStrings* lines) { lines_->Assign(lines); }

std::string TMemo::Text() const {
  std::string text;
  for (char c : InputText()) {
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  return text;
}

void TMemo::SetText(const std::string& text) {
  // The widget ends each line with LF alone.
  std::string raw;
  for (size_t start = 0; start < text.size();) {
    const TLine line = LineAt(text, start);
    raw += ContentOf(text, line);
    // Only a line that had a break gets one: "a\r\nb" becomes "a\nb", with nothing added at the
    // end.
    if (line.end > line.contentEnd) raw += '\n';
    start = line.end;
  }
  SetInputText(raw);
}

bool TMemo::WordWrap() const { return Input().wrap() != 0; }

void TMemo::SetWordWrap(bool wordWrap) {
  Input().wrap(wordWrap ? 1 : 0);
  Redraw();
}

}  // namespace keepwise::platform
