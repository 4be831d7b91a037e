// The yardstick for the demo program's start-up: a plain FLTK window with the
// same controls at the same places and nothing else — no settings component,
// no store. The time it takes to show its window is what any FLTK program of
// this shape pays.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Window.H>

namespace {

Fl_Box* MakeLabel(int x, int y, int w, int h, const char* text) {
  auto* label = new Fl_Box(x, y, w, h, text);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  label->labelsize(11);
  return label;
}

Fl_Input* MakeEdit(Fl_Input* edit, const char* text) {
  edit->textsize(11);
  edit->value(text);
  return edit;
}

}  // namespace

int main(int argc, char** argv) {
  auto* window = new Fl_Window(311, 117, 410, 395, "Keepwise Demo - bare window");
  window->color(fl_rgb_color(0xF0, 0xF0, 0xF0));
  MakeLabel(32, 32, 99, 13, "Type something here");
  MakeLabel(32, 120, 309, 13, "Next time you open this program, it will remember these properties:");
  MakeLabel(32, 72, 167, 13, "Type here to change form's caption");
  MakeEdit(new Fl_Input(32, 48, 193, 21), "Edit1");
  new Fl_Button(104, 320, 209, 25, "Change Memo Color");
  MakeEdit(new Fl_Multiline_Input(32, 136, 345, 169), "Memo1");
  new Fl_Check_Button(240, 50, 97, 17, "CheckBox1");
  MakeEdit(new Fl_Input(32, 88, 193, 21), "");
  for (int i = 0; i < window->children(); ++i) window->child(i)->labelsize(11);
  window->end();
  window->show(argc, argv);
  return Fl::run();
}
