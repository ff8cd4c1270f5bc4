/*
 * Builds a Progress from a stage's text and the reporter's index, stores it under the shared lock,
 * then hands the same value to the observer.
 */
#include "engine/analysis/progress.h"

#include <utility>

namespace engine {

std::string_view text(AnalysisStage stage) {
  switch (stage) {
    case AnalysisStage::DecodingAudio:
      return "Decoding audio";
    case AnalysisStage::DetectingBpm:
      return "Detecting BPM";
    case AnalysisStage::DetectingKey:
      return "Detecting key";
    case AnalysisStage::FindingZones:
      return "Finding transition zones";
    case AnalysisStage::ScoringTransitions:
      return "Scoring transitions";
    case AnalysisStage::GeneratingCrossfade:
      return "Generating crossfade";
    case AnalysisStage::NormalizingLoudness:
      return "Normalizing loudness";
    case AnalysisStage::Complete:
      return "Complete";
  }
  // Reached when stage holds a number outside the enumerators, such as 8, which its byte can
  // store.
  return "Complete";
}

ProgressReporter::ProgressReporter() : state_(std::make_shared<State>()) {}

ProgressReporter::ProgressReporter(Observer observer, std::uint64_t index)
    : state_(std::make_shared<State>()), index_(index) {
  // Calling an empty std::function throws, so an empty observer leaves the pointer null and
  // report() needs one test.
  if (observer) observer_ = std::make_shared<const Observer>(std::move(observer));
}

void ProgressReporter::report(AnalysisStage stage, double fraction) const {
  Progress progress{std::string(text(stage)), index_, fraction, stage};
  {
    std::lock_guard lock(state_->mutex);
    state_->last = progress;
  }
  // The lock is released by now, so an observer that calls last() or report() does not deadlock.
  if (observer_) (*observer_)(progress);
}

std::optional<Progress> ProgressReporter::last() const {
  std::lock_guard lock(state_->mutex);
  return state_->last;
}

}  // namespace engine
