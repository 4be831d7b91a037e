#include <keepwise/qt/keepwise.h>

#include <exception>
#include <optional>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QSessionManager>
#include <QtWidgets/QWidget>

#include <keepwise/persistence/stored_props.h>
#include <keepwise/qt/object_model.h>
#include <keepwise/qt/save_failure.h>
#include <keepwise/qt/window_geometry.h>

namespace keepwise::qt {

namespace {

// The Qt component assigns only the entries its list names, so that a line
// planted in the store for any other property changes nothing, and assigns
// a stored empty text, so that a field the user cleared stays cleared.
constexpr TComponentDesign kDesign{"loadProps", "saveProps", "storedProps", "objectName", "an objectName",
                                   TComponentDesign::listedEntriesOnly, TComponentDesign::assignEmptyText};

// storedProps as the rules read it, each line in UTF-8.
class ListLines : public TStoredLines {
 public:
  explicit ListLines(const QStringList& list) : list_(list) {}
  size_t Count() const override { return static_cast<size_t>(list_.size()); }
  std::string Line(size_t index) const override { return list_[static_cast<qsizetype>(index)].toStdString(); }

 private:
  const QStringList& list_;
};

std::optional<detail::ObjectModel> modelOf(QObject* owner, detail::WindowGeometry* geometry) {
  if (!owner) return std::nullopt;
  return std::optional<detail::ObjectModel>(std::in_place, *owner, geometry, Keepwise::staticMetaObject);
}

}  // namespace

Keepwise::Keepwise(QObject* owner)
    : QObject(owner),
      owner_(owner),
      geometry_(detail::WindowGeometry::forOwner(owner)),
      iniFile_(QStringLiteral("Settings.ini")),
      regKey_(QStringLiteral("Software\\My Company\\My Program")) {
  if (owner) owner->installEventFilter(this);
  if (QCoreApplication* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &Keepwise::saveAtQuit);
  }
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::commitDataRequest, this, &Keepwise::saveAtSessionEnd,
            Qt::DirectConnection);
  }
}

Keepwise::~Keepwise() = default;

void Keepwise::setStoredProps(const QStringList& paths) {
  if (paths == storedProps_) return;
  storedProps_ = paths;
  Q_EMIT storedPropsChanged();
}

void Keepwise::setStoreTarget(StoreTarget target) {
  if (target == storeTarget_) return;
  storeTarget_ = target;
  Q_EMIT storeTargetChanged();
}

void Keepwise::setIniFile(const QString& fileName) {
  if (fileName == iniFile_) return;
  iniFile_ = fileName;
  Q_EMIT iniFileChanged();
}

void Keepwise::setRegKey(const QString& key) {
  if (key == regKey_) return;
  regKey_ = key;
  Q_EMIT regKeyChanged();
}

void Keepwise::setAutoLoad(bool on) {
  if (on == autoLoad_) return;
  autoLoad_ = on;
  Q_EMIT autoLoadChanged();
}

void Keepwise::setAutoSave(bool on) {
  if (on == autoSave_) return;
  autoSave_ = on;
  Q_EMIT autoSaveChanged();
}

namespace {

TStoredPropsSettings settingsOf(const Keepwise& keepwise, const TStoredLines& lines) {
  return {lines, keepwise.storeTarget() == Keepwise::Registry ? stRegistry : stIniFile,
          keepwise.iniFile().toStdString(), keepwise.regKey().toStdString(), keepwise.objectName().toStdString()};
}

}  // namespace

void Keepwise::loadProps() {
  loadedOnce_ = true;
  std::optional<detail::ObjectModel> owner = modelOf(parent(), geometry());
  LoadStoredProps(kDesign, settingsOf(*this, ListLines(storedProps_)), owner ? &*owner : nullptr);
  // The geometry loaded is placed as one, by the placement rule: now when
  // the window shows, else as it is first shown.
  if (detail::WindowGeometry* window = geometry()) window->loadFinished();
  Q_EMIT loaded();
}

bool Keepwise::saveProps() {
  // The window's rectangles and state are asked once, so that the entries
  // of one save describe one moment.
  if (detail::WindowGeometry* window = geometry()) window->saveStarting();
  std::optional<detail::ObjectModel> owner = modelOf(parent(), geometry());
  try {
    SaveStoredProps(kDesign, settingsOf(*this, ListLines(storedProps_)), owner ? &*owner : nullptr);
  } catch (const std::exception& failure) {
    errorString_ = QString::fromStdString(FailureText(failure));
    Q_EMIT saveFailed(errorString_);
    return false;
  }
  errorString_.clear();
  Q_EMIT saved();
  return true;
}

QStringList Keepwise::checkStoredProps() const {
  const std::optional<detail::ObjectModel> owner = modelOf(parent(), geometry());
  QStringList problems;
  for (const std::string& problem : CheckStoredProps(kDesign, ListLines(storedProps_), owner ? &*owner : nullptr)) {
    problems.append(QString::fromStdString(problem));
  }
  return problems;
}

detail::WindowGeometry* Keepwise::geometry() const { return parent() == owner_ ? geometry_.get() : nullptr; }

bool Keepwise::eventFilter(QObject* watched, QEvent* event) {
  if (watched != parent()) return false;
  switch (event->type()) {
    case QEvent::Show:
      // Qt sends Show before the window appears on the screen, so what is
      // loaded (its geometry too) is there when it first shows.
      closeHandled_ = false;
      if (autoLoad_ && !loadedOnce_) loadProps();
      break;
    case QEvent::Close:
      if (!autoSave_ || !loadedOnce_) break;
      closeHandled_ = true;
      if (!saveBeforeGoing(true)) {
        closeHandled_ = false;
        event->ignore();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

bool Keepwise::saveBeforeGoing(bool mayStay) {
  while (!saveProps()) {
    switch (detail::askAboutFailedSave(qobject_cast<QWidget*>(parent()), errorString_, mayStay)) {
      case detail::SaveFailureChoice::retry:
        continue;
      case detail::SaveFailureChoice::goWithoutSaving:
        return true;
      case detail::SaveFailureChoice::stay:
        return false;
    }
  }
  return true;
}

void Keepwise::saveAtQuit() {
  if (!autoSave_ || !loadedOnce_) return;
  // A window closed since it was shown has been saved as it closed (or its
  // user chose not to save it); one still open, or only hidden, has not.
  const auto* window = qobject_cast<const QWidget*>(parent());
  if (closeHandled_ && !(window && window->isVisible())) return;
  // The application is leaving whatever the user answers: there is no
  // window to keep open.
  saveBeforeGoing(false);
}

void Keepwise::saveAtSessionEnd(QSessionManager& manager) {
  if (!autoSave_ || !loadedOnce_) return;
  if (saveProps()) return;
  // Without the session manager's leave to ask, the failure stays in
  // errorString() and saveFailed().
  if (!manager.allowsInteraction()) return;
  const bool stay = !saveBeforeGoing(true);
  manager.release();
  if (stay) manager.cancel();
}

}  // namespace keepwise::qt
