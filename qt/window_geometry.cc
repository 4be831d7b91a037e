#include <keepwise/qt/window_geometry.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <keepwise/qt/x11_frame.h>

namespace keepwise::qt::detail {

namespace {

using platform::TFrameExtents;
using platform::TMonitor;
using platform::TScreenRect;
using Clock = std::chrono::steady_clock;

// How long a window waits, once shown, for the window manager to frame it:
// long enough for a busy one, short enough that a missing answer (no window
// manager) never looks like a hang. Then how long for the rectangle asked.
constexpr auto kFrameAnswer = std::chrono::milliseconds(1000);
constexpr auto kConfigureAnswer = std::chrono::milliseconds(500);
constexpr auto kSettlePoll = std::chrono::milliseconds(10);

// The state names a TForm's WindowState has, in the order of its values.
constexpr std::array<const char*, 3> kStateNames = {"wsNormal", "wsMinimized", "wsMaximized"};
constexpr std::array<WindowGeometry::State, 3> kStates = {
    WindowGeometry::State::normal, WindowGeometry::State::minimized, WindowGeometry::State::maximized};

TScreenRect RectOf(const QRect& r) { return TScreenRect{r.x(), r.y(), r.width(), r.height()}; }

// Qt's screens as monitors: a screen's geometry and the part of it the
// window manager leaves to windows (its available geometry).
std::vector<TMonitor> ScreensAsMonitors() {
  std::vector<TMonitor> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    monitors.push_back(TMonitor{RectOf(screen->geometry()), RectOf(screen->availableGeometry()), screen == primary});
  }
  if (!monitors.empty() && std::none_of(monitors.begin(), monitors.end(), [](const TMonitor& m) { return m.primary; })) {
    monitors.front().primary = true;
  }
  return monitors;
}

bool OnX11() { return QGuiApplication::platformName() == QLatin1StringView("xcb"); }

// On X11 the window manager's word on the frame, asked of the server; Qt's
// own idea elsewhere (under Wayland the decorations are Qt's own).
TFrameExtents FrameOf(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (!handle) return {};
  if (OnX11()) return X11FrameExtents(*handle).value_or(TFrameExtents{});
  QMargins m = handle->frameMargins();
  return TFrameExtents{m.left(), m.right(), m.top(), m.bottom()};
}

// Whether the window manager has framed the shown window.
bool Framed(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (!handle || !handle->isExposed()) return false;
  return !OnX11() || X11FrameExtents(*handle).has_value();
}

// A whole number in decimal, blanks around it allowed, that a 32-bit
// coordinate holds.
std::optional<int> ReadInt(const QString& text) {
  bool ok = false;
  int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::unique_ptr<WindowGeometry> WindowGeometry::forOwner(QObject* owner) {
  auto* widget = qobject_cast<QWidget*>(owner);
  if (!widget || !widget->isWindow()) return nullptr;
  return std::make_unique<WindowGeometry>(*widget);
}

WindowGeometry::WindowGeometry(QWidget& window)
    : window_(&window),
      properties_{rectProperty("Left", Field::left, false),
                  rectProperty("Top", Field::top, false),
                  rectProperty("Width", Field::width, false),
                  rectProperty("Height", Field::height, false),
                  rectProperty("RestoredLeft", Field::left, true),
                  rectProperty("RestoredTop", Field::top, true),
                  rectProperty("RestoredWidth", Field::width, true),
                  rectProperty("RestoredHeight", Field::height, true),
                  StateProperty{"WindowState", [this](const QObject&) { return readState(); },
                                [this](QObject&, const QString& text) { return writeState(text); }}} {
  window.installEventFilter(this);
  settleTimer_.setInterval(kSettlePoll);
  connect(&settleTimer_, &QTimer::timeout, this, [this] { settle(); });
  noteGeometry();
}

WindowGeometry::~WindowGeometry() = default;

StateProperty WindowGeometry::rectProperty(const char* name, Field field, bool restored) {
  return StateProperty{name, [this, field, restored](const QObject&) { return readRect(field, restored); },
                       [this, field](QObject&, const QString& text) { return writeRect(field, text); }};
}

const StateProperty* WindowGeometry::find(QStringView name) const {
  for (const StateProperty& p : properties_) {
    if (name.compare(QLatin1StringView(p.name), Qt::CaseInsensitive) == 0) return &p;
  }
  return nullptr;
}

// Wayland leaves a window's place to the compositor and never tells the
// client where it is.
bool WindowGeometry::positionUnknown() const {
  return QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"));
}

QString WindowGeometry::whyKept(QStringView name) const {
  const StateProperty* p = find(name);
  if (!p || !positionUnknown()) return {};
  QLatin1StringView n(p->name);
  bool position = n == QLatin1StringView("Left") || n == QLatin1StringView("Top") ||
                  n == QLatin1StringView("RestoredLeft") || n == QLatin1StringView("RestoredTop");
  if (!position) return {};
  return QStringLiteral("a Wayland session does not tell a window where it is, nor let it choose: "
                        "the stored position is kept");
}

// ---------------------------------------------------------------------------
// Reading and writing the entries

void WindowGeometry::saveStarting() {
  asked_.reset();
  if (window_) asked_ = Moment{outerNow(), restoredNow(), readStateNow()};
}

QString WindowGeometry::readRect(Field field, bool restored) const {
  if ((field == Field::left || field == Field::top) && positionUnknown()) return {};
  TScreenRect r = asked_ ? (restored ? asked_->restored : asked_->outer) : (restored ? restoredNow() : outerNow());
  int value = field == Field::left ? r.left : field == Field::top ? r.top : field == Field::width ? r.width : r.height;
  return QString::number(value);
}

// While the window is hidden its outer and its normal rectangle are the
// same, as a TForm's are: either name sets the rectangle it comes up with.
bool WindowGeometry::writeRect(Field field, const QString& text) {
  std::optional<int> value = ReadInt(text);
  if (!value) return false;
  if ((field == Field::left || field == Field::top) && positionUnknown()) return true;
  switch (field) {
    case Field::left: wanted_.left = value; break;
    case Field::top: wanted_.top = value; break;
    case Field::width: wanted_.width = value; break;
    case Field::height: wanted_.height = value; break;
  }
  return true;
}

WindowGeometry::State WindowGeometry::readStateNow() const {
  return applyAtShow_ && wanted_.state ? *wanted_.state : stateNow();
}

QString WindowGeometry::readState() const {
  State state = asked_ ? asked_->state : readStateNow();
  for (size_t i = 0; i < kStates.size(); ++i) {
    if (kStates[i] == state) return QLatin1StringView(kStateNames[i]);
  }
  return QLatin1StringView(kStateNames[0]);
}

bool WindowGeometry::writeState(const QString& text) {
  QString name = text.trimmed();
  for (size_t i = 0; i < kStates.size(); ++i) {
    if (name.compare(QLatin1StringView(kStateNames[i]), Qt::CaseInsensitive) == 0) {
      wanted_.state = kStates[i];
      return true;
    }
  }
  return false;
}

// A full-screen window is remembered as maximized: a TForm knows no other
// state that fills a monitor. On X11 the server's word is taken over Qt's,
// which can miss a change that came soon after one the program asked for.
WindowGeometry::State WindowGeometry::stateNow() const {
  Qt::WindowStates s = window_ ? window_->windowState() : Qt::WindowNoState;
  const QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (handle && window_->isVisible() && OnX11()) s = X11WindowState(*handle).value_or(s);
  if (s & Qt::WindowMinimized) return State::minimized;
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return State::maximized;
  return State::normal;
}

// While the window is shown Qt's window knows its frame; a hidden one
// keeps what it had when it was hidden.
TScreenRect WindowGeometry::liveOuter() const {
  const QWindow* handle = window_->windowHandle();
  if (!window_->isVisible() || !handle) return lastOuter_.value_or(RectOf(window_->frameGeometry()));
  const QRect client = OnX11() ? X11ClientRect(*handle).value_or(handle->geometry()) : handle->geometry();
  const TFrameExtents f = FrameOf(*window_);
  return TScreenRect{client.x() - f.left, client.y() - f.top, client.width() + f.left + f.right,
                     client.height() + f.top + f.bottom};
}

TScreenRect WindowGeometry::outerNow() const {
  if (!window_) return {};
  if (applyAtShow_) return wantedOver(liveOuter());
  if (placing()) return target_;
  if (window_->isVisible() && stateNow() == State::minimized && lastNormal_) return *lastNormal_;
  return liveOuter();
}

TScreenRect WindowGeometry::restoredNow() const {
  if (!window_) return {};
  if (applyAtShow_) return wantedOver(liveOuter());
  if (placing()) return target_;
  if (stateNow() == State::normal || !lastNormal_) return liveOuter();
  return *lastNormal_;
}

TScreenRect WindowGeometry::wantedOver(const TScreenRect& base) const {
  return TScreenRect{wanted_.left.value_or(base.left), wanted_.top.value_or(base.top),
                     wanted_.width.value_or(base.width), wanted_.height.value_or(base.height)};
}

// ---------------------------------------------------------------------------
// Placing the window

void WindowGeometry::loadFinished() {
  asked_.reset();
  if (!window_ || !wanted_.any()) return;
  if (window_->isVisible()) {
    place();
  } else {
    applyAtShow_ = true;
  }
}

bool WindowGeometry::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      if (applyAtShow_) place();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Hide:
      asked_.reset();
      noteGeometry();
      break;
    default:
      break;
  }
  return false;
}

