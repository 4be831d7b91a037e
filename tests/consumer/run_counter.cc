// Counts its own runs in Settings.ini beside the program and says which
// Keepwise it was built with: "Keepwise 0.1.0, run 3".
#include <cstdint>
#include <cstdio>
#include <exception>

#include <keepwise/persistence/keepwise.h>
#include <keepwise/version.h>

class TRunCounter : public keepwise::platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TRunCounter)
 public:
  using TComponent::TComponent;
  int32_t Runs() const { return runs_; }
  void SetRuns(int32_t runs) { runs_ = runs; }

 private:
  // Zero until LoadProps or SetRuns changes it, so a run that finds no stored count reports itself
  // as run 1.
  int32_t runs_ = 0;
};
// Publishing the getter and setter under "Runs" is what gives the path "Counter.Runs" in main
// something to read and write.
KEEPWISE_PUBLISH_CLASS(TRunCounter, keepwise::platform::TComponent,
                       Prop("Runs", &TRunCounter::Runs, &TRunCounter::SetRuns))

int main() {
  try {
    keepwise::platform::TComponent owner(nullptr);
    owner.SetName("RunCounter");
    auto* counter = new TRunCounter(&owner);
    counter->SetName("Counter");
    auto* keepwise = new keepwise::TKeepwise(&owner);
    keepwise->StoredProps()->Add("Counter.Runs");
    keepwise->LoadProps();
    // The step lies between load and save: a stored 2 is loaded, becomes 3, and 3 is both saved
    // and printed. Printing comes last, so a save that throws announces no run.
    counter->SetRuns(counter->Runs() + 1);
    keepwise->SaveProps();
    std::printf("Keepwise %s, run %d\n", KEEPWISE_VERSION_STRING, static_cast<int>(counter->Runs()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "run_counter: %s\n", e.what());
    return 1;
  }
}
