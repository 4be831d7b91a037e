// loadProps and saveProps of keepwise::qt::Keepwise on a Qt window against
// the QSettings code a Qt programmer writes by hand for the same values: a
// QSettings on an INI file, one value() or setValue() per value, and sync()
// after a save. Two windows: a dialog's eight values of several types, and a
// window of 1,000 (500 line edits and 500 spin boxes). Each call does what
// a program does once per start or close: open the file, read or write every
// value, close it.
//
// QSettings keeps the files it parsed in a cache for the life of the process
// and reads a file again only when its time or size changed, so a repeated
// QSettings load costs less than a program's first one, which reads the
// file. BM_LoadProps_QSettings measures the repeated load, from the cache;
// BM_LoadProps_QSettingsFirstRead gives the file a new time before each load
// (outside the clock), so that QSettings reads it as a program's start does.
// Keepwise reads its file at every call, so BM_LoadProps_Keepwise and
// BM_LoadProps_QSettingsFirstRead are the pair that compares like with like.
//
// Every load benchmark reads a file that Keepwise's save wrote for the same
// values, so both ways read the same entries in the same text; the saves
// each write their own.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QWidget>

#include <keepwise/qt/keepwise.h>
#include "tests/support/test_folder.h"

namespace {

// A window whose values both ways of remembering them keep.
class BenchWindow : public QWidget {
 public:
  virtual QStringList storedProps() const = 0;
  virtual void loadWithQSettings(const QString& file) = 0;
  virtual void saveWithQSettings(const QString& file) const = 0;
  // Gives every value one of its own made from `base`; hasValues says
  // whether they are all there.
  virtual void setValues(int base) = 0;
  virtual bool hasValues(int base) const = 0;
  // Changes one value, as a user's edit does before a save.
  virtual void touch() = 0;
};

// A settings dialog: three texts, a check box, two integers, a double and a
// date-time.
class DialogWindow : public BenchWindow {
 public:
  DialogWindow() {
    setObjectName("DialogWindow");
    nameEdit_->setObjectName("nameEdit");
    notesEdit_->setObjectName("notesEdit");
    wrapCheck_->setObjectName("wrapCheck");
    countSpin_->setObjectName("countSpin");
    countSpin_->setRange(-1000000, 1000000);
    zoomSpin_->setObjectName("zoomSpin");
    zoomSpin_->setRange(-1e6, 1e6);
    zoomSpin_->setDecimals(3);
    modeCombo_->setObjectName("modeCombo");
    modeCombo_->addItems({"Fast", "Careful", "Thorough"});
    dueEdit_->setObjectName("dueEdit");
  }

  QStringList storedProps() const override {
    return {"windowTitle",   "nameEdit.text",  "notesEdit.plainText",    "wrapCheck.checked",
            "countSpin.value", "zoomSpin.value", "modeCombo.currentIndex", "dueEdit.dateTime"};
  }

  void loadWithQSettings(const QString& file) override {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("DialogWindow");
    setWindowTitle(settings.value("windowTitle", windowTitle()).toString());
    nameEdit_->setText(settings.value("nameEdit.text", nameEdit_->text()).toString());
    notesEdit_->setPlainText(settings.value("notesEdit.plainText", notesEdit_->toPlainText()).toString());
    wrapCheck_->setChecked(settings.value("wrapCheck.checked", wrapCheck_->isChecked()).toBool());
    countSpin_->setValue(settings.value("countSpin.value", countSpin_->value()).toInt());
    zoomSpin_->setValue(settings.value("zoomSpin.value", zoomSpin_->value()).toDouble());
    modeCombo_->setCurrentIndex(settings.value("modeCombo.currentIndex", modeCombo_->currentIndex()).toInt());
    dueEdit_->setDateTime(settings.value("dueEdit.dateTime", dueEdit_->dateTime()).toDateTime());
    settings.endGroup();
  }

  void saveWithQSettings(const QString& file) const override {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("DialogWindow");
    settings.setValue("windowTitle", windowTitle());
    settings.setValue("nameEdit.text", nameEdit_->text());
    settings.setValue("notesEdit.plainText", notesEdit_->toPlainText());
    settings.setValue("wrapCheck.checked", wrapCheck_->isChecked());
    settings.setValue("countSpin.value", countSpin_->value());
    settings.setValue("zoomSpin.value", zoomSpin_->value());
    settings.setValue("modeCombo.currentIndex", modeCombo_->currentIndex());
    settings.setValue("dueEdit.dateTime", dueEdit_->dateTime());
    settings.endGroup();
    settings.sync();
  }

