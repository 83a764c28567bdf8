// The run's files and the console, as units that read and write records
// through layouts, and the one way a run stops.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/FieldFormat.h"

namespace quon::io {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,           // the run ended as it asked
  kExitInputError = 1,   // a missing or unreadable file, bad input or data
  kExitComputation = 2,  // a computation could not go on
  kExitWriteError = 3,   // an output file could not be written
  kExitInternal = 4,     // a fault of the program itself
};

// Thrown to end the run; main catches it, flushes the files and exits with
// `status`. The stop's messages have been written before it is thrown;
// `reason` says in a few words why a computation could not go on.
struct RunStop {
  int status;
  std::string reason;
};

// Ends the run with the given status (and, for a computation that could
// not go on, its reason).
[[noreturn]] void Stop(int status, std::string reason = {});

// An output unit: the report, the plot file or the console. Records are
// collected in memory and written to the file in large blocks; without a
// file (in tests) they stay in memory.
class OutUnit {
 public:
  OutUnit() = default;
  OutUnit(const OutUnit&) = delete;
  OutUnit& operator=(const OutUnit&) = delete;
  ~OutUnit();

  // Writes the values through the layout. Returns false when a field was
  // filled with asterisks.
  bool Write(const Layout& layout, std::initializer_list<Value> values = {});
  bool Write(const Layout& layout, std::span<const Value> values);

  // Attaches an open file (the unit then owns it unless it is stdout).
  void Attach(FILE* file, std::string name, int unit);
  // Writes what is collected to the file; a failure throws WriteError.
  void Flush();
  // Flushes and closes the file; a failure throws WriteError.
  void Close();

  // Drops every record written from now on, unformatted: the unit of a
  // run whose output nobody reads (a run held in memory). Write returns
  // true.
  void Discard();
  // Keeps, without a file, only the last records written: at least the
  // last `bytes` bytes of them, cut at a line end (a run of which only
  // the last message is read).
  void KeepTail(size_t bytes);

  // Everything written and not yet flushed to a file; with no file
  // attached, everything written (or its tail, see KeepTail).
  const std::string& text() const { return buf_; }
  void Clear() { buf_.clear(); }
  const std::string& name() const { return name_; }

 private:
  void MaybeFlush();
  std::string buf_;
  bool discard_ = false;
  size_t tail_ = 0;  // KeepTail's bytes; 0 keeps everything
  FILE* file_ = nullptr;
  long long committed_ = 0;  // bytes of the file written whole
  std::string name_;
  int unit_ = 0;
};

// The end of a file during a read, a field that does not convert, or a
// file that cannot be opened: the message names the file, the line, the
// columns and the field.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& what) : std::runtime_error(what) {}
};

// An output file that could not be written (a full disk, say).
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(const std::string& what) : std::runtime_error(what) {}
};

// An input unit: the run input, the database or the solid-reactant table.
class InUnit : public RecordSource {
 public:
  InUnit() = default;
  InUnit(const InUnit&) = delete;
  InUnit& operator=(const InUnit&) = delete;
  ~InUnit() override;

  // Opens the file; a file that cannot be opened throws ReadError.
  void Open(const std::string& path, int unit);
  // Closes the file (or drops the text).
  void Close();
  // Reads from text held in memory (tests, read-back checks).
  void OpenText(std::string text, std::string name, int unit);

  // Reads one or more records through the layout into the targets. The
  // end of the file or a field that does not convert throws ReadError.
  void Read(const Layout& layout, std::initializer_list<Target> targets = {});
  void Read(const Layout& layout, std::span<const Target> targets);
  // As Read, but returns false, consuming nothing, when the file is at its
  // end before the read.
  bool ReadOrEnd(const Layout& layout, std::initializer_list<Target> targets);
  bool ReadOrEnd(const Layout& layout, std::span<const Target> targets);

  // Reads the next record whole; false at the end of the file.
  bool NextRecord(std::string_view& record) override;
  // Converts fields of a record already read by NextRecord; a failing field
  // throws ReadError naming this file and that record's line.
  void Parse(std::string_view record, const Layout& layout, std::span<const Target> targets);
  void Parse(std::string_view record, const Layout& layout, std::initializer_list<Target> targets) {
    Parse(record, layout, std::span<const Target>(targets.begin(), targets.size()));
  }

