// Progress of the analysis and transition pipelines: each stage reports a
// fraction at its start (0.0) and end (1.0) to a ProgressReporter, which
// keeps the last report and passes every report to an optional observer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The value is the number stored in a byte.  The analysis pipeline reports
// 0 … 3 and 7; the transition finder reports 4 … 6.
enum class AnalysisStage : std::uint8_t {
  DecodingAudio = 0,
  DetectingBpm = 1,
  DetectingKey = 2,
  FindingZones = 3,
  ScoringTransitions = 4,
  GeneratingCrossfade = 5,
  NormalizingLoudness = 6,
  Complete = 7,
};

// "Decoding audio", "Detecting BPM", "Detecting key", "Finding transition
// zones", "Scoring transitions", "Generating crossfade", "Normalizing
// loudness", "Complete".
std::string_view text(AnalysisStage stage);

// One report.  A plain copyable value.
struct Progress {
  std::string message;      // text(stage)
  std::uint64_t index = 0;  // the reporter's index
  double fraction = 0.0;    // 0.0 at the start of a stage, 1.0 at its end
  AnalysisStage stage = AnalysisStage::DecodingAudio;
};

// A progress sink.  Copies share one state (the last report) and one
// observer, so a reporter can be handed to another thread and read back
// here.  Thread rules: report() and last() may be called from any thread;
// the state's lock is held only to store or copy the report, and the
// observer runs on the reporting thread, outside the lock.
class ProgressReporter {
 public:
  // Called with every report.  Must not throw.
  using Observer = std::function<void(const Progress&)>;

  // An empty state, no observer, index 0.
  ProgressReporter();
  // An empty state with observer (may be empty) and index.
  explicit ProgressReporter(Observer observer, std::uint64_t index = 0);

  // Stores a Progress with text(stage), the reporter's index, fraction and
  // stage as the last report, then calls the observer with it.
  void report(AnalysisStage stage, double fraction) const;

  // The last report; nullopt before the first.
  std::optional<Progress> last() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::optional<Progress> last;
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<const Observer> observer_;
  std::uint64_t index_ = 0;
};

}  // namespace engine
