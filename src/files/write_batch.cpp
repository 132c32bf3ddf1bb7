#include "files/write_batch.h"

#include <algorithm>
#include <utility>

#include "files/save_journal.h"
#include "text/printable_path.h"

namespace qor {

// The held writes with what they replace: the journal's files in the
// order of `staged`, its ranges in the order they are written, each with
// the bytes written there.
struct WriteBatch::Planned {
  std::vector<Staged> staged;
  SaveJournal journal;
  std::vector<const std::vector<uint8_t>*> written;  // for each range
  bool journaled = false;
  std::string journalPath;  // where its journal went, when it has one
};

WriteBatch::WriteBatch() = default;
WriteBatch::~WriteBatch() = default;

void WriteBatch::Begin() {
  holding_ = true;
  committed_.reset();
}

namespace {

template <typename Run>
int64_t End(const std::pair<const int64_t, Run>& run) {
  return run.first + static_cast<int64_t>(run.second.bytes.size());
}

// More than one write, or a file that grows: a cut between them, or a file
// cut back after one, would leave the files neither old nor new.
bool NeedsJournal(const SaveJournal& journal) {
  return journal.ranges.size() > 1 ||
         std::any_of(journal.files.begin(), journal.files.end(),
                     [](const JournalFile& file) { return file.sizeAfter > file.sizeBefore; });
}

}  // namespace

const WriteBatch::Staged* WriteBatch::Find(const FileServices& files) const {
  auto found = std::find_if(staged_.begin(), staged_.end(), [&](const Staged& s) { return s.files == &files; });
  return found == staged_.end() ? nullptr : &*found;
}

void WriteBatch::Stage(FileServices& files, int64_t offset, const uint8_t* data, std::size_t count) {
  if (count == 0) return;
  if (!Find(files)) staged_.push_back({&files, {}});
  auto& runs = std::find_if(staged_.begin(), staged_.end(), [&](const Staged& s) { return s.files == &files; })->runs;
  int64_t start = offset, end = offset + static_cast<int64_t>(count);
  // Runs that overlap or touch the new bytes become one with them.
  auto first = runs.lower_bound(start);
  if (first != runs.begin() && End(*std::prev(first)) >= start) --first;
  auto last = first;
  for (; last != runs.end() && last->first <= end; ++last) {
    start = std::min(start, last->first);
    end = std::max(end, End(*last));
  }
  Run merged{std::vector<uint8_t>(static_cast<std::size_t>(end - start)), writes_++};
  for (auto run = first; run != last; ++run) {
    std::copy(run->second.bytes.begin(), run->second.bytes.end(), merged.bytes.data() + (run->first - start));
    merged.order = std::min(merged.order, run->second.order);
  }
  std::copy_n(data, count, merged.bytes.data() + (offset - start));
  runs.erase(first, last);
  runs.emplace(start, std::move(merged));
}

bool WriteBatch::Read(FileServices& files, int64_t offset, uint8_t* data, std::size_t count) const {
  int64_t size = 0;
  if (!files.Size(size)) return false;
  const int64_t inside = std::clamp<int64_t>(size - offset, 0, static_cast<int64_t>(count));
  if (inside > 0 && (!files.Seek(offset) || !files.Read(data, static_cast<std::size_t>(inside)))) return false;
  std::fill(data + inside, data + count, uint8_t{0});
  const Staged* staged = Find(files);
  if (!staged) return true;
  const int64_t end = offset + static_cast<int64_t>(count);
  for (const auto& run : staged->runs) {
    const int64_t from = std::max(offset, run.first), to = std::min(end, End(run));
    if (from < to) {
      std::copy(run.second.bytes.data() + (from - run.first), run.second.bytes.data() + (to - run.first),
                data + (from - offset));
    }
  }
  return true;
}

void WriteBatch::Discard() {
  holding_ = false;
  writes_ = 0;
  staged_.clear();
}

bool WriteBatch::Fail(std::string why, std::optional<FailureKind> kind) {
  lastError_ = std::move(why);
  lastKind_ = kind;
  return false;
}

bool WriteBatch::FailedStep(const FileServices& files, const std::string& doing) {
  const std::string why = files.LastError();
  return Fail(doing.empty() ? why : doing + " (" + why + ")", files.LastFailureKind());
}

// Each file's size and identity, and the bytes the writes replace.
bool WriteBatch::Plan(std::vector<Staged>& staged, Planned& plan) {
  struct Placed {
    uint64_t order;
    uint32_t file;
    int64_t offset;
    const std::vector<uint8_t>* bytes;
  };
  std::vector<Placed> placed;
  bool identified = true;
  for (Staged& file : staged) {
    JournalFile told;
    if (!file.files->Size(told.sizeBefore)) return FailedStep(*file.files, "");
    told.sizeAfter = std::max(told.sizeBefore, End(*file.runs.rbegin()));
    std::optional<FileIdentity> identity = file.files->Identity();
    identified = identified && identity;
    if (identity) told.identity = *identity;
    const uint32_t index = static_cast<uint32_t>(plan.journal.files.size());
    for (const auto& [offset, run] : file.runs) placed.push_back({run.order, index, offset, &run.bytes});
    plan.journal.files.push_back(std::move(told));
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.order < b.order; });
  for (const Placed& run : placed) {
    FileServices& files = *staged[run.file].files;
    const int64_t inside =
        std::clamp<int64_t>(plan.journal.files[run.file].sizeBefore - run.offset, 0, int64_t(run.bytes->size()));
    JournalRange range{run.file, run.offset, std::vector<uint8_t>(static_cast<std::size_t>(inside)),
                       std::vector<uint8_t>(run.bytes->begin(), run.bytes->begin() + inside)};
    if (inside > 0 && (!files.Seek(run.offset) || !files.Read(range.oldBytes.data(), range.oldBytes.size()))) {
      return FailedStep(files, "");
    }
    plan.journal.ranges.push_back(std::move(range));
    plan.written.push_back(run.bytes);
  }
  plan.staged = std::move(staged);
  plan.journaled = identified && NeedsJournal(plan.journal);
  return true;
}