void WindowGeometry::noteGeometry() {
  if (placing() || !window_->isVisible()) return;
  lastOuter_ = liveOuter();
  if (stateNow() == State::normal) lastNormal_ = lastOuter_;
}

// The rectangle is placed with the frame known now, which before the window
// is mapped is none; once the window manager has framed it, the rule runs
// again with the real frame and the client area is put where the outer
// rectangle belongs. Only then does the window take its state: a window
// maximized at once would keep a normal rectangle that the frame was not
// yet taken off.
void WindowGeometry::place() {
  applyAtShow_ = false;
  State state = wanted_.state.value_or(stateNow());
  targetState_ = state == State::minimized ? State::normal : state;
  monitors_ = ScreensAsMonitors();
  // A shown window that is maximized or minimized takes its new normal
  // rectangle as a normal window, then its state. Qt's own state decides:
  // Qt asks the window manager only for a state that differs from it.
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    window_->setWindowState(window_->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
  }
  TFrameExtents frame = FrameOf(*window_);
  const QWindow* handle = window_->windowHandle();
  const bool mapped = handle && handle->isExposed();
  if (OnX11() && handle && !mapped) frame = X11PredictFrameExtents(*handle, kFrameAnswer).value_or(TFrameExtents{});
  // A window not yet shown has its frame's position and its client area's
  // size; one the program never moved is placed by the window manager,
  // unless a position was loaded.
  const TScreenRect base = mapped ? liveOuter()
                                  : TScreenRect{window_->x(), window_->y(), window_->width() + frame.left + frame.right,
                                                window_->height() + frame.top + frame.bottom};
  choosesPosition_ = !positionUnknown() && (mapped || wanted_.left || wanted_.top || window_->testAttribute(Qt::WA_Moved));
  wantedRect_ = wantedOver(base);
  wanted_ = Wanted{};
  target_ = placed(frame);
  setOuter(target_, frame);
  phase_ = Phase::waitForFrame;
  phaseStart_ = Clock::now();
  settleTimer_.start();
}

