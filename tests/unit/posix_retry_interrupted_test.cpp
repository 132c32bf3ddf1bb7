/*
 * Tests RetryInterrupted with a counting call that fails with EINTR a set number of times and then
 * returns 7. Under Retry the call is repeated until it stops reporting EINTR. Under
 * RetryUnlessEnding it gives up at the first EINTR once g_signals.terminateSignal is nonzero.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "screen/signal_notes.h"
#include "system/posix/retry_interrupted.h"

namespace qor {
namespace {

// A call that a signal cuts short `times` times, then succeeds.
struct InterruptedCall {
  int times;
  int calls = 0;
  int operator()() {
    ++calls;
    if (calls <= times) {
      errno = EINTR;
      return -1;
    }
    return 7;
  }
};

TEST(RetryInterrupted, MakesTheCallAgainUntilItIsNotCutShort) {
  InterruptedCall call{3};
  // std::ref makes call.calls, read below, count this object's calls.
  EXPECT_EQ(RetryInterrupted(OnInterrupt::Retry, std::ref(call)), 7);
  // Three interrupted calls and the one that succeeds make four.
  EXPECT_EQ(call.calls, 4);

  int failures = 0;
  auto failing = [&] {
    ++failures;
    errno = EBADF;
    return -1;
  };
  EXPECT_EQ(RetryInterrupted(OnInterrupt::Retry, failing), -1) << "any other failure is the call's answer";
  EXPECT_EQ(failures, 1);
}

TEST(RetryInterrupted, AnEndingRunStopsOnlyTheCallsThatSaySo) {
  // A nonzero terminate signal marks the run as ending; it is set back to 0 below so the last case
  // and later tests see no ending.
  g_signals.terminateSignal = 15;
  InterruptedCall terminalCall{3};
  EXPECT_EQ(RetryInterrupted(OnInterrupt::RetryUnlessEnding, std::ref(terminalCall)), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(terminalCall.calls, 1);
  InterruptedCall saveStep{3};
  EXPECT_EQ(RetryInterrupted(OnInterrupt::Retry, std::ref(saveStep)), 7) << "a save's step is finished";
  g_signals.terminateSignal = 0;

  InterruptedCall notEnding{2};
  EXPECT_EQ(RetryInterrupted(OnInterrupt::RetryUnlessEnding, std::ref(notEnding)), 7);
}

}  // namespace
}  // namespace qor
