/*
 * Lets all copies of a Reply share one State, which calls `deliver` once: for the first answer, or
 * from its destructor when the last copy goes unanswered.
 */
#include "desktop/shell/command_call.h"

#include <atomic>
#include <utility>

namespace desktop::shell {

struct Reply::State {
  explicit State(std::function<void(Result)> deliver) : deliver(std::move(deliver)) {}
  ~State() {
    if (!answered.exchange(true)) deliver(std::unexpected(std::string("Command ended without an answer")));
  }

  std::function<void(Result)> deliver;
  std::atomic<bool> answered{false};
};

Reply::Reply(std::function<void(Result)> deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void Reply::operator()(Result result) const {
  // The exchange is atomic, so of two racing answers only one sees false.
  if (!state_->answered.exchange(true)) state_->deliver(std::move(result));
}

}  // namespace desktop::shell
