#pragma once
// A save an earlier run began and did not finish (killed, or the power cut)
// left its journal: before anything reads the file, its old bytes go back,
// so that the file is as it was before that save, never half of it.
#include <string>

#include "files/file_services.h"

namespace qor {

struct UnfinishedSave {
  std::string note;     // what was found and done, for the user; empty when there was nothing
  std::string problem;  // why the file must not be used as it is; empty when it may
  FailureKind problemKind = FailureKind::WriteFailed;
};

// Looks for the journal of a save of the file at `path` (where `host`'s
// system keeps one) and puts its old bytes back into the files it names,
// then removes it. A journal that is incomplete was cut short before any
// byte of the files changed: it is removed. One whose files are no longer
// those it was written for (another file at a path, or bytes the save could
// not have left) is left as it is, and nothing is written.
UnfinishedSave RecoverUnfinishedSave(FileServices& host, const std::string& path);

}  // namespace qor
