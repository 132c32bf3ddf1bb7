#include "program/file_steps.h"

#include "screen/console.h"

namespace qor {
namespace {

// Each step as the DOS console line: its text at once, its outcome after it.
class ConsoleProgress : public FileStepProgress {
 public:
  explicit ConsoleProgress(Screen& screen) : screen_(screen) {}
  void Begin(std::string_view text) override { ConsoleWrite(screen_, text); }
  void End(StepOutcome outcome) override { ConsoleWriteLine(screen_, OutcomeWords(outcome)); }

 private:
  Screen& screen_;
};

}  // namespace

bool RunFileStep(ProgramRun& run, LoadOrSave step) {
  ConsoleProgress progress(run.screen);
  FileStepResult result = step(run.driver, progress);
  run.failure = result.reason;
  return result.Succeeded();
}

}  // namespace qor
