// keepwise::qt::Keepwise on real widgets (offscreen): paths to the owner and
// to children at any depth, only listed entries loaded, empty texts
// assigned, the check and the trace, failures in words, and the automatic
// load before the first show and save on close.
#include <keepwise/qt/keepwise.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QtCore/QDebug>
#include <QtCore/QMetaProperty>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <keepwise/platform/core/system.h>
#include <keepwise/platform/stores/ini_file.h>
#include <keepwise/platform/stores/registry.h>

#include "tests/support/stderr_capture.h"
#include "tests/support/test_folder.h"

namespace {

using keepwise::qt::Keepwise;
using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// A window with a name field inside a group box, a check box and a spin box.
class NotesWindow : public QWidget {
 public:
  // Builds the window by hand with its designed values and both automatic steps turned off, so a
  // test decides itself when a load or save happens. Tests that want the automatic behaviour turn
  // it on again before they show the window.
  explicit NotesWindow(const std::string& iniFile) {
    setObjectName("NotesWindow");
    setWindowTitle("Notes");
    auto* group = new QGroupBox(this);
    group->setObjectName("personGroup");
    // The field's parent is the group, not the window, so it is a grandchild of the owner. The
    // path "nameEdit.text" still has to reach it without naming the group.
    nameEdit = new QLineEdit("designed name", group);
    nameEdit->setObjectName("nameEdit");
    doneCheck = new QCheckBox("Done", this);
    doneCheck->setObjectName("doneCheck");
    countSpin = new QSpinBox(this);
    countSpin->setObjectName("countSpin");
    countSpin->setRange(0, 1000);
    // A load that passes over the entry must leave this 3 in place, and a save without edits
    // writes it; several tests rely on the number.
    countSpin->setValue(3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(doneCheck);
    layout->addWidget(countSpin);
    // The parent given here is the owner whose properties the paths start from, and its
    // objectName, "NotesWindow", becomes the INI section or the last part of the registry key.
    keepwise = new Keepwise(this);
    keepwise->setObjectName("keepwise1");
    keepwise->setIniFile(QString::fromStdString(iniFile));
    keepwise->setAutoLoad(false);
    keepwise->setAutoSave(false);
    // A path without a dot names a property of the window itself; with a dot, the part before it
    // is the objectName of a child.
    keepwise->setStoredProps({"windowTitle", "nameEdit.text", "doneCheck.checked", "countSpin.value"});
  }

  // These pointers own nothing: each object has a Qt parent within the window and is deleted with
  // it.
  QLineEdit* nameEdit;
  QCheckBox* doneCheck;
  QSpinBox* countSpin;
  Keepwise* keepwise;
};

// Gives each test a folder of its own. Settings.ini does not exist there until Store() or a save
// writes it, so a test that needs stored values calls Store() before the load.
class QtKeepwiseTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process. Clearing it here, not at the end of the test that
  // sets it, also covers a test that stops early at a failed ASSERT.
  ~QtKeepwiseTest() override { unsetenv("KEEPWISE_TRACE"); }
  std::string IniPath() const { return folder.File("Settings.ini"); }
  // Opens the file anew on each call and reads it without Keepwise, so it shows what a save really
  // left on disk. An absent entry reads as "<missing>".
  std::string Stored(const std::string& name) {
    keepwise::platform::TIniFile ini(IniPath());
    return ini.ReadString("NotesWindow", name, "<missing>");
  }
  // Replaces the whole file with this one section. Each entry in `lines` brings its own line end.
  void Store(const std::string& lines) { WriteWholeFile(IniPath(), "[NotesWindow]\n" + lines); }

