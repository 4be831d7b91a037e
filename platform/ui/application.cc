#include <keepwise/platform/ui/application.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/system.h>
#include <keepwise/platform/ui/control.h>
#include <keepwise/platform/ui/error_box.h>
#include <keepwise/platform/ui/window_frame.h>

namespace keepwise::platform {

namespace {

TApplication theApplication;

// Signals only write a byte here; the message loop reads it and does the
// work, because almost nothing may run inside a signal handler.
int signalPipe[2] = {-1, -1};

void OnSessionSignal(int) {
  char byte = 1;
  ssize_t ignored = write(signalPipe[1], &byte, 1);
  (void)ignored;
}

void OnSignalPipeReadable(int fd, void*) {
  char bytes[16];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  Application->EndSession();
}

// Xlib ends the program when this returns, and nothing may talk to the
// server any more: the form answers from what it last knew.
int OnDisplayLost(Display*) {
  MarkDisplayLost();
  Application->EndSession();
  std::fflush(stderr);
  _exit(EXIT_FAILURE);
}

void ListenForSessionEnd() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("cannot watch for the end of the session");
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSessionSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  Fl::add_fd(signalPipe[0], FL_READ, OnSignalPipeReadable);
  XSetIOErrorHandler(OnDisplayLost);
}

std::string ProgramName() {
  std::string path;
  try {
    path = ExeFileName();
  } catch (const std::exception&) {
    return "";
  }
  std::string name = path.substr(ExtractFilePath(path).size());
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Why `error` happened, where its message is the system's own text and
// says no more; "" otherwise.
std::string ReasonOf(const std::exception& error) {
  const auto* platformError = dynamic_cast<const Exception*>(&error);
  return platformError ? platformError->Reason() : "";
}

// A failure for standard error: its message as the box shows it, and its
// reason on a line of its own.
void ReportOnStandardError(const std::string& title, const std::exception& error) {
  std::string text = title + ": " + TApplication::WithFullStop(error.what()) + "\n";
  if (std::string reason = ReasonOf(error); !reason.empty()) {
    text += title + ": " + TApplication::WithFullStop(reason) + "\n";
  }
  std::fputs(text.c_str(), stderr);
}

void HideAllWindows() {
  while (Fl_Window* window = Fl::first_window()) window->hide();
}

}  // namespace

TApplication* const Application = &theApplication;

namespace {

// The design font, MS Sans Serif, is narrower than the desktop's usual
// sans-serif face: the designed labels would run past their controls.
// Liberation Sans has Arial's metrics, close to it; where it is not
// installed, fontconfig falls back to the default sans-serif face.
void UseDesignFaces() {
  Fl::set_font(FL_HELVETICA, " Liberation Sans");
  Fl::set_font(FL_HELVETICA_BOLD, "BLiberation Sans");
  Fl::set_font(FL_HELVETICA_ITALIC, "ILiberation Sans");
  Fl::set_font(FL_HELVETICA_BOLD_ITALIC, "PLiberation Sans");
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  SetEventErrorHandler([](const std::exception& error) { Application->HandleException(error); });
}

TApplication::~TApplication() { SetEventErrorHandler(nullptr); }

void TApplication::Initialize() {
  fl_open_display();
  UseDesignFaces();
  // FLTK keeps the pointer, also while the forms are freed at exit.
  static auto* windowClass = new std::string;
  *windowClass = Title();
  Fl_Window::default_xclass(windowClass->c_str());
  ListenForSessionEnd();
}

void TApplication::Run() {
  if (mainForm_) {
    MainForm()->Show();
    // The program may free the main form while the loop runs: the
    // application then forgets it (ComponentLeaving) and the loop ends.
    while (!terminated_ && mainForm_ && MainForm()->Visible()) Fl::wait(1e20);
  }
  DestroyComponents();
  mainForm_ = nullptr;
}

void TApplication::ComponentLeaving(TComponent* component) {
  if (component == mainForm_) mainForm_ = nullptr;
}

std::string TApplication::Title() const { return title_.empty() ? ProgramName() : title_; }

std::string TApplication::WithFullStop(const std::string& message) {
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + ".";
}

void TApplication::HandleException(const std::exception& error) {
  if (DisplayLost() || sessionEnded_) {
    ReportOnStandardError(Title(), error);
    return;
  }
  std::string message = WithFullStop(error.what());
  if (std::string reason = ReasonOf(error); !reason.empty()) message += "\n\n" + WithFullStop(reason);
  ShowErrorBox(Title(), message);
}

void TApplication::EndSession() {
  if (sessionEnded_) return;
  sessionEnded_ = true;
  if (mainForm_ && MainForm()->Visible()) {
    try {
      MainForm()->CloseForSessionEnd();
    } catch (const std::exception& error) {
      ReportOnStandardError(Title(), error);
    } catch (...) {
      std::fprintf(stderr, "%s: Unknown exception.\n", Title().c_str());
    }
  }
  Terminate();
  if (!DisplayLost()) HideAllWindows();
}

}  // namespace keepwise::platform
