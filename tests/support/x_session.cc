/*
 * Starts Xvfb, openbox and xdotool as child processes and uses Xlib to inspect and steer the
 * windows on that display. Children started here come from one fork-and-exec helper and are owned
 * by a process object that polls waitpid for their end and exit status. The server has to come
 * first, since the window manager and the display connections need the display name it reports.
 * Most queries read window properties and give an empty or zero result when there is nothing to
 * read. Changes to client windows are mostly messages that the window manager carries out later,
 * so a caller has to poll for their effect.
 */
#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gui_testing {

namespace {

// The connection is stored as void*, which keeps Xlib out of the header; each method casts it back
// through here.
Display* Dpy(void* display) { return static_cast<Display*>(display); }

// An inherited variable is dropped when `extra` sets the same name, so the child never sees two
// values for it. With DISPLAY=:0 inherited and "DISPLAY=:7" in `extra`, only :7 is passed on.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers refer into `strings`, which must stay alive and unchanged while the result is used.
// The null at the end is what tells exec where the list stops.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Starts `argv` with the test's environment plus `extraEnv`, its output to
// `logPath`; of the descriptors past standard error only `keepOpen` stays
// open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& logPath,
            int keepOpen = -1) {
  // All allocation happens before the fork. The child then makes only system calls until exec,
  // because another thread of the test may have held the heap lock at the moment of the fork.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentWith(extraEnv);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(env);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Appending lets several runs share one log without erasing each other's output. If the log
    // cannot be opened, the child keeps the output it inherited.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    setpgid(0, 0);  // its own process group, so the test's terminal signals pass it by
    // The setting survives the exec. Linux ties it to the thread that forked, so that thread has
    // to live as long as the child is needed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test program that crashed
    // This must follow the dup2 calls, because it also closes the original log and /dev/null
    // descriptors.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keepOpen) close(fd);
    }
    execvpe(cargs[0], cargs.data(), cenv.data());
    // Reached only when exec fails. _exit skips the exit handlers and the stdio buffers copied
    // from the test program, and the parent sees 127, the status shells use for a command not
    // found.
    _exit(127);
  }
  return pid;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TRect& rect) {
  return out << rect.left << ", " << rect.top << ", " << rect.width << " x " << rect.height;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. The timeout does not interrupt a condition that itself blocks.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// ---------------------------------------------------------------------------

TProcess::TProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& logPath)
    : pid_(Spawn(argv, extraEnv, logPath)) {}

// `pid` must be a child of this program that nothing else waits for, since the exit status can be
// collected only once.
TProcess::TProcess(pid_t pid) : pid_(pid) {}

// The wait after the kill collects the dead child, which would otherwise stay behind as a zombie.
TProcess::~TProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitForExit(5s);
  }
}

// Polls without blocking. The first call that finds the child ended also reaps it and stores the
// status; later calls answer from status_, because the system may by then have given the pid to
// another process.
bool TProcess::Running() {
  if (status_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // An exit code is kept as it is and a signal becomes negative: exit(3) gives 3, SIGKILL gives
  // -9. If waitpid itself fails, -1 is stored and the process counts as ended.
  if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  else status_ = -1;
  return false;
}

// Asking Running() first keeps the signal from reaching a stranger that reuses the pid. A child
// that ends between the two calls is still unreaped, so its pid is not free yet.
void TProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

// Running() fills status_ as a side effect, so the result of the wait itself is not needed:
// status_ is still empty exactly when the child has not been seen to end.
std::optional<int> TProcess::WaitForExit(std::chrono::milliseconds timeout) {
  WaitFor([this] { return !Running(); }, timeout);
  return status_;
}

int XdoTool(const std::string& display, const std::vector<std::string>& args, const std::string& logPath) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // On a timeout the destructor of `process` kills xdotool as this function returns.
  TProcess process(argv, {"DISPLAY=" + display}, logPath);
  std::optional<int> status = process.WaitForExit(10s);
  return status.value_or(-1);
}

// ---------------------------------------------------------------------------