  testing_support::TTestFolder folder;
};

TEST_F(QtKeepwiseTest, ValuesOfTheOwnerAndOfChildrenAtAnyDepthComeBack) {
  {
    // This window is gone before the second one is built with the designed values, so whatever the
    // second shows after its load can only come from the file.
    NotesWindow window(IniPath());
    window.setWindowTitle("Shopping, Sunday");
    // An equals sign, a semicolon, quotes and a line break all have a meaning in INI text. The
    // value must survive them and still come back as one entry.
    window.nameEdit->setText("Ada = Lovelace ; \"quoted\"\nsecond line");
    window.doneCheck->setChecked(true);
    window.countSpin->setValue(42);
    ASSERT_TRUE(window.keepwise->saveProps()) << window.keepwise->errorString().toStdString();
    EXPECT_TRUE(window.keepwise->errorString().isEmpty());
  }
  EXPECT_EQ(Stored("windowTitle"), "Shopping, Sunday");
  EXPECT_EQ(Stored("doneCheck.checked"), "true");
  EXPECT_EQ(Stored("countSpin.value"), "42");
  NotesWindow window(IniPath());
  window.keepwise->loadProps();
  EXPECT_EQ(window.windowTitle(), "Shopping, Sunday");
  EXPECT_EQ(window.nameEdit->text(), "Ada = Lovelace ; \"quoted\"\nsecond line");
  EXPECT_TRUE(window.doneCheck->isChecked());
  EXPECT_EQ(window.countSpin->value(), 42);
}

// A save rewrites the section instead of adding to it: the old stale=1 goes. Of the five listed
// lines two are written, in list order and not in the window's: the padded path is trimmed, while
// the empty line, the icon without a text form and the misspelled child are skipped without making
// the save fail.
TEST_F(QtKeepwiseTest, TheSectionHoldsTheListedPathsOnlyInTheirOrder) {
  Store("stale=1\n");
  NotesWindow window(IniPath());
  window.keepwise->setStoredProps({"  countSpin.value ", "", "windowIcon", "nameEdti.text", "windowTitle"});
  ASSERT_TRUE(window.keepwise->saveProps());
  EXPECT_EQ(ReadWholeFile(IniPath()), "[NotesWindow]\ncountSpin.value=3\nwindowTitle=Notes\n");
}

// An entry that is present but empty counts as a value and replaces the designed texts; it is not
// treated like a missing entry.
TEST_F(QtKeepwiseTest, AStoredEmptyTextIsAssigned) {
  Store("nameEdit.text=\nwindowTitle=\n");
  NotesWindow window(IniPath());
  window.keepwise->loadProps();
  EXPECT_EQ(window.nameEdit->text(), "");
  EXPECT_EQ(window.windowTitle(), "");
}

// The entry that fails stands first in the file, so the check box can only become checked if the
// load goes on after it.
TEST_F(QtKeepwiseTest, AnEntryThatDoesNotConvertLeavesItsPropertyAndLoadsTheOthers) {
  Store("countSpin.value=many\ndoneCheck.checked=true\n");
  NotesWindow window(IniPath());
  window.keepwise->loadProps();
  EXPECT_EQ(window.countSpin->value(), 3);
  EXPECT_TRUE(window.doneCheck->isChecked());
}

// Debug output also covers types that have no plain text form, such as icons and fonts. The QDebug
// object is a temporary that ends with its statement, so its text is complete before it is
// converted.
std::string Shown(const QVariant& value) {
  QString text;
  QDebug(&text) << value;
  return text.toStdString();
}

// Every value the objects of a window show, as Qt's debug output writes
// them, dynamic properties included.
std::map<std::string, std::string> Snapshot(QObject& root) {
  // Keys look like "0:NotesWindow.windowTitle". The index keeps apart objects that share a name or
  // have none, and it stays the same between two snapshots as long as no object is added or
  // removed.
  std::map<std::string, std::string> values;
  QList<QObject*> objects = root.findChildren<QObject*>();
  // findChildren returns descendants only, so the window itself is put in front and gets index 0.
  objects.prepend(&root);
  for (int i = 0; i < objects.size(); ++i) {
    QObject* object = objects[i];
    const std::string prefix = std::to_string(i) + ":" + object->objectName().toStdString() + ".";
    const QMetaObject* meta = object->metaObject();
    // Counting from 0 takes in the properties inherited from the base classes as well as the
    // object's own.
    for (int p = 0; p < meta->propertyCount(); ++p) {
      values[prefix + meta->property(p).name()] = Shown(meta->property(p).read(object));
    }
    // Dynamic properties are not in the meta object and need a pass of their own; the "dynamic "
    // prefix keeps them from hiding a declared property of the same name.
    for (const QByteArray& name : object->dynamicPropertyNames()) {
      values[prefix + "dynamic " + name.toStdString()] = Shown(object->property(name.constData()));
    }
  }
  return values;
}

// Each case stores one line that a load must ignore and compares every property of every object
// before and after. Some lines are ignored because storedProps does not list them; the others stay
// without effect even when listed: dynamic or unknown properties, object names and the component's
// INI path.
TEST_F(QtKeepwiseTest, PlantedLinesChangeNothing) {
  struct Case {
    const char* line;
    const char* listedToo;  // a line for storedProps besides the usual ones, or null
  };
  const Case cases[] = {
      {"toolTip=planted", nullptr},                       // an unlisted property of the owner
      {"windowTitle2=planted", nullptr},                  // no property of the owner
      {"nameEdit.placeholderText=planted", nullptr},      // an unlisted property of a child
      {"personGroup.title=planted", nullptr},             // of a child between
      {"nameEdit.note=planted", nullptr},                 // the name of a dynamic property, unlisted
      {"nameEdit.note=planted", "nameEdit.note"},         // and listed
      {"nameEdit.fresh=planted", "nameEdit.fresh"},       // a listed property no object has
      {"keepwise1.iniFile=/tmp/elsewhere.ini", nullptr},  // the component's own settings
      {"keepwise1.regKey=Software\\Victim", nullptr},
      {"keepwise1.storeTarget=Registry", nullptr},
      {"keepwise1.storedProps=toolTip", nullptr},
      {"keepwise1.autoSave=false", nullptr},
      {"keepwise1.iniFile=/tmp/elsewhere.ini", "keepwise1.iniFile"},
      {"objectName=Planted", nullptr},  // the names objects are found by
      {"objectName=Planted", "objectName"},
      {"nameEdit.objectName=planted", "nameEdit.objectName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.listedToo ? std::string(" listing ") + c.listedToo : ""));
    Store(std::string(c.line) + "\n");
    NotesWindow window(IniPath());
    // Set before the first snapshot, so that the "nameEdit.note" cases have an existing dynamic
    // property they could wrongly overwrite.
    window.nameEdit->setProperty("note", "mine");
    if (c.listedToo) window.keepwise->setStoredProps(window.keepwise->storedProps() << c.listedToo);
    const std::map<std::string, std::string> before = Snapshot(window);
    window.keepwise->loadProps();
    const std::map<std::string, std::string> after = Snapshot(window);
    // The loop below looks only at names known before the load. The size catches an added one:
    // QObject::setProperty with an unknown name, such as "fresh", would create a dynamic property.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, value] : before) EXPECT_EQ(after.at(name), value) << name;
  }
}

// The counterpart of the planted lines: the component's own storeTarget does load once it is
// listed, unlike its iniFile. The value is still read from the INI file, the store in force when
// the load begins.
TEST_F(QtKeepwiseTest, AListedStoreTargetLoads) {
  Store("keepwise1.storeTarget=Registry\n");
  NotesWindow window(IniPath());
  window.keepwise->setStoredProps({"keepwise1.storeTarget"});
  window.keepwise->loadProps();
  EXPECT_EQ(window.keepwise->storeTarget(), Keepwise::Registry);
}

// Letter case is ignored only between a listed path and the stored entry. The object is then found
// by the listed spelling, whose case must match, as the check's "NameEdit.text" case shows.
TEST_F(QtKeepwiseTest, TheListedSpellingFindsTheObjectWhateverTheStoredCase) {
  Store("NAMEEDIT.TEXT=from the file\n");
  NotesWindow window(IniPath());
  window.keepwise->loadProps();
  EXPECT_EQ(window.nameEdit->text(), "from the file");
}

// One nameEdit sits in the group and the twin directly in the window, yet depth does not decide
// between them: the path is ambiguous and neither is touched. The save still succeeds, but since
// it rewrites the section, the old nameEdit.text entry is lost.
TEST_F(QtKeepwiseTest, TwoChildrenOfOneNameArePassedOver) {
  Store("nameEdit.text=loaded\n");
  NotesWindow window(IniPath());
  auto* twin = new QLineEdit("twin", &window);
  twin->setObjectName("nameEdit");
  window.keepwise->loadProps();
  EXPECT_EQ(window.nameEdit->text(), "designed name");
  EXPECT_EQ(twin->text(), "twin");
  ASSERT_TRUE(window.keepwise->saveProps());
  EXPECT_EQ(Stored("nameEdit.text"), "<missing>");
  EXPECT_EQ(Stored("countSpin.value"), "3");
}

TEST_F(QtKeepwiseTest, TheRegistryStoreKeepsTheOwnersKey) {
  {
    NotesWindow window(IniPath());
    window.keepwise->setStoreTarget(Keepwise::Registry);
    window.nameEdit->setText("in the hive");
    ASSERT_TRUE(window.keepwise->saveProps());
  }
  keepwise::platform::TRegistry registry;
  // The key is the default regKey with the owner's objectName added as its last part.
  ASSERT_TRUE(registry.OpenKey("Software\\My Company\\My Program\\NotesWindow", false));
  EXPECT_EQ(registry.ReadString("nameEdit.text"), "in the hive");
  // The INI path is set on this component too, but with the registry as its target a save must not
  // create that file.
  EXPECT_FALSE(FileExists(IniPath()));
  NotesWindow window(IniPath());
  window.keepwise->setStoreTarget(Keepwise::Registry);
  window.keepwise->loadProps();
  EXPECT_EQ(window.nameEdit->text(), "in the hive");
}

TEST_F(QtKeepwiseTest, TheDefaultsAreTKeepwisesWithARelativeIniFileBesideTheProgram) {
  Keepwise keepwise;
  EXPECT_EQ(keepwise.iniFile(), "Settings.ini");
  EXPECT_EQ(keepwise.regKey(), "Software\\My Company\\My Program");
  EXPECT_EQ(keepwise.storeTarget(), Keepwise::IniFile);
  EXPECT_TRUE(keepwise.storedProps().isEmpty());
  EXPECT_TRUE(keepwise.autoLoad());
  EXPECT_TRUE(keepwise.autoSave());

  // The path handed over is relative, and the file has to turn up in the test folder, which it
  // does only if the path is resolved from the program's folder.
  NotesWindow window(folder.RelativeToExe() + "Relative.ini");
  ASSERT_TRUE(window.keepwise->saveProps());
  EXPECT_TRUE(FileExists(folder.File("Relative.ini")));
}

TEST_F(QtKeepwiseTest, AFailedSaveSaysWhatFailedAndWhy) {
  // A plain file in the place of a folder makes the save fail with "Not a directory" whatever
  // rights the user has; a write-protected folder would not stop root.
  WriteWholeFile(folder.File("blocker"), "a file where a folder should be");
  NotesWindow window(folder.File("blocker/Settings.ini"));
  QStringList failed;
  QObject::connect(window.keepwise, &Keepwise::saveFailed, [&](const QString& error) { failed.append(error); });
  EXPECT_FALSE(window.keepwise->saveProps());
  const std::string error = window.keepwise->errorString().toStdString();
  EXPECT_NE(error.find("Unable to write to " + folder.File("blocker/Settings.ini")), std::string::npos) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  // The signal comes once for the failed save and carries the same text that errorString()
  // returns.
  EXPECT_EQ(failed, QStringList{window.keepwise->errorString()});

  // The same component can save again once its path is good, and that success clears the earlier
  // error.
  window.keepwise->setIniFile(QString::fromStdString(IniPath()));
  EXPECT_TRUE(window.keepwise->saveProps());
  EXPECT_TRUE(window.keepwise->errorString().isEmpty());
}

// Without a parent a load does nothing and reports nothing, while a save returns false with a
// message that names the component. The check gives one line about the missing owner instead of
// one for each path.
TEST_F(QtKeepwiseTest, WithoutAnOwnerNothingLoadsAndASaveFails) {
  Keepwise keepwise;
  keepwise.setObjectName("lonely");
  keepwise.setStoredProps({"windowTitle"});
  keepwise.loadProps();
  EXPECT_FALSE(keepwise.saveProps());
  EXPECT_EQ(keepwise.errorString(), "lonely has no owner whose properties it could save");
  EXPECT_EQ(keepwise.checkStoredProps(), QStringList{"the component has no owner whose properties it could remember"});
}

TEST_F(QtKeepwiseTest, AComponentGivenAParentLaterServesThatParent) {
  NotesWindow window(IniPath());
  auto* later = new Keepwise;
  later->setIniFile(QString::fromStdString(IniPath()));
  later->setStoredProps({"countSpin.value"});
  // The parent arrives after all the settings, so the owner must be looked up when a save or check
  // runs, not remembered from the constructor.
  later->setParent(&window);
  window.countSpin->setValue(77);
  ASSERT_TRUE(later->saveProps());
  EXPECT_EQ(Stored("countSpin.value"), "77");
  EXPECT_TRUE(later->checkStoredProps().isEmpty());
}

// A path is split at its first dot, which explains two of the reasons: "font.pointSize" looks for
// a child named font, while "nameEdit.font.pointSize" finds nameEdit and then looks for a property
// named "font.pointSize".
TEST_F(QtKeepwiseTest, TheCheckGivesEachBadLineItsReason) {
  struct Case {
    const char* line;
    const char* reason;  // what follows "<line>: "
  };
  const Case cases[] = {
      {"nameEdti.text", "the owner has no child named nameEdti"},
      {"NameEdit.text", "the owner has no child named NameEdit (it has a child named nameEdit: names are told apart "
                        "by letter case)"},
      {"nameEdit.Text", "QLineEdit has no property named Text (it has text: names are told apart by letter case)"},
      {"nameEdit.colour", "QLineEdit has no property named colour"},
      {"nameEdit.note", "QLineEdit has no property named note (it has a dynamic property of that name, and only "
                        "Q_PROPERTYs are stored)"},
      {"nameEdit.width", "the property width of QLineEdit is read-only: it would be saved and never loaded"},
      {"windowIcon", "a QIcon has no text form"},
      {"nameEdit.objectName",
       "the property objectName of QLineEdit is never loaded from a store: it would be saved and never loaded"},
      {"keepwise1.iniFile",
       "the property iniFile of keepwise::qt::Keepwise is never loaded from a store: it would be saved and never "
       "loaded"},
      {"font.pointSize", "a path cannot reach inside a property (the owner has no child named font)"},
      {"nameEdit.font.pointSize",
       "a path cannot reach inside a property (QLineEdit has no property named font.pointSize)"},
      {"nameEdit.", "the path names no property after the \".\""},
  };
  for (const Case& c : cases) {
    NotesWindow window(IniPath());
    window.nameEdit->setProperty("note", "mine");
    // The bad line stands between two good ones, and the result must hold exactly one entry, so
    // this also proves that good paths draw no complaint and that the check goes on past them.
    window.keepwise->setStoredProps({"windowTitle", c.line, "nameEdit.text"});
    EXPECT_EQ(window.keepwise->checkStoredProps(), QStringList{QString(c.line) + ": " + c.reason});
  }
}

TEST_F(QtKeepwiseTest, TheCheckSaysWhenTwoChildrenShareAName) {
  NotesWindow window(IniPath());
  (new QLineEdit(&window))->setObjectName("nameEdit");
  // The count takes in children at any depth: the designed field inside the group and the new one
  // directly in the window make 2.
  EXPECT_EQ(window.keepwise->checkStoredProps(),
            QStringList{"nameEdit.text: the owner has 2 children named nameEdit, and a path must name one"});
}

TEST_F(QtKeepwiseTest, TheCheckNamesAnOwnerWithoutAnObjectName) {
  NotesWindow window(IniPath());
  // All listed paths still resolve, so the only complaint left is the one about the owner's name.
  window.setObjectName("");
  EXPECT_EQ(window.keepwise->checkStoredProps(),
            QStringList{"the owner, a QWidget, has no objectName: its entries would go to a section or key without a "
                        "name"});
}


// The load reports stored entries it does not use, the save listed paths it cannot write. So
// toolTip shows up only in the load and the misspelled nameEdti.text only in the save, and the
// empty nameEdit.text, which loads normally, draws no line at all.
TEST_F(QtKeepwiseTest, TheTraceNamesTheStoreAndWhatALoadPassesOver) {
  Store("toolTip=planted\ncountSpin.value=many\nnameEdit.text=\n");
  NotesWindow window(IniPath());
  window.keepwise->setStoredProps({"countSpin.value", "nameEdit.text", "nameEdti.text"});
  // Set only after the window exists, so the trace must not depend on the variable being there
  // when the component is created. The fixture's destructor removes it again.
  setenv("KEEPWISE_TRACE", "1", 1);
  testing_support::TStderrCapture capture(folder.File("stderr.txt"));
  window.keepwise->loadProps();
  window.keepwise->saveProps();
  const std::string prefix = "keepwise: ";
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                prefix + "loadProps of NotesWindow: reads INI file " + IniPath() + ", section [NotesWindow]",
                prefix + "loadProps of NotesWindow: passes over toolTip: storedProps does not list it",
                prefix + "loadProps of NotesWindow: passes over countSpin.value: 'many' is not a valid int",
                prefix + "saveProps of NotesWindow: writes INI file " + IniPath() + ", section [NotesWindow]",
                prefix + "saveProps of NotesWindow: passes over nameEdti.text: the owner has no child named nameEdti"}));
}

