// A program that ends in one of the orders a real program may use, chosen by
// its one argument; the shutdown tests run it under a private X server and
// expect it to exit with 0 (under the sanitizers: with no report either).
#include <FL/Fl.H>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <keepwise/platform/ui/application.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>

namespace {

using namespace keepwise::platform;

// A designed window with a control, as a program's own window is.
class TShutdownForm : public TForm {
  KEEPWISE_PUBLISHED_CLASS(TShutdownForm)
 public:
  explicit TShutdownForm(TComponent* owner) : TForm(owner) {
    SetBounds(50, 50, 200, 100);
    auto* edit = new TEdit(this);
    edit->SetParent(this);
    edit->SetBounds(10, 10, 120, 21);
    DesignComplete();
  }
};

// Closes `form` as its close box would, once the message loop runs.
void CloseSoon(TForm* form) {
  Fl::add_timeout(0.05, [](void* data) { static_cast<TForm*>(data)->Close(); }, form);
}

int Fail(const char* what) {
  std::fprintf(stderr, "shutdown_program: %s\n", what);
  return 2;
}

}  // namespace

KEEPWISE_PUBLISH_CLASS(TShutdownForm, TForm)

int main(int argc, char** argv) {
  const std::string order = argc > 1 ? argv[1] : "";
  Application->Initialize();
  TShutdownForm* form = nullptr;
  Application->CreateForm(form);

  if (order == "create-without-run") return 0;

  if (order == "run-twice") {
    CloseSoon(form);
    Application->Run();
    Application->Run();  // no main form any more: returns at once
    TShutdownForm* second = nullptr;
    Application->CreateForm(second);  // a new main form
    CloseSoon(second);
    Application->Run();
    return 0;
  }

  if (order == "free-main-before-run") {
    delete form;
    if (Application->MainForm()) return Fail("the application kept a main form that was freed");
    Application->Run();
    return 0;
  }

  if (order == "free-shown-form-before-run-ends") {
    TShutdownForm* other = nullptr;
    Application->CreateForm(other);
    other->Show();
    delete other;
    CloseSoon(form);
    Application->Run();
    return 0;
  }

  if (order == "free-main-while-running") {
    Fl::add_timeout(0.05, [](void* data) { delete static_cast<TForm*>(data); }, form);
    Application->Run();
    return 0;
  }

  if (order == "unowned-form-freed-after-run") {
    auto* unowned = new TShutdownForm(nullptr);
    unowned->Show();
    CloseSoon(form);
    Application->Run();
    delete unowned;
    return 0;
  }

  return Fail("unknown order");
}
