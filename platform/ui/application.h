// The application object: it opens the display, creates the forms, runs the
// message loop until the main form has closed, and shows what an event
// handler lets escape in its standard error box. A session that ends (SIGTERM,
// SIGHUP, or the display connection going away) gets the main form's close
// handler run once, so that what it saves is not lost; a failure then goes to
// standard error, since no box can be shown.
#pragma once

#include <exception>
#include <string>

#include <keepwise/platform/core/component.h>
#include <keepwise/platform/ui/form.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Opens the display (FLTK's fatal error when there is none) and starts
  // listening for the end of the session. Call once, before CreateForm.
  void Initialize();

  // Creates a form of class T owned by the application and stores it in
  // `reference`. The first form created becomes the main form once its
  // constructor has returned.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (!mainForm_) mainForm_ = reference;
  }
  // Null before the first CreateForm, after Run, and once the program has
  // freed the main form itself.
  TForm* MainForm() const { return static_cast<TForm*>(mainForm_); }

  // Shows the main form and handles events until it is hidden or freed, or
  // Terminate is called; then frees the forms. Returns at once without a
  // main form, so a second Run does nothing unless CreateForm made a new
  // one. Forms still alive when the program ends without Run are freed as
  // the program exits.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // The error box's caption: the program file's name without its extension
  // unless set.
  std::string Title() const;
  void SetTitle(const std::string& title) { title_ = title; }

  // Shows `error`'s message in the standard error box, with a full stop
  // added and, for a platform Exception with a reason, the reason in a
  // paragraph of its own below it, and returns when the user has pressed OK.
  void HandleException(const std::exception& error);
  // The message as the box shows it: a full stop added unless it is empty or
  // ends in a character at or below "." (such as "." or "!").
  static std::string WithFullStop(const std::string& message);

  // Runs the main form's close handler once for a session that ends, writes
  // a failure to standard error, and ends the message loop. Later calls do
  // nothing.
  void EndSession();

 protected:
  void ComponentLeaving(TComponent* component) override;

 private:
  // Kept as a component: the application hears of it only while its
  // TComponent part is being destroyed.
  TComponent* mainForm_ = nullptr;
  bool terminated_ = false;
  bool sessionEnded_ = false;
  std::string title_;
};

// The program's one application object.
KEEPWISE_EXPORT extern TApplication* const Application;

}  // namespace keepwise::platform