  void setValues(int base) override {
    setWindowTitle(QStringLiteral("Report %1").arg(base));
    nameEdit_->setText(QStringLiteral("Name %1").arg(base));
    notesEdit_->setPlainText(QStringLiteral("First line %1\nsecond line").arg(base));
    wrapCheck_->setChecked(base % 2 != 0);
    countSpin_->setValue(base);
    zoomSpin_->setValue(base + 0.125);
    modeCombo_->setCurrentIndex(base % 3);
    dueEdit_->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(13, 45)).addSecs(base));
  }

  bool hasValues(int base) const override {
    return windowTitle() == QStringLiteral("Report %1").arg(base) && nameEdit_->text() == QStringLiteral("Name %1").arg(base) &&
           notesEdit_->toPlainText() == QStringLiteral("First line %1\nsecond line").arg(base) &&
           wrapCheck_->isChecked() == (base % 2 != 0) && countSpin_->value() == base &&
           zoomSpin_->value() == base + 0.125 && modeCombo_->currentIndex() == base % 3 &&
           dueEdit_->dateTime() == QDateTime(QDate(2024, 5, 1), QTime(13, 45)).addSecs(base);
  }

  void touch() override { countSpin_->setValue(countSpin_->value() + 1); }

 private:
  QLineEdit* nameEdit_ = new QLineEdit(this);
  QPlainTextEdit* notesEdit_ = new QPlainTextEdit(this);
  QCheckBox* wrapCheck_ = new QCheckBox(this);
  QSpinBox* countSpin_ = new QSpinBox(this);
  QDoubleSpinBox* zoomSpin_ = new QDoubleSpinBox(this);
  QComboBox* modeCombo_ = new QComboBox(this);
  QDateTimeEdit* dueEdit_ = new QDateTimeEdit(this);
};

// A window of `count` values: line edits and spin boxes in turn.
class LargeWindow : public BenchWindow {
 public:
  explicit LargeWindow(int count) {
    setObjectName("LargeWindow");
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit%1").arg(i));
        edits_.push_back(edit);
        editKeys_.push_back(edit->objectName() + ".text");
      } else {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QStringLiteral("spin%1").arg(i));
        spin->setRange(-1000000, 1000000);
        spins_.push_back(spin);
        spinKeys_.push_back(spin->objectName() + ".value");
      }
    }
  }

  QStringList storedProps() const override { return editKeys_ + spinKeys_; }

  void loadWithQSettings(const QString& file) override {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("LargeWindow");
    for (size_t i = 0; i < edits_.size(); ++i) {
      edits_[i]->setText(settings.value(editKeys_[qsizetype(i)], edits_[i]->text()).toString());
    }
    for (size_t i = 0; i < spins_.size(); ++i) {
      spins_[i]->setValue(settings.value(spinKeys_[qsizetype(i)], spins_[i]->value()).toInt());
    }
    settings.endGroup();
  }

  void saveWithQSettings(const QString& file) const override {
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("LargeWindow");
    for (size_t i = 0; i < edits_.size(); ++i) settings.setValue(editKeys_[qsizetype(i)], edits_[i]->text());
    for (size_t i = 0; i < spins_.size(); ++i) settings.setValue(spinKeys_[qsizetype(i)], spins_[i]->value());
    settings.endGroup();
    settings.sync();
  }

  void setValues(int base) override {
    for (size_t i = 0; i < edits_.size(); ++i) edits_[i]->setText(QStringLiteral("Some text %1").arg(base + int(i)));
    for (size_t i = 0; i < spins_.size(); ++i) spins_[i]->setValue(base + int(i));
  }

  bool hasValues(int base) const override {
    for (size_t i = 0; i < edits_.size(); ++i) {
      if (edits_[i]->text() != QStringLiteral("Some text %1").arg(base + int(i))) return false;
    }
    for (size_t i = 0; i < spins_.size(); ++i) {
      if (spins_[i]->value() != base + int(i)) return false;
    }
    return true;
  }

  void touch() override { spins_.front()->setValue(spins_.front()->value() + 1); }

 private:
  std::vector<QLineEdit*> edits_;
  std::vector<QSpinBox*> spins_;
  QStringList editKeys_;
  QStringList spinKeys_;
};

// One window of each size, with its component, built once; each benchmark
// has a folder of its own for its file.
struct Bench {
  std::unique_ptr<BenchWindow> window;
  keepwise::qt::Keepwise* keepwise = nullptr;  // owned by the window
};

// The windows go before the application does, at the end of main.
std::map<int, Bench>& Benches() {
  static std::map<int, Bench> benches;
  return benches;
}

Bench& BenchFor(int values) {
  Bench& bench = Benches()[values];
  if (!bench.window) {
    if (values == 8) {
      bench.window = std::make_unique<DialogWindow>();
    } else {
      bench.window = std::make_unique<LargeWindow>(values);
    }
    bench.keepwise = new keepwise::qt::Keepwise(bench.window.get());
    bench.keepwise->setAutoLoad(false);  // the benchmark calls loadProps and saveProps itself
    bench.keepwise->setAutoSave(false);
    bench.keepwise->setStoredProps(bench.window->storedProps());
  }
  return bench;
}