TXServer::TXServer(const std::string& folder, const std::string& size) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // With -displayfd the server picks a free display and writes its number to the pipe, whose
  // descriptor is passed as text. A size of "1280x1024" becomes the screen "1280x1024x24".
  // -noreset keeps the server's state when its last client disconnects.
  std::vector<std::string> argv = {"Xvfb",   "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                   "-screen", "0",          size + "x24",           "-noreset"};
  std::string logPath = folder + "/xvfb.log";
  pid_t pid = -1;
  try {
    pid = Spawn(argv, {}, logPath, fds[1]);  // Xvfb writes its display number to fds[1]
  } catch (...) {
    // The pipe ends are plain integers with no destructor, so both are closed by hand before the
    // exception goes on.
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // The parent has to give up its copy of the write end. Otherwise a server that dies at once
  // would not cause an end of file, and the loop below would run its full 20 s.
  close(fds[1]);
  process_.emplace(pid);
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The number may arrive in pieces, and only the newline shows that it is complete: "1" could be
  // the start of "12\n", which gives the display ":12". Each poll lasts at most 100 ms so that the
  // deadline is checked regularly.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  // process_ is already set, so its destructor ends the server although the constructor of
  // TXServer does not finish.
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start; see " + logPath);
  display_ = ":" + number.substr(0, number.find('\n'));
}

TXServer::~TXServer() { Stop(); }

// May be called more than once: after the server has ended, Signal does nothing and WaitForExit
// returns the stored status at once.
void TXServer::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  // This tests whether there is a status, not its value; an exit status of 0 also counts as ended.
  if (!process_->WaitForExit(5s)) process_->Signal(SIGKILL);
  process_->WaitForExit(5s);
}

TWindowManager::TWindowManager(const std::string& display, const std::string& folder) {
  std::string config = folder + "/config", cache = folder + "/cache";
  // `folder` must exist already, since mkdir makes only one level. Pointing HOME and the XDG
  // variables into it keeps the user's own openbox settings out of the tests.
  mkdir(config.c_str(), 0700);
  mkdir(cache.c_str(), 0700);
  process_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                   std::vector<std::string>{"DISPLAY=" + display, "HOME=" + folder, "XDG_CONFIG_HOME=" + config,
                                            "XDG_CACHE_HOME=" + cache, "XDG_DATA_HOME=" + folder + "/data"},
                   folder + "/openbox.log");
  TDisplay probe(display);
  // Two stages, each with up to 20 s: first the announcement on the root window, then proof that a
  // window really gets a frame.
  bool managing = WaitFor([&] { return probe.WindowManagerRunning(); }, 20s) && probe.WindowManagerManages(20s);
  if (!managing) {
    std::ifstream log(folder + "/openbox.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    throw std::runtime_error("openbox did not start: " + text);
  }
}

// If openbox ignores SIGTERM for 5 s, the destructor of process_ kills it afterwards.
TWindowManager::~TWindowManager() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->WaitForExit(5s);
}

// ---------------------------------------------------------------------------

namespace {
// Replaces Xlib's default handler, which ends the program. It applies to the whole process, not to
// one connection, and Xlib ignores the returned value.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

TDisplay::TDisplay(const std::string& display) : name_(display) {
  // Windows come and go while a test looks at them (the window manager lists
  // a window for a moment after it is gone): a request about a window that
  // no longer exists answers nothing instead of ending the test program.
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  Display* d = Dpy(display_);
  // Never mapped; it exists only so that a clipboard owner has a window on which to leave its
  // answer.
  selectionWindow_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
}

TDisplay::~TDisplay() {
  // Closing the connection also destroys the windows made through it, panels from AddTopPanel
  // included, so this object must outlive their use.
  if (display_) XCloseDisplay(Dpy(display_));
}

// False makes the server create an atom that does not exist yet, so a name nobody has used before
// still works.
unsigned long TDisplay::AtomOf(const char* name) { return XInternAtom(Dpy(display_), name, False); }

// Reads at most 1024 items. A missing window, a missing property and one of another type all give
// an empty list, so callers cannot tell these cases apart.
std::vector<unsigned long> TDisplay::ReadCardinals(unsigned long window, const char* property, unsigned long type) {
  ::Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(Dpy(display_), window, AtomOf(property), 0, 1024, False, type, &actualType, &format, &count,
                         &left, &data) == Success &&
      data && format == 32) {
    // Xlib delivers format 32 items as C longs, which take 8 bytes each on 64-bit Linux, so
    // reading them as 32-bit integers would give wrong values.
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<unsigned long>(items[i]));
  }
  if (data) XFree(data);
  return values;
}