// ---------------------------------------------------------------------------
// The automatic load and save

TEST_F(QtKeepwiseTest, ItLoadsBeforeTheFirstShowAndSavesOnClose) {
  Store("nameEdit.text=loaded\n");
  NotesWindow window(IniPath());
  window.keepwise->setAutoLoad(true);
  window.keepwise->setAutoSave(true);
  int loaded = 0;
  QObject::connect(window.keepwise, &Keepwise::loaded, [&] { ++loaded; });
  // Turning autoLoad on loads nothing by itself; the values must be in place by the time show()
  // returns.
  EXPECT_EQ(window.nameEdit->text(), "designed name");
  window.show();
  EXPECT_EQ(window.nameEdit->text(), "loaded");
  window.nameEdit->setText("typed");
  // A second show must not load again, or it would put "loaded" back over what the user typed.
  window.hide();
  window.show();
  EXPECT_EQ(window.nameEdit->text(), "typed") << "it loads once";
  EXPECT_EQ(loaded, 1);
  // The save has to be finished when close() returns, as the file is read right after it.
  EXPECT_TRUE(window.close());
  EXPECT_EQ(Stored("nameEdit.text"), "typed");
}

TEST_F(QtKeepwiseTest, TurnedOffItNeitherLoadsNorSaves) {
  Store("nameEdit.text=loaded\n");
  // Comparing the whole text of the file, not one entry, also catches a save that writes the same
  // values in another form.
  const std::string before = ReadWholeFile(IniPath());
  NotesWindow window(IniPath());
  window.show();
  EXPECT_EQ(window.nameEdit->text(), "designed name");
  window.nameEdit->setText("typed");
  EXPECT_TRUE(window.close());
  EXPECT_EQ(ReadWholeFile(IniPath()), before);
}

TEST_F(QtKeepwiseTest, AWindowClosedBeforeItLoadedSavesNothing) {
  Store("nameEdit.text=loaded\n");
  const std::string before = ReadWholeFile(IniPath());
  NotesWindow window(IniPath());
  window.keepwise->setAutoLoad(false);
  // With autoSave on but no load done, the fields still hold the designed values. Saving them on
  // close would replace the stored "loaded" with "designed name", so the close must leave the file
  // as it was.
  window.keepwise->setAutoSave(true);
  window.show();
  EXPECT_TRUE(window.close());
  EXPECT_EQ(ReadWholeFile(IniPath()), before);
}

}  // namespace