// Where the position is not the program's to choose only the size is
// placed: the rule sees the window at the top left corner of the primary
// monitor's work area.
TScreenRect WindowGeometry::placed(const TFrameExtents& frame) const {
  if (choosesPosition_) return platform::PlaceOnMonitors(wantedRect_, frame, monitors_);
  TScreenRect at = wantedRect_;
  for (const TMonitor& m : monitors_) {
    if (m.primary) at.left = m.workArea.left, at.top = m.workArea.top;
  }
  TScreenRect r = platform::PlaceOnMonitors(at, frame, monitors_);
  return TScreenRect{wantedRect_.left, wantedRect_.top, r.width, r.height};
}

// The client area is placed inside the frame: Qt's own idea of the frame is
// the one it had when the window was last configured (none before it is
// mapped), so its frame-inclusive positions are not used. Once shown, the
// client area is asked of the window directly, since the widget sends no
// request that it thinks changes nothing.
void WindowGeometry::setOuter(const TScreenRect& outer, const TFrameExtents& frame) {
  const QSize client(std::max(1, outer.width - frame.left - frame.right),
                     std::max(1, outer.height - frame.top - frame.bottom));
  QWindow* handle = window_->windowHandle();
  if (handle && handle->isExposed()) {
    QPoint at = choosesPosition_ ? QPoint(outer.left + frame.left, outer.top + frame.top) : handle->position();
    handle->setGeometry(QRect(at, client));
    return;
  }
  window_->resize(client);
  if (choosesPosition_) window_->move(outer.left + frame.left, outer.top + frame.top);
}

void WindowGeometry::settle() {
  if (!window_) {
    settleTimer_.stop();
    phase_ = Phase::done;
    return;
  }
  const auto waited = Clock::now() - phaseStart_;
  if (phase_ == Phase::waitForFrame) {
    if (!Framed(*window_) && waited < kFrameAnswer) return;
    const TFrameExtents frame = FrameOf(*window_);
    target_ = placed(frame);
    if (liveOuter() != target_) setOuter(target_, frame);
    phase_ = Phase::waitForRect;
    phaseStart_ = Clock::now();
    return;
  }
  if (phase_ == Phase::waitForRect) {
    TScreenRect now = liveOuter();
    bool there = choosesPosition_ ? now == target_ : now.width == target_.width && now.height == target_.height;
    if (!there && waited < kConfigureAnswer) return;
    settleTimer_.stop();
    phase_ = Phase::done;
    lastNormal_ = lastOuter_ = now;
    applyState(targetState_);
  }
}

void WindowGeometry::applyState(State state) {
  if (state == State::maximized) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
}

}  // namespace keepwise::qt::detail
