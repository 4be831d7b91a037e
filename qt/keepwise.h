// keepwise::qt::Keepwise remembers chosen properties of the window it is
// created on (its owner, the parent given to it) and of the objects below
// that window, named by paths: "windowTitle" is a property of the owner,
// "nameEdit.text" a property of the one object below the owner, at any
// depth, whose objectName is nameEdit. Values are kept as text that a person
// can read and edit, in the section of an INI file named by the owner's
// objectName (by default Settings.ini beside the program) or in the owner's
// key of a per-user registry hive.
//
//   auto* keepwise = new keepwise::qt::Keepwise(this);  // in the window's constructor
//   keepwise->setStoredProps({"windowTitle", "nameEdit.text", "Width", "Height"});
//
// By default it loads once, when the owner is first shown (before it shows on
// the screen), and saves when the owner closes, when the application quits
// and when the session ends. A save that fails when the window closes asks
// the user whether to retry, to close without saving or to keep the window
// open. A program that wants to choose the moments itself turns autoLoad and
// autoSave off and calls loadProps() and saveProps().
//
// Only the entries that storedProps lists are loaded, so a line planted in
// the file for any other property changes nothing; a stored empty text is
// assigned, so that a field the user cleared stays cleared. Only real
// Q_PROPERTYs (and the documented states of widgets and the window's
// geometry) are read or written, never dynamic properties.
//
// With the environment variable KEEPWISE_TRACE set to anything but "" or "0"
// (read once per call), loadProps and saveProps write to standard error where
// the store is and each entry they pass over, and why. Otherwise the
// component never prints.
#pragma once

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <keepwise/platform/core/export.h>

QT_BEGIN_NAMESPACE
class QSessionManager;
QT_END_NAMESPACE

namespace keepwise::qt {

namespace detail {
class WindowGeometry;
}

class KEEPWISE_EXPORT Keepwise : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList storedProps READ storedProps WRITE setStoredProps NOTIFY storedPropsChanged)
  Q_PROPERTY(StoreTarget storeTarget READ storeTarget WRITE setStoreTarget NOTIFY storeTargetChanged)
  Q_PROPERTY(QString iniFile READ iniFile WRITE setIniFile NOTIFY iniFileChanged)
  Q_PROPERTY(QString regKey READ regKey WRITE setRegKey NOTIFY regKeyChanged)
  Q_PROPERTY(bool autoLoad READ autoLoad WRITE setAutoLoad NOTIFY autoLoadChanged)
  Q_PROPERTY(bool autoSave READ autoSave WRITE setAutoSave NOTIFY autoSaveChanged)

 public:
  enum StoreTarget { IniFile, Registry };
  Q_ENUM(StoreTarget)

  // `owner` is the window whose properties are remembered; it becomes the
  // component's parent and deletes it. The automatic load and save, and the
  // window's geometry, are those of this owner; a component given another
  // parent later loads and saves that parent's properties when called.
  explicit Keepwise(QObject* owner = nullptr);
  ~Keepwise() override;

  // The property paths, in order; blanks around a line are dropped, blank
  // lines passed over.
  QStringList storedProps() const { return storedProps_; }
  void setStoredProps(const QStringList& paths);
  // The store: IniFile (the default) or Registry.
  StoreTarget storeTarget() const { return storeTarget_; }
  void setStoreTarget(StoreTarget target);
  // The INI file: a relative name lies in the folder of the program's
  // executable, an absolute one is used as it stands. "Settings.ini".
  QString iniFile() const { return iniFile_; }
  void setIniFile(const QString& fileName);
  // The key below HKEY_CURRENT_USER under which the owner's key lies.
  // "Software\My Company\My Program".
  QString regKey() const { return regKey_; }
  void setRegKey(const QString& key);
  // Whether the component loads when the owner is first shown (true).
  bool autoLoad() const { return autoLoad_; }
  void setAutoLoad(bool on);
  // Whether the component saves when the owner closes, the application
  // quits and the session ends (true). Nothing is saved automatically
  // before the component has loaded, so that a window closed before it was
  // ever shown never replaces what the store holds by its designed values.
  bool autoSave() const { return autoSave_; }
  void setAutoSave(bool on);

  // Assigns each stored entry that storedProps lists to its property, in
  // the order of the store; entries that name nothing, or whose text does
  // not convert, are passed over. Does nothing when storedProps is empty or
  // there is no owner. No failure leaves it.
  Q_INVOKABLE void loadProps();
  // Replaces what the store holds for the owner by the current value of
  // every property that storedProps names; a property that cannot be read
  // is passed over. Does nothing when storedProps is empty. false when the
  // store cannot be written; errorString() then says what failed and why.
  Q_INVOKABLE bool saveProps();
  // Why the last saveProps() failed; empty after one that succeeded.
  QString errorString() const { return errorString_; }
  // What is wrong with storedProps, for a program's own test to show: one
  // text "<line>: <reason>" for each line that names nothing a save can
  // write and a load can assign back, for example
  //   "nameEdti.text: the owner has no child named nameEdti"
  // and, first, a text for a component without an owner or an owner without
  // an objectName. Empty when every line is good. Only looks.
  Q_INVOKABLE QStringList checkStoredProps() const;

 Q_SIGNALS:
  void storedPropsChanged();
  void storeTargetChanged();
  void iniFileChanged();
  void regKeyChanged();
  void autoLoadChanged();
  void autoSaveChanged();
  // After each loadProps(), automatic or not.
  void loaded();
  // After each saveProps() that succeeded.
  void saved();
  // After each saveProps() that failed, with errorString().
  void saveFailed(const QString& errorString);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void saveAtQuit();
  void saveAtSessionEnd(QSessionManager& manager);
  // Saves for a window that is about to go; on failure asks the user, who
  // may retry, go on without saving or, when `mayStay`, keep the window.
  // false when the user keeps it.
  bool saveBeforeGoing(bool mayStay);

  // The owner's geometry while the owner given at construction is still
  // the parent; null otherwise.
  detail::WindowGeometry* geometry() const;

  // The owner given at construction, and its window's geometry under a
  // TForm's names (null for an owner that is no window).
  QPointer<QObject> owner_;
  std::unique_ptr<detail::WindowGeometry> geometry_;
  QStringList storedProps_;
  StoreTarget storeTarget_ = IniFile;
  QString iniFile_;
  QString regKey_;
  bool autoLoad_ = true;
  bool autoSave_ = true;
  QString errorString_;
  bool loadedOnce_ = false;
  // The owner's close was handled (saved, or the user chose not to) since
  // it was last shown: quitting then has nothing more to save.
  bool closeHandled_ = false;
};

}  // namespace keepwise::qt