bool TDisplay::WindowManagerRunning() {
  Display* d = Dpy(display_);
  return !ReadCardinals(DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

void TDisplay::SetMonitors(const std::vector<TRect>& monitors) {
  Display* d = Dpy(display_);
  Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResources(d, root);
  if (!resources || resources->noutput < 1) throw std::runtime_error("the server has no RandR output");
  // The first monitor takes the screen's one output, which replaces the
  // monitor the server makes for it; the others show no output.
  RROutput output = resources->outputs[0];
  for (size_t i = 0; i < monitors.size(); ++i) {
    // The structure has room only for the number of outputs asked for here, so outputs[0] may be
    // written for the first monitor alone.
    XRRMonitorInfo* info = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    // Names follow the index, so a later call replaces the monitor of the same name instead of
    // adding another.
    std::string name = "test-monitor-" + std::to_string(i);
    info->name = XInternAtom(d, name.c_str(), False);
    info->primary = i == 0;
    info->x = monitors[i].left;
    info->y = monitors[i].top;
    info->width = monitors[i].width;
    info->height = monitors[i].height;
    info->mwidth = monitors[i].width / 4;  // about 100 pixels per inch
    info->mheight = monitors[i].height / 4;
    if (i == 0) info->outputs[0] = output;
    XRRSetMonitor(d, root, info);
    XRRFreeMonitors(info);
  }
  // Removes what a longer earlier list left over: after three monitors, a call with one replaces
  // number 0 and deletes 1 and 2. An empty list deletes all that were set.
  for (size_t i = monitors.size(); i < monitorsSet_; ++i) {
    std::string name = "test-monitor-" + std::to_string(i);
    XRRDeleteMonitor(d, root, XInternAtom(d, name.c_str(), False));
  }
  monitorsSet_ = monitors.size();
  XRRFreeScreenResources(resources);
  // Waits until the server has handled the requests, so other clients see the new layout once this
  // returns.
  XSync(d, False);
}

unsigned long TDisplay::AddTopPanel(int left, int right, int height) {
  Display* d = Dpy(display_);
  Window panel = XCreateSimpleWindow(d, DefaultRootWindow(d), left, 0, static_cast<unsigned>(right - left),
                                     static_cast<unsigned>(height), 0, 0, 0x808080);
  ::Atom dock = AtomOf("_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(d, panel, AtomOf("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each edge's range
  long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, left, right - 1, 0, 0};
  // The range ends are inclusive while `right` is exclusive: a panel from 0 to 1280 reserves
  // columns 0 to 1279. The array holds longs because Xlib expects them for format 32.
  XChangeProperty(d, panel, AtomOf("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 12);
  // Mapping comes last so that the type and the strut are already there when the window manager
  // first looks at the panel.
  XMapWindow(d, panel);
  XFlush(d);
  return panel;
}

TRect TDisplay::WorkArea() {
  std::vector<unsigned long> v = ReadCardinals(DefaultRootWindow(Dpy(display_)), "_NET_WORKAREA", XA_CARDINAL);
  if (v.size() < 4) return TRect{};
  return TRect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

bool TDisplay::WindowManagerManages(std::chrono::milliseconds timeout) {
  Display* d = Dpy(display_);
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  // openbox drops the requests that come while it starts up: the probe asks
  // again until it is framed.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool framed = false;
  while (!framed && std::chrono::steady_clock::now() < deadline) {
    XMapWindow(d, probe);
    XFlush(d);
    // A top extent above 0 is the sign of a frame. After 300 ms without one the map request is
    // sent again, until the deadline.
    framed = WaitFor([&] { return FrameExtents(probe).top > 0; }, 300ms);
  }
  // The probe is removed whether or not it was framed, so that it does not turn up among the
  // client windows later.
  XDestroyWindow(d, probe);
  XSync(d, False);
  return framed;
}

unsigned long TDisplay::ActiveWindow() {
  Display* d = Dpy(display_);
  std::vector<unsigned long> active = ReadCardinals(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return active.empty() ? 0 : active[0];
}

// Under a window manager the root's children are mostly frames, so its own list is used. Without
// one, the viewable children are taken, except override-redirect windows such as menus and
// tooltips, and the clipboard helper window.
std::vector<unsigned long> TDisplay::ClientWindows() {
  Display* d = Dpy(display_);
  XSync(d, False);
  if (WindowManagerRunning()) return ReadCardinals(DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW);
  std::vector<unsigned long> windows;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (children[i] != selectionWindow_ && XGetWindowAttributes(d, children[i], &attributes) &&
          attributes.map_state == IsViewable && !attributes.override_redirect) {
        windows.push_back(children[i]);
      }
    }
    if (children) XFree(children);
  }
  return windows;
}

// The title must match exactly. Title() gives an empty string for a window without one, so an
// empty `title` matches such windows.
unsigned long TDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return WaitForWindowWhere([&](unsigned long w) { return Title(w) == title; }, timeout);
}

unsigned long TDisplay::WaitForOtherWindow(const std::string& title, unsigned long except,
                                           std::chrono::milliseconds timeout) {
  return WaitForWindowWhere([&](unsigned long w) { return w != except && Title(w) == title; }, timeout);
}

// The window list is read afresh on each poll, and the first match in list order wins. `wanted`
// may see a window that has just gone, so it has to cope with empty answers.
unsigned long TDisplay::WaitForWindowWhere(const std::function<bool(unsigned long)>& wanted,
                                           std::chrono::milliseconds timeout) {
  unsigned long found = 0;
  WaitFor(
      [&] {
        for (unsigned long w : ClientWindows()) {
          if (wanted(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

bool TDisplay::Exists(unsigned long window) {
  Display* d = Dpy(display_);
  XSync(d, False);
  XWindowAttributes attributes;
  return XGetWindowAttributes(d, window, &attributes) != 0;
}

// Only _NET_WM_NAME is read, so a window that sets just the older WM_NAME has an empty title here.
// The length is counted in 4-byte units: 4096 allows 16384 bytes.
std::string TDisplay::Title(unsigned long window) {
  Display* d = Dpy(display_);
  ::Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, window, AtomOf("_NET_WM_NAME"), 0, 4096, False, AtomOf("UTF8_STRING"), &actualType, &format,
                         &count, &left, &data) == Success &&
      data && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

// The result is res_name, the instance part of WM_CLASS. Xlib allocates both strings, so res_class
// has to be freed too although it is not used.
std::string TDisplay::WindowClass(unsigned long window) {
  XClassHint hint{};
  std::string result;
  if (XGetClassHint(Dpy(display_), window, &hint)) {
    if (hint.res_name) result = hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return result;
}

TRect TDisplay::ClientRect(unsigned long window) {
  Display* d = Dpy(display_);
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth);
  // XGetGeometry gives a position relative to the parent, which is the frame once a window is
  // managed. Translating the window's origin to the root replaces it with screen coordinates.
  XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
  return TRect{x, y, static_cast<int>(w), static_cast<int>(h)};
}

// The property lists left, right, top, bottom, the same order as the fields of TExtents.
TExtents TDisplay::FrameExtents(unsigned long window) {
  std::vector<unsigned long> v = ReadCardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (v.size() != 4) return TExtents{};
  return TExtents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

// A client at 100, 120 of 800 x 600 with extents 1, 1, 20, 5 gives 99, 100, 802 x 625.
TRect TDisplay::OuterRect(unsigned long window) {
  TRect client = ClientRect(window);
  TExtents e = FrameExtents(window);
  return TRect{client.left - e.left, client.top - e.top, client.width + e.left + e.right,
               client.height + e.top + e.bottom};
}

std::vector<std::string> TDisplay::WmState(unsigned long window) {
  std::vector<std::string> names;
  for (unsigned long atom : ReadCardinals(window, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(Dpy(display_), atom);
    if (name) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

// A window maximized in one direction only does not count.
bool TDisplay::IsMaximized(unsigned long window) {
  bool vertical = false, horizontal = false;
  for (const std::string& s : WmState(window)) {
    vertical = vertical || s == "_NET_WM_STATE_MAXIMIZED_VERT";
    horizontal = horizontal || s == "_NET_WM_STATE_MAXIMIZED_HORZ";
  }
  return vertical && horizontal;
}

bool TDisplay::IsMinimized(unsigned long window) {
  for (const std::string& s : WmState(window)) {
    if (s == "_NET_WM_STATE_HIDDEN") return true;
  }
  // Falls back on the older WM_STATE property, whose type has the same name as the property and
  // whose first item is the state.
  std::vector<unsigned long> state = ReadCardinals(window, "WM_STATE", AtomOf("WM_STATE"));
  return !state.empty() && state[0] == IconicState;
}

bool TDisplay::Shows(unsigned long window) {
  XWindowAttributes attributes;
  // A mapped window inside an unmapped frame reports IsUnviewable, so it does not pass.
  return XGetWindowAttributes(Dpy(display_), window, &attributes) && attributes.map_state == IsViewable;
}

// The two event masks direct the message to the client that manages the root's children. At most
// five values fit, and those not given stay 0. The call only sends; it does not wait for the
// window manager to act.
void TDisplay::SendToRoot(unsigned long window, const char* message, const std::vector<long>& data) {
  Display* d = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = AtomOf(message);
  event.xclient.format = 32;
  for (size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
}

// Source indication 2: a pager, that is, on the user's behalf.
void TDisplay::CloseThroughWindowManager(unsigned long window) {
  SendToRoot(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

// With north-west gravity the position is that of the frame's corner, but the size is the
// client's, so the extents are subtracted: an outer 802 x 625 with extents 1, 1, 20, 5 asks for
// 800 x 600. The extents are read now, so the window should be framed already.
void TDisplay::MoveResize(unsigned long window, const TRect& outer) {
  TExtents e = FrameExtents(window);
  constexpr long kNorthWest = 1, kAllFields = 0xF << 8, kPager = 2L << 12;
  SendToRoot(window, "_NET_MOVERESIZE_WINDOW",
             {kNorthWest | kAllFields | kPager, outer.left, outer.top, outer.width - e.left - e.right,
              outer.height - e.top - e.bottom});
}

// The leading 1 adds the states and 0, in Unmaximize, removes them. Both directions travel in one
// message, so the window manager handles them as one change.
void TDisplay::Maximize(unsigned long window) {
  SendToRoot(window, "_NET_WM_STATE",
             {1, static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_VERT")),
              static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

void TDisplay::Unmaximize(unsigned long window) {
  SendToRoot(window, "_NET_WM_STATE",
             {0, static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_VERT")),
              static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

void TDisplay::Minimize(unsigned long window) { SendToRoot(window, "WM_CHANGE_STATE", {IconicState}); }

TImage TDisplay::Capture(unsigned long window) {
  Display* d = Dpy(display_);
  TRect client = ClientRect(window);
  TImage result{client.width, client.height, {}};
  result.pixels.assign(static_cast<size_t>(client.width * client.height), 0);
  // The server has pixels only for the part of a window that lies on the
  // screen (asking for more fails); the rest stays black.
  int left = std::max(0, -client.left), top = std::max(0, -client.top);
  // These bounds are in window coordinates. On a screen 1280 wide, a window 200 wide at -30 is
  // read from column 30 to 200, and one at 1200 from column 0 to 80.
  int right = std::min(client.width, DisplayWidth(d, DefaultScreen(d)) - client.left);
  int bottom = std::min(client.height, DisplayHeight(d, DefaultScreen(d)) - client.top);
  // A window wholly off the screen gives an all-black image without asking the server.
  if (right <= left || bottom <= top) return result;
  XImage* image = XGetImage(d, window, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot capture the window");
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      // The fetched image starts at 0, 0 while the result covers the whole client area, hence the
      // shift by left and top. The mask keeps the 24 colour bits.
      result.pixels[static_cast<size_t>(y * client.width + x)] =
          static_cast<uint32_t>(XGetPixel(image, x - left, y - top) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return result;
}

std::optional<std::string> TDisplay::ReadClipboard(std::chrono::milliseconds timeout) {
  Display* d = Dpy(display_);
  ::Atom clipboard = AtomOf("CLIPBOARD"), target = AtomOf("UTF8_STRING"), property = AtomOf("GUI_TEST_CLIPBOARD");
  if (XGetSelectionOwner(d, clipboard) == None) return std::nullopt;
  // The owner is asked to write the text into a property of selectionWindow_ and to report with a
  // SelectionNotify event.
  XConvertSelection(d, clipboard, target, property, selectionWindow_, CurrentTime);
  XFlush(d);
  XEvent event;
  // This check returns at once when no such event is queued, where XNextEvent would block past the
  // timeout.
  bool answered = WaitFor([&] { return XCheckTypedWindowEvent(d, selectionWindow_, SelectionNotify, &event) != 0; },
                          timeout);
  // An answer without a property means that the owner cannot supply UTF-8 text.
  if (!answered || event.xselection.property == None) return std::nullopt;
  ::Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  // Reads up to 4 MiB (1 << 20 units of 4 bytes); True deletes the property once it has been read
  // to its end. An empty clipboard text gives an empty string, not nullopt, while an owner that
  // starts an incremental transfer answers in format 32 and gives nullopt.
  if (XGetWindowProperty(d, selectionWindow_, property, 0, 1 << 20, True, AnyPropertyType, &actualType, &format,
                         &count, &left, &data) == Success &&
      format == 8) {
    text = std::string(data ? reinterpret_cast<char*>(data) : "", count);
  }
  if (data) XFree(data);
  return text;
}

}  // namespace gui_testing
