// LoadProps and SaveProps on both stores, for owners with a growing number of
// remembered entries. Each entry is the Value property of one small owned
// component ("C<i>.Value"), so a run also shows how finding a component and a
// property by name scales. Items per second and the "per_entry" counter (time
// per entry) let the cost per entry be compared across sizes directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/published.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::TKeepwise;
using keepwise::TStoreTarget;
using keepwise::platform::TComponent;

// A small component like a control on a form: an integer and a string.
class TBenchItem : public TComponent {
  KEEPWISE_PUBLISHED_CLASS(TBenchItem)
 public:
  using TComponent::TComponent;
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

 private:
  std::string text_ = "Some text";
  int32_t value_ = 0;
};

KEEPWISE_PUBLISH_CLASS(TBenchItem, keepwise::platform::TComponent,
              Field("Text", &TBenchItem::text_),
              Field("Value", &TBenchItem::value_))

// An owner with `entries` components C0, C1, ... and a TKeepwise that lists
// the Value of each. Building a large owner takes a while, so each size is
// built once and shared by the benchmarks of that size.
class TBenchOwner {
 public:
  explicit TBenchOwner(int entries) : owner_(std::make_unique<TComponent>(nullptr)) {
    owner_->SetName("BenchForm");
    keepwise_ = new TKeepwise(owner_.get());
    keepwise_->SetName("Keepwise1");
    keepwise_->SetRegKey("Software\\Keepwise Bench");
    for (int i = 0; i < entries; ++i) {
      auto* item = new TBenchItem(owner_.get());
      item->SetName("C" + std::to_string(i));
      items_.push_back(item);
      keepwise_->StoredProps()->Add("C" + std::to_string(i) + ".Value");
    }
  }

  static TBenchOwner& ForSize(int entries) {
    static std::map<int, std::unique_ptr<TBenchOwner>> owners;
    auto& owner = owners[entries];
    if (!owner) owner = std::make_unique<TBenchOwner>(entries);
    return *owner;
  }

  TKeepwise& Keepwise() { return *keepwise_; }

  // Gives every item a value of its own, so that a load has something to
  // restore that differs from what it finds in memory.
  void SetValues(int32_t base) {
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->SetValue(base + static_cast<int32_t>(i));
  }
  bool HasValues(int32_t base) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i]->Value() != base + static_cast<int32_t>(i)) return false;
    }
    return true;
  }
  TBenchItem& First() { return *items_.front(); }

 private:
  std::unique_ptr<TComponent> owner_;
  TKeepwise* keepwise_;  // owned by owner_
  std::vector<TBenchItem*> items_;
};

// The store of one benchmark at one size, prepared at its first run and kept
// for its repetitions: at 100,000 entries preparing and checking cost many
// times what one timed call does.
struct TPreparedStore {
  testing_support::TTestFolder folder;
  bool checked = false;
};

TPreparedStore& PreparedStore(const std::string& benchmark, int entries, TStoreTarget target) {
  static std::map<std::string, std::unique_ptr<TPreparedStore>> stores;
  auto& store = stores[benchmark + "/" + std::to_string(entries)];
  TBenchOwner& bench = TBenchOwner::ForSize(entries);
  if (!store) {
    store = std::make_unique<TPreparedStore>();
  } else {
    store->folder.UseAsHome();
  }
  bench.Keepwise().SetStoreTarget(target);
  bench.Keepwise().SetIniFile(store->folder.RelativeToExe() + "Settings.ini");
  return *store;
}

void ReportPerEntry(benchmark::State& state, int entries) {
  state.SetItemsProcessed(state.iterations() * entries);
  // Seconds per entry: the inverse of the rate of entries handled.
  state.counters["per_entry"] =
      benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int32_t kSavedBase = 1000;

// Whether values saved come back by a load: the check, made once per store
// outside the clock, that the timed calls really do their work.
bool SavedValuesLoadBack(TBenchOwner& bench) {
  bench.SetValues(kSavedBase);
  bench.Keepwise().SaveProps();
  bench.SetValues(0);
  bench.Keepwise().LoadProps();
  return bench.HasValues(kSavedBase);
}

void LoadProps(benchmark::State& state, const char* benchmark, TStoreTarget target) {
  const int entries = static_cast<int>(state.range(0));
  TPreparedStore& store = PreparedStore(benchmark, entries, target);
  TBenchOwner& bench = TBenchOwner::ForSize(entries);
  if (!store.checked) {
    if (!SavedValuesLoadBack(bench)) {
      state.SkipWithError("LoadProps did not restore the saved values");
      return;
    }
    store.checked = true;
  }
  for (auto _ : state) {
    bench.Keepwise().LoadProps();
  }
  ReportPerEntry(state, entries);
}

void SaveProps(benchmark::State& state, const char* benchmark, TStoreTarget target) {
  const int entries = static_cast<int>(state.range(0));
  TPreparedStore& store = PreparedStore(benchmark, entries, target);
  TBenchOwner& bench = TBenchOwner::ForSize(entries);
  if (!store.checked) {
    bench.SetValues(kSavedBase);
    bench.Keepwise().SaveProps();  // each timed save replaces an existing store, as at a window's close
  }
  for (auto _ : state) {
    // One changed value per save, as after a user's edit, so that no layer
    // can skip the write as unchanged.
    bench.First().SetValue(bench.First().Value() + 1);
    bench.Keepwise().SaveProps();
  }
  if (!store.checked) {
    // The clock has stopped with the loop; this check is not timed.
    if (!SavedValuesLoadBack(bench)) {
      state.SkipWithError("SaveProps did not store the values");
      return;
    }
    store.checked = true;
  }
  ReportPerEntry(state, entries);
}

void BM_LoadProps_Ini(benchmark::State& state) { LoadProps(state, "LoadIni", keepwise::stIniFile); }
void BM_SaveProps_Ini(benchmark::State& state) { SaveProps(state, "SaveIni", keepwise::stIniFile); }
void BM_LoadProps_Registry(benchmark::State& state) { LoadProps(state, "LoadRegistry", keepwise::stRegistry); }
void BM_SaveProps_Registry(benchmark::State& state) { SaveProps(state, "SaveRegistry", keepwise::stRegistry); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(8)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_LoadProps_Ini)->Apply(Sizes);
BENCHMARK(BM_SaveProps_Ini)->Apply(Sizes);
BENCHMARK(BM_LoadProps_Registry)->Apply(Sizes);
BENCHMARK(BM_SaveProps_Registry)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