  bool AtEnd();
  int line() const { return line_; }  // number of the last record read
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void Fail(const ReadResult& r, const Layout& layout);
  bool Fill();
  FILE* file_ = nullptr;
  std::string name_;
  int unit_ = 0;
  int line_ = 0;
  std::string mem_;  // the text, for in-memory units
  size_t mem_pos_ = 0;
  std::string record_;  // the current record
  // A block of the file (file units): the characters [chunk_pos_,
  // chunk_len_) of chunk_size_ not yet handed out.
  std::unique_ptr<char[]> chunk_;
  size_t chunk_size_ = 0;
  size_t chunk_len_ = 0;
  size_t chunk_pos_ = 0;
  bool peeked_ = false;  // record_ holds a record not yet handed out
  bool peek_ok_ = false;
};

// The pickup files quonrun.dat and quonrun.sav, each replaced whole by
// every pickup. The new contents are written to a spare file beside the
// target (NAME.new), which then trades names with the target in one step
// (a rename that exchanges the two), so that the target holds at every
// moment its previous or its new contents, however the process ends. The
// spare is then the file the target named before, written over in place by
// the next pickup when it is a regular file with no other name: no file is
// created or deleted per pickup. (A
// rename over a file makes ext4 write the renamed file out at once and free
// the one it replaces, which cost most of a run's time on such a disk.)
// Where the filesystem cannot exchange names, a new spare is renamed over
// the target each time. Once names have been exchanged, the two files of a
// pickup stay open from one pickup to the next, and a pickup writes over
// the file it holds when the spare still names it: it needs no open and no
// close. Until then, and where names are not exchanged (as over the
// network), each file is closed before it is named.
//
// Against a power failure, what was replaced is forced to the disk (both
// files of each pickup and their folder) at most once a second, after a
// pickup: a group commit. At the end the last pickups are sent to the disk
// without waiting for them. The README says what a power failure leaves.
class PickupFiles {
 public:
  PickupFiles() = default;
  PickupFiles(const PickupFiles&) = delete;
  PickupFiles& operator=(const PickupFiles&) = delete;
  ~PickupFiles();

  // Replaces the contents of the file at `path` by `text`. Returns false,
  // with the reason in `error`, when they could not be written; the file
  // then keeps its contents.
  bool Replace(const std::string& path, std::string_view text, std::string& error);
  // Takes the file at `path` (a pickup of an earlier run) out of its place:
  // it becomes the spare, written over by this run's first pickup into the
  // file, or is removed when it cannot be. Returns false, with the reason
  // in `error`, when the file can be neither.
  bool Retire(const std::string& path, std::string& error);
  // Sends what was replaced since the last commit to the disk (without
  // waiting) and removes the spares.
  void Close();

 private:
  // A file of a pickup's pair, open for writing (fd -1 for none).
  struct Open {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  struct File {
    std::string path;          // the pickup file
    std::string spare;         // path + ".new"
    bool exchange = true;      // the filesystem exchanges names
    bool exchanged = false;    // names were exchanged: the pair's files are held open
    bool spare_held = false;   // the spare holds a file this run put there
    bool dirty = false;        // replaced since the last commit
    Open at_target, at_spare;  // the files the two names give, when held open
  };
  static void Forget(Open& file);
  File& Find(const std::string& path);
  int OpenSpare(File& f, bool& fresh, off_t& size, Open& opened, std::string& error);
  void Replaced(File& f);
  void Commit();

  std::vector<File> files_;
  std::chrono::steady_clock::time_point last_commit_;
  bool started_ = false;  // a pickup was written since the unit was closed
};

// The six files of a run and the console. Each run has its own; tests leave
// the units detached and read what was written from OutUnit::text().
struct RunFiles {
  InUnit DB;               // morvaxin.dat, the thermodynamic database
  OutUnit PLOT;            // quonplot.dat, the plot file
  InUnit MINOX;            // quonox.dat, the solid-reactant table
  InUnit RUNIN;            // quonrun.dat, the run input (rewritten with pickups)
  OutUnit REPORT;          // quonout.dat, the report
  OutUnit CONSOLE;         // standard output
  PickupFiles PICKUP;      // quonrun.dat and quonrun.sav, replaced by the pickups
  std::string folder;      // folder of the run's files ("" for the current one)
  bool in_memory = false;  // a run of the library held in memory: no file is written
};

}  // namespace quon::io