bool WriteBatch::WriteJournal(FileServices& owner, const std::string& path, const Planned& plan) {
  const std::string named = "its journal " + PrintablePath(path);
  std::unique_ptr<FileServices> journal = owner.Another();
  if (!journal) return Fail(named + " could not be made here");
  if (!journal->Create(path)) return FailedStep(*journal, named + " could not be made");
  const std::vector<uint8_t> bytes = EncodeJournal(plan.journal);
  if (journal->Write(bytes.data(), bytes.size()) && journal->Flush() && journal->Close()) return true;
  FailedStep(*journal, named + " could not be written");
  journal->Close();
  journal->Remove(path);
  return false;
}

bool WriteBatch::Apply(const Planned& plan) {
  for (std::size_t i = 0; i < plan.journal.ranges.size(); ++i) {
    const JournalRange& range = plan.journal.ranges[i];
    FileServices& files = *plan.staged[range.file].files;
    if (!files.Seek(range.offset) || !files.Write(plan.written[i]->data(), plan.written[i]->size())) {
      return FailedStep(files, "");
    }
  }
  for (const Staged& file : plan.staged) {
    if (!file.files->Flush()) return FailedStep(*file.files, "");
  }
  return true;
}

// Every range's old bytes, the last written first; then, only once all of
// them are back, each file cut back to its old size: a file that still
// holds new bytes keeps what they need (a table entry, the block it points
// to) for the journal to undo.
bool WriteBatch::RollBack(const Planned& plan) {
  bool restored = true;
  for (auto range = plan.journal.ranges.rbegin(); range != plan.journal.ranges.rend(); ++range) {
    FileServices& files = *plan.staged[range->file].files;
    restored = files.Seek(range->offset) && files.Write(range->oldBytes.data(), range->oldBytes.size()) && restored;
  }
  for (std::size_t i = 0; i < plan.staged.size(); ++i) {
    FileServices& files = *plan.staged[i].files;
    const JournalFile& told = plan.journal.files[i];
    int64_t size = 0;
    const bool grew = !files.Size(size) || size > told.sizeBefore;
    restored = restored && (!grew || files.Truncate(told.sizeBefore));
    restored = files.Flush() && restored;
  }
  return restored;
}

bool WriteBatch::Commit(FileServices& owner) {
  holding_ = false;
  committed_.reset();
  std::vector<Staged> staged = std::exchange(staged_, {});
  if (staged.empty()) return true;
  auto plan = std::make_unique<Planned>();
  if (!Plan(staged, *plan)) return false;
  const std::optional<FileIdentity> ownerIdentity = owner.Identity();
  if (ownerIdentity) plan->journal.owner = *ownerIdentity;
  if (plan->journaled && ownerIdentity) plan->journalPath = owner.JournalPath();
  const std::string& journal = plan->journalPath;
  if (!journal.empty() && !WriteJournal(owner, journal, *plan)) return false;
  if (Apply(*plan)) {
    std::unique_ptr<FileServices> remover = journal.empty() ? nullptr : owner.Another();
    if (!remover || remover->Remove(journal)) {
      committed_ = std::move(plan);
      return true;
    }
    FailedStep(*remover, "its journal " + PrintablePath(journal) + " could not be removed");
  }
  return PutBack(owner, *plan, journal);
}

// A kill during the put-back is finished by the next run, as one during
// the writes would be: the journal is made again first, where it can be.
bool WriteBatch::PutBackCommitted(FileServices& owner) {
  if (!committed_) return true;
  const std::unique_ptr<Planned> plan = std::move(committed_);
  std::string journal = plan->journalPath;
  if (!journal.empty() && !WriteJournal(owner, journal, *plan)) journal.clear();
  if (RolledBack(owner, *plan, journal)) return true;
  return Fail("the bytes it wrote could not all be put back" + KeptIn(journal), FailureKind::WriteFailed);
}

// After a failed step, in LastError's words, which say where the old bytes
// are kept when the files could not all be put back.
bool WriteBatch::PutBack(FileServices& owner, const Planned& plan, const std::string& journal) {
  const std::string why = lastError_;
  const std::optional<FailureKind> kind = lastKind_;
  return Fail(RolledBack(owner, plan, journal) ? why : why + KeptIn(journal), kind);
}

// The journal then holds the bytes the files hold: one left behind does no harm.
bool WriteBatch::RolledBack(FileServices& owner, const Planned& plan, const std::string& journal) {
  if (!RollBack(plan)) return false;
  if (!journal.empty()) owner.Another()->Remove(journal);
  return true;
}

std::string WriteBatch::KeptIn(const std::string& journal) {
  if (journal.empty()) return "";
  return "; their old bytes are kept in " + PrintablePath(journal) + ", and the next run puts them back";
}

}  // namespace qor
