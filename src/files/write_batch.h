#pragma once
// A save's writes to a file and to the files it reaches (a disk image and
// its extents), held in memory while the save works them out, then made
// together. Where they are more than one write, or grow a file, a journal
// of the bytes they replace is written and put on the disk first, and
// removed once the last of them is on the disk: a save cut short at any
// point (a kill, a power cut) leaves the journal, and the next run puts the
// old bytes back (RecoverUnfinishedSave), so that the files hold either
// all of the save or none of it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_services.h"

namespace qor {

class WriteBatch {
 public:
  WriteBatch();
  ~WriteBatch();
  // From now until Commit or Discard, Stage holds the writes it is given.
  void Begin();
  bool Holding() const { return holding_; }
  // Holds the write of `count` bytes at `offset` of the file `files` has
  // open; a later write over the same bytes replaces them.
  void Stage(FileServices& files, int64_t offset, const uint8_t* data, std::size_t count);
  // Reads as the file will be once the held writes are made: its own bytes,
  // zeros past its end, the held writes over both. False with the file's
  // words in its LastError.
  bool Read(FileServices& files, int64_t offset, uint8_t* data, std::size_t count) const;
  // Makes the held writes, with a journal where `owner` (the file the save
  // is of, open for writing) keeps one. False, with LastError's words, when
  // a step failed: the files are then put back as they were, unless the
  // words say that their old bytes are kept in the journal for the next run.
  bool Commit(FileServices& owner);
  // After writes that Commit made but that did not read back as written:
  // the files put back as they were before them, through the journal as a
  // failed Commit puts them back. True when there was nothing to put back.
  bool PutBackCommitted(FileServices& owner);
  // Forgets the held writes, writing none.
  void Discard();
  const std::string& LastError() const { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const { return lastKind_; }

 private:
  // Bytes held for one place of a file, and when the first of them came:
  // they are written in the order the save gave them (a format may need its
  // data on the disk before the table entry that points to it).
  struct Run {
    std::vector<uint8_t> bytes;
    uint64_t order = 0;
  };
  struct Staged {
    FileServices* files;
    std::map<int64_t, Run> runs;  // by offset, apart from each other
  };
  struct Planned;

  const Staged* Find(const FileServices& files) const;
  bool Plan(std::vector<Staged>& staged, Planned& plan);
  bool WriteJournal(FileServices& owner, const std::string& path, const Planned& plan);
  bool Apply(const Planned& plan);
  bool RollBack(const Planned& plan);
  bool PutBack(FileServices& owner, const Planned& plan, const std::string& journal);
  bool RolledBack(FileServices& owner, const Planned& plan, const std::string& journal);
  static std::string KeptIn(const std::string& journal);
  bool Fail(std::string why, std::optional<FailureKind> kind = std::nullopt);
  bool FailedStep(const FileServices& files, const std::string& doing);

  bool holding_ = false;
  uint64_t writes_ = 0;
  std::vector<Staged> staged_;
  std::unique_ptr<Planned> committed_;  // the last writes Commit made, until the next Begin
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
};

}  // namespace qor