QString FileFor(const char* benchmark, int values) {
  static std::map<std::pair<const char*, int>, std::unique_ptr<testing_support::TTestFolder>> folders;
  auto& folder = folders[{benchmark, values}];
  if (!folder) folder = std::make_unique<testing_support::TTestFolder>();
  return QString::fromStdString(folder->File("Settings.ini"));
}

// How one side remembers the window's values.
struct Way {
  void (*load)(Bench&, const QString& file);
  void (*save)(Bench&, const QString& file);
};

const Way kKeepwise = {
    [](Bench& bench, const QString& file) {
      bench.keepwise->setIniFile(file);
      bench.keepwise->loadProps();
    },
    [](Bench& bench, const QString& file) {
      bench.keepwise->setIniFile(file);
      bench.keepwise->saveProps();
    },
};

const Way kQSettings = {
    [](Bench& bench, const QString& file) { bench.window->loadWithQSettings(file); },
    [](Bench& bench, const QString& file) { bench.window->saveWithQSettings(file); },
};

constexpr int kSavedBase = 1000;

// Whether values that `writer` saves come back by `reader`'s load: checked
// once per benchmark, outside the clock, so that the timed calls are known
// to do their work. The loads all read a file that Keepwise's save wrote,
// so that both ways read the same values in the same text.
bool SavedValuesLoadBack(Bench& bench, const Way& writer, const Way& reader, const QString& file) {
  bench.window->setValues(kSavedBase);
  writer.save(bench, file);
  bench.window->setValues(0);
  reader.load(bench, file);
  return bench.window->hasValues(kSavedBase);
}

void ReportPerValue(benchmark::State& state, int values) {
  state.SetItemsProcessed(state.iterations() * values);
}

void Load(benchmark::State& state, const char* name, const Way& way) {
  const int values = static_cast<int>(state.range(0));
  Bench& bench = BenchFor(values);
  const QString file = FileFor(name, values);
  if (!SavedValuesLoadBack(bench, kKeepwise, way, file)) {
    state.SkipWithError("the load did not restore the saved values");
    return;
  }
  for (auto _ : state) way.load(bench, file);
  ReportPerValue(state, values);
}

void Save(benchmark::State& state, const char* name, const Way& way) {
  const int values = static_cast<int>(state.range(0));
  Bench& bench = BenchFor(values);
  const QString file = FileFor(name, values);
  if (!SavedValuesLoadBack(bench, way, way, file)) {  // also leaves a file that each save replaces
    state.SkipWithError("the save did not store the values");
    return;
  }
  for (auto _ : state) {
    bench.window->touch();
    way.save(bench, file);
  }
  ReportPerValue(state, values);
}

// Moves the file's modification time on by a second at each call, so that
// a cache that compares it sees a changed file.
void GiveNewTime(const QString& file) {
  static std::time_t next = std::time(nullptr);
  const timespec times[2] = {{++next, 0}, {next, 0}};
  utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);
}

void BM_LoadProps_Keepwise(benchmark::State& state) { Load(state, "LoadKeepwise", kKeepwise); }
void BM_LoadProps_QSettings(benchmark::State& state) { Load(state, "LoadQSettings", kQSettings); }

void BM_LoadProps_QSettingsFirstRead(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  Bench& bench = BenchFor(values);
  const QString file = FileFor("LoadQSettingsFirstRead", values);
  if (!SavedValuesLoadBack(bench, kKeepwise, kQSettings, file)) {
    state.SkipWithError("the load did not restore the saved values");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    GiveNewTime(file);
    state.ResumeTiming();
    kQSettings.load(bench, file);
  }
  ReportPerValue(state, values);
}
void BM_SaveProps_Keepwise(benchmark::State& state) { Save(state, "SaveKeepwise", kKeepwise); }
void BM_SaveProps_QSettings(benchmark::State& state) { Save(state, "SaveQSettings", kQSettings); }

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(8)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime(); }

BENCHMARK(BM_LoadProps_Keepwise)->Apply(Sizes);
BENCHMARK(BM_LoadProps_QSettings)->Apply(Sizes);
BENCHMARK(BM_LoadProps_QSettingsFirstRead)->Apply(Sizes);
BENCHMARK(BM_SaveProps_Keepwise)->Apply(Sizes);
BENCHMARK(BM_SaveProps_QSettings)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  // The windows are never shown: no display is needed. Qt's runtime folder
  // lies in a private folder, as each benchmark's file does.
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TTestFolder runtimeFolder;
  chmod(runtimeFolder.Path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtimeFolder.Path().c_str(), 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Benches().clear();
  return 0;
}
