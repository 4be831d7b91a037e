#include <keepwise/platform/ui/memo.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Multiline_Input.H>

#include <climits>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/ui/input_limit.h>
#include <keepwise/platform/ui/ui_colors.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TMemo, TWinControl,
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
  input->when(FL_WHEN_CHANGED);
  input->maximum_size(INT_MAX);
  input->wrap(1);
  return input;
}

Fl_Multiline_Input* InputOf(Fl_Widget* widget) { return static_cast<Fl_Multiline_Input*>(widget); }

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

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string raw;
  for (const std::string& line : lines) raw += line + "\n";
  return raw;
}

}  // namespace

// The lines live in the widget; every access reads or rewrites its text, so
// what the user typed is always what the list holds.
class TMemoLines : public TStrings {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}

  int Count() const override { return static_cast<int>(Current().size()); }
  const std::string& Get(int index) const override {
    scratch_ = Current();
    CheckIndex(index, scratch_.size());
    return scratch_[static_cast<size_t>(index)];
  }
  void Put(int index, std::string value) override {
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
  void Clear() override { memo_.SetRawText(""); }
  void Delete(int index) override {
    std::vector<std::string> lines = Current();
    CheckIndex(index, lines.size());
    lines.erase(lines.begin() + index);
    Store(lines);
  }

 private:
  std::vector<std::string> Current() const { return SplitLines(memo_.RawText()); }
  void Store(const std::vector<std::string>& lines) { memo_.SetRawText(JoinLines(lines)); }
  static void CheckIndex(int index, size_t count) {
    if (index < 0 || static_cast<size_t>(index) >= count) {
      throw EStringListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
    }
  }

  TMemo& memo_;
  mutable std::vector<std::string> scratch_;
};

TMemo::TMemo(TComponent* owner)
    : TWinControl(owner, MakeMultilineInput(), clWindow, nullptr, true), lines_(std::make_unique<TMemoLines>(*this)) {
  Widget()->callback([](Fl_Widget*, void* self) { static_cast<TMemo*>(self)->Change(); }, this);
  FontChanged();
}

TMemo::~TMemo() = default;

void TMemo::SetLines(const TStrings* lines) { lines_->Assign(lines); }

std::string TMemo::Text() const {
  std::string text;
  for (char c : RawText()) {
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  return text;
}

void TMemo::SetText(const std::string& text) {
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      raw += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      raw += text[i];
    }
  }
  SetRawText(raw);
}

std::string TMemo::RawText() const {
  const Fl_Multiline_Input* input = InputOf(Widget());
  return std::string(input->value(), static_cast<size_t>(input->size()));
}

void TMemo::SetRawText(const std::string& text) {
  if (text == RawText()) return;
  SetInputText(*InputOf(Widget()), text, maxLength_);
  Change();
}

void TMemo::SetMaxLength(int32_t maxLength) {
  maxLength_ = maxLength;
  SetTypingLimit(*InputOf(Widget()), maxLength_);
}

bool TMemo::ReadOnly() const { return InputOf(Widget())->readonly() != 0; }

void TMemo::SetReadOnly(bool readOnly) { InputOf(Widget())->readonly(readOnly ? 1 : 0); }

bool TMemo::WordWrap() const { return InputOf(Widget())->wrap() != 0; }

void TMemo::SetWordWrap(bool wordWrap) {
  InputOf(Widget())->wrap(wordWrap ? 1 : 0);
  Redraw();
}

void TMemo::FontChanged() {
  TWinControl::FontChanged();
  Fl_Multiline_Input* input = InputOf(Widget());
  input->textfont(Font()->FlFace());
  input->textsize(Font()->FlSize());
  input->textcolor(ToFlColor(Font()->Color()));
}

void TMemo::Change() {
  if (OnChange) RunEventHandler([this] { OnChange(this); });
}

}  // namespace keepwise::platform
