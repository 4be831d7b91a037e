// The owner window's geometry under the names and meanings a TForm has, so
// that a Qt window and an FLTK form remember the same entries the same way:
//   Left, Top, Width, Height    the outer rectangle, the window manager's
//                               frame included; while maximized the
//                               maximized one, while minimized the last
//                               normal one
//   RestoredLeft, RestoredTop,  the normal rectangle: the one the window has,
//   RestoredWidth,              or returns to, when it is neither maximized
//   RestoredHeight              nor minimized, in every state
//   WindowState                 wsNormal, wsMaximized or wsMinimized
// Names are compared ignoring ASCII case, as a TForm's are.
//
// Values written while the window is hidden are collected and applied when
// it is first shown, by the one placement rule every toolkit uses
// (platform/core/window_placement.h) on the monitors Qt's screens show at
// that moment: exactly where it was wherever its title bar can be grabbed,
// onto a monitor otherwise. A window whose state says minimized comes up
// normal, so that it never starts out of sight; a maximized one is shown
// normal first, with its normal rectangle, and then maximized, so that
// un-maximizing it brings that rectangle back.
//
// Under a Wayland session a client never learns where its window is and
// cannot place it: the size and the state come back, the position entries
// are neither applied nor replaced.
//
// How the component uses it:
// - create one WindowGeometry per owner with forOwner (none for an owner
//   that is not a top-level QWidget) and keep it as long as the component;
// - look a path's property name up on the owner with find() before the
//   widget states and the Q_PROPERTYs; write() collects a value, read()
//   gives the value now;
// - a value the window cannot know now (a position under Wayland) has a
//   reason in whyKept(): the load then passes its entry over and the save
//   writes back what the store holds for it, and the trace gives the
//   reason. Such a read() gives a null QString (QString::isNull), never a
//   made-up position, and such a write() returns true and changes nothing;
// - call saveStarting() at the start of each saveProps: the window's
//   rectangles and state are asked once then, so that the entries of one
//   save describe one moment; later reads give that moment until the
//   window moves, changes size or state, or the next save starts;
// - call loadFinished() at the end of each loadProps: the values collected
//   are applied then when the window is shown already, else when it is
//   first shown (its QEvent::Show, before it is mapped); the monitors are
//   asked of Qt's screens then.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include <keepwise/platform/core/window_placement.h>

#include <keepwise/qt/state_property.h>

namespace keepwise::qt::detail {

class WindowGeometry : public QObject {
 public:
  enum class State { normal, minimized, maximized };

  // The geometry of `owner` when it is a top-level QWidget, else nullptr.
  static std::unique_ptr<WindowGeometry> forOwner(QObject* owner);
  explicit WindowGeometry(QWidget& window);
  ~WindowGeometry() override;

  // The property `name` names (ASCII case ignored); nullptr when none.
  const StateProperty* find(QStringView name) const;

  // Asks the window's rectangles and state once for the reads of a save.
  void saveStarting();

  // Applies what was written since the last call: now when the window is
  // shown, else when it is first shown.
  void loadFinished();

  // Why the entry of `name` is neither applied nor replaced; empty when it is.
  QString whyKept(QStringView name) const;

  // While true the window is still being placed: its frame or its state is
  // still being waited for after it was first shown.
  bool placing() const { return phase_ != Phase::done; }

 private:
  enum class Field { left, top, width, height };
  enum class Phase { done, waitForFrame, waitForRect };
  struct Wanted {
    std::optional<int> left, top, width, height;
    std::optional<State> state;
    bool any() const { return left || top || width || height || state; }
  };

  bool eventFilter(QObject* watched, QEvent* event) override;
  StateProperty rectProperty(const char* name, Field field, bool restored);
  QString readRect(Field field, bool restored) const;
  bool writeRect(Field field, const QString& text);
  QString readState() const;
  State readStateNow() const;
  bool writeState(const QString& text);

  bool positionUnknown() const;
  platform::TScreenRect liveOuter() const;
  platform::TScreenRect outerNow() const;
  platform::TScreenRect restoredNow() const;
  platform::TScreenRect wantedOver(const platform::TScreenRect& base) const;
  State stateNow() const;
  void place();
  platform::TScreenRect placed(const platform::TFrameExtents& frame) const;
  void setOuter(const platform::TScreenRect& outer, const platform::TFrameExtents& frame);
  void settle();
  void applyState(State state);
  void noteGeometry();

  QPointer<QWidget> window_;
  std::array<StateProperty, 9> properties_;
  Wanted wanted_;
  bool applyAtShow_ = false;
  // What the placement started from, for the rule to run again once the
  // window manager tells the real frame.
  platform::TScreenRect wantedRect_;
  std::vector<platform::TMonitor> monitors_;
  platform::TScreenRect target_;
  // Whether the placement sets the window's position, not only its size.
  bool choosesPosition_ = true;
  State targetState_ = State::normal;
  Phase phase_ = Phase::done;
  std::chrono::steady_clock::time_point phaseStart_;
  QTimer settleTimer_;
  // The last normal outer rectangle the window had while shown, for the
  // states in which the window manager does not tell it.
  std::optional<platform::TScreenRect> lastNormal_;
  // The last outer rectangle it had while shown, for once it is hidden.
  std::optional<platform::TScreenRect> lastOuter_;
  struct Moment {
    platform::TScreenRect outer, restored;
    State state;
  };
  std::optional<Moment> asked_;  // by saveStarting, until the window changes
};

}  // namespace keepwise::qt::detail
