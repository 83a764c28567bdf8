// Units: the run's files and the console.
#include "io/Units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quon::io {

void Stop(int status, std::string reason) {
  throw RunStop{status, std::move(reason)};
}

// ------------------------------------------------------------------ output --

namespace {
constexpr size_t kFlushSize = 1 << 16;
constexpr size_t kChunkSize = 1 << 16;  // the largest block an input file is read in
}  // namespace

OutUnit::~OutUnit() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
}

bool OutUnit::Write(const Layout& layout, std::initializer_list<Value> values) {
  return Write(layout, std::span<const Value>(values.begin(), values.size()));
}

bool OutUnit::Write(const Layout& layout, std::span<const Value> values) {
  if (discard_) return true;
  bool ok = Format(layout, values, buf_);
  MaybeFlush();
  return ok;
}

void OutUnit::Discard() {
  discard_ = true;
  buf_.clear();
}

void OutUnit::KeepTail(size_t bytes) {
  discard_ = false;
  tail_ = bytes;
}

void OutUnit::Attach(FILE* file, std::string name, int unit) {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  buf_.clear();
  discard_ = false;
  tail_ = 0;
  committed_ = 0;
  // The unit collects whole blocks itself; the file gets no buffer of its
  // own, so a failed write leaves nothing pending behind it.
  if (file != nullptr && file != stdout) std::setvbuf(file, nullptr, _IONBF, 0);
  file_ = file;
  name_ = std::move(name);
  unit_ = unit;
  // The block is collected in one piece of memory of its final size, not
  // grown (and copied) as it fills.
  if (file_ != nullptr) buf_.reserve(kFlushSize + kFlushSize / 4);
}

void OutUnit::MaybeFlush() {
  if (file_ != nullptr && buf_.size() >= kFlushSize) Flush();
  if (file_ == nullptr && tail_ != 0 && buf_.size() >= 2 * tail_) {
    // The last `tail_` bytes, from the start of a line.
    size_t cut = buf_.size() - tail_;
    const size_t nl = buf_.rfind('\n', cut);
    cut = nl == std::string::npos ? 0 : nl + 1;
    buf_.erase(0, cut);
  }
}

void OutUnit::Flush() {
  if (file_ == nullptr) return;
  size_t put = buf_.empty() ? 0 : std::fwrite(buf_.data(), 1, buf_.size(), file_);
  bool failed = put != buf_.size();
  buf_.clear();
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed = true;
  if (!failed) committed_ += static_cast<long long>(put);
  if (failed) {
    int err = errno;
    FILE* f = file_;
    file_ = nullptr;  // no further attempt on a failed unit
    if (f != stdout) {
      // The file is cut back to its last whole block, so that it ends
      // with a complete record.
      if (::ftruncate(fileno(f), static_cast<off_t>(committed_)) != 0) {
        // nothing more can be done for a file that cannot be written
      }
      std::fclose(f);
    }
    throw WriteError("write failure on " + name_ + " (unit " + std::to_string(unit_) +
                     "): " + std::strerror(err));
  }
}

void OutUnit::Close() {
  if (file_ == nullptr) return;
  Flush();
  FILE* f = file_;
  file_ = nullptr;
  if (f != stdout && std::fclose(f) != 0) {
    int err = errno;
    throw WriteError("write failure on " + name_ + " (unit " + std::to_string(unit_) +
                     "): " + std::strerror(err));
  }
}

// ----------------------------------------------------------------- pickups --

namespace {

// The least time between two commits of the pickups.
constexpr auto kCommitInterval = std::chrono::seconds(1);

bool WriteAll(int fd, std::string_view text, std::string& error) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Starts writing a file's data to the disk, without waiting for it.
void StartWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

// Forces a file's data (a folder's entries) to the disk. A failure is let
// pass: the pickup itself was written, only its durability is in doubt.
void Sync(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  if (folder) {
    ::fsync(fd);
  } else {
    ::fdatasync(fd);
  }
  ::close(fd);
}

}  // namespace

PickupFiles::~PickupFiles() {
  Close();
}

PickupFiles::File& PickupFiles::Find(const std::string& path) {
  for (File& f : files_)
    if (f.path == path) return f;
  File f;
  f.path = path;
  f.spare = path + ".new";
  files_.push_back(std::move(f));
  return files_.back();
}

namespace {

// A regular file with no other name than the spare's: a file of this run
// or of an earlier one, or the run input that an exchange put there, which
// may be written over in place; its status in `st`.
bool Reusable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

void PickupFiles::Forget(Open& file) {
  if (file.fd >= 0) ::close(file.fd);
  file = Open{};
}

// Opens the spare for writing: the file held open when the spare still
// names it (taken out of f.at_spare), else the file it names when that may
// be reused (its present length in `size`), else a new file in its place
// (`fresh`, `size` 0). The file opened is described in `opened`. Returns
// -1, with the reason in `error`, when it cannot.
int PickupFiles::OpenSpare(File& f, bool& fresh, off_t& size, Open& opened, std::string& error) {
  fresh = false;
  size = 0;
  struct stat st;
  if (f.at_spare.fd >= 0) {
    if (::lstat(f.spare.c_str(), &st) == 0 && Reusable(st) && st.st_dev == f.at_spare.dev &&
        st.st_ino == f.at_spare.ino) {
      size = st.st_size;
      opened = f.at_spare;
      f.at_spare = Open{};
      return opened.fd;
    }
    Forget(f.at_spare);  // something else took the name
  }
  if (f.exchange) {
    const int fd = ::open(f.spare.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      if (::fstat(fd, &st) == 0 && Reusable(st)) {
        size = st.st_size;
        opened = {fd, st.st_dev, st.st_ino};
        return fd;
      }
      ::close(fd);
    }
  }
  fresh = true;
  if (::unlink(f.spare.c_str()) != 0 && errno != ENOENT) {
    error = std::strerror(errno);
    return -1;
  }
  f.spare_held = false;
  const int fd =
      ::open(f.spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  opened = {fd, 0, 0};
  if (::fstat(fd, &st) == 0) opened = {fd, st.st_dev, st.st_ino};
  return fd;
}

bool PickupFiles::Retire(const std::string& path, std::string& error) {
  File& f = Find(path);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      std::rename(path.c_str(), f.spare.c_str()) == 0) {
    f.spare_held = true;
    return true;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool PickupFiles::Replace(const std::string& path, std::string_view text, std::string& error) {
  File& f = Find(path);
  bool fresh = false;
  off_t size = 0;  // of the file the spare holds
  Open written;
  const int fd = OpenSpare(f, fresh, size, written, error);
  if (fd < 0) return false;
  const bool longer = size > static_cast<off_t>(text.size());
  bool ok = WriteAll(fd, text, error);
  if (ok && longer && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  // A new file is being written out before a name is given to it, so that
  // the disk never names a file whose contents it does not hold yet (ext4
  // gives a file its blocks only when it writes it out).
  if (ok && fresh) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // Until names have been exchanged the file is closed before it is named
  // (over the network, closing it is what sends it to the server).
  if (!f.exchanged) {
    written.fd = -1;
    if (::close(fd) != 0 && ok) {
      error = std::strerror(errno);
      ok = false;
    }
  }
  if (ok && f.exchange) {
    if (::renameat2(AT_FDCWD, f.spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      f.spare_held = true;
      f.exchanged = true;
      // The file written is the target's now, and the one the target named
      // the spare's.
      f.at_spare = f.at_target;
      f.at_target = written;
      Replaced(f);
      return true;
    }
    // No target yet: a plain rename. A filesystem that cannot exchange
    // names gets a new spare renamed over the target from now on.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      f.exchange = false;
    } else if (errno != ENOENT) {
      error = std::strerror(errno);
      ok = false;
    }
  }
  Forget(written);
  if (ok && std::rename(f.spare.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  // The target names another file now.
  Forget(f.at_target);
  if (!ok) {
    ::unlink(f.spare.c_str());
    f.spare_held = false;
    return false;
  }
  f.spare_held = false;
  Replaced(f);
  return true;
}

void PickupFiles::Replaced(File& f) {
  f.dirty = true;
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    last_commit_ = now;
  } else if (now - last_commit_ >= kCommitInterval) {
    Commit();
  }
}

void PickupFiles::Commit() {
  std::vector<std::string> folders;
  for (File& f : files_) {
    if (!f.dirty) continue;
    Sync(f.path, false);
    if (f.spare_held) Sync(f.spare, false);
    const std::string folder = FolderOf(f.path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
    f.dirty = false;
  }
  for (const std::string& folder : folders) Sync(folder, true);
  last_commit_ = std::chrono::steady_clock::now();
}

void PickupFiles::Close() {
  // The last pickups are sent to the disk, not waited for: a short run
  // does not pay for a commit at its end.
  for (const File& f : files_) {
    if (!f.dirty) continue;
    if (f.at_target.fd >= 0) {
      ::sync_file_range(f.at_target.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else {
      StartWriting(f.path);
    }
  }
  for (File& f : files_) {
    Forget(f.at_target);
    Forget(f.at_spare);
    if (f.spare_held) ::unlink(f.spare.c_str());
  }
  files_.clear();
  started_ = false;
}

// ------------------------------------------------------------------- input --

InUnit::~InUnit() {
  if (file_ != nullptr) std::fclose(file_);
}

void InUnit::Open(const std::string& path, int unit) {
  if (file_ != nullptr) std::fclose(file_);
  name_ = path;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) name_ = path.substr(slash + 1);
  unit_ = unit;
  line_ = 0;
  mem_.clear();
  mem_pos_ = 0;
  peeked_ = false;
  chunk_len_ = 0;
  chunk_pos_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw ReadError("file not found: " + name_ + " (unit " + std::to_string(unit) +
                    "): " + std::strerror(errno));
  }
  // The file goes through a block of at most kChunkSize, of its own size
  // when it is smaller (one more character, so that its end shows in the
  // first read), so that a small file does not touch the pages of a large
  // block. The block is not cleared: only what a read put there is used.
  size_t size = kChunkSize;
  struct stat st;
  if (::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) < kChunkSize) {
    size = static_cast<size_t>(st.st_size) + 1;
  }
  if (chunk_size_ < size) {
    chunk_.reset(new char[size]);
    chunk_size_ = size;
  }
}

void InUnit::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  mem_.clear();
  mem_pos_ = 0;
  chunk_len_ = 0;
  chunk_pos_ = 0;
  peeked_ = false;
  line_ = 0;
}

void InUnit::OpenText(std::string text, std::string name, int unit) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  mem_ = std::move(text);
  mem_pos_ = 0;
  name_ = std::move(name);
  unit_ = unit;
  line_ = 0;
  peeked_ = false;
}

// Reads the next record into record_; false at the end of the file.
bool InUnit::Fill() {
  record_.clear();
  if (file_ != nullptr) {
    // The file is read in large blocks; a record may span several.
    bool any = false;
    while (true) {
      if (chunk_pos_ == chunk_len_) {
        const size_t got = std::fread(chunk_.get(), 1, chunk_size_, file_);
        chunk_len_ = got;
        chunk_pos_ = 0;
        if (got == 0) {
          if (std::ferror(file_)) {
            throw ReadError("read failure on " + name_ + " (unit " + std::to_string(unit_) +
                            "), after line " + std::to_string(line_));
          }
          break;
        }
      }
      any = true;
      const char* begin = chunk_.get() + chunk_pos_;
      const void* nl = std::memchr(begin, '\n', chunk_len_ - chunk_pos_);
      if (nl != nullptr) {
        size_t len = static_cast<size_t>(static_cast<const char*>(nl) - begin);
        record_.append(begin, len);
        chunk_pos_ += len + 1;
        break;
      }
      record_.append(begin, chunk_len_ - chunk_pos_);
      chunk_pos_ = chunk_len_;
    }
    if (!any) return false;
  } else {
    if (mem_pos_ >= mem_.size()) return false;
    size_t nl = mem_.find('\n', mem_pos_);
    if (nl == std::string::npos) {
      record_.assign(mem_, mem_pos_, std::string::npos);
      mem_pos_ = mem_.size();
    } else {
      record_.assign(mem_, mem_pos_, nl - mem_pos_);
      mem_pos_ = nl + 1;
    }
  }
  if (!record_.empty() && record_.back() == '\r') record_.pop_back();
  return true;
}

bool InUnit::AtEnd() {
  if (!peeked_) {
    peek_ok_ = Fill();
    peeked_ = true;
  }
  return !peek_ok_;
}

bool InUnit::NextRecord(std::string_view& record) {
  if (!peeked_) peek_ok_ = Fill();
  peeked_ = false;
  if (!peek_ok_) return false;
  ++line_;
  record = record_;
  return true;
}

void InUnit::Fail(const ReadResult& r, const Layout& layout) {
  std::string where = name_ + " (unit " + std::to_string(unit_) + ")";
  if (r.status == ReadResult::Status::EndOfFile) {
    throw ReadError("end of file during a read: " + where + ", after line " +
                    std::to_string(line_) + ", reading layout " + std::string(layout.notation()));
  }
  throw ReadError("input conversion error: " + where + ", line " + std::to_string(line_) +
                  ", columns " + std::to_string(r.error.first_column) + "-" +
                  std::to_string(r.error.last_column) + ", field " + r.error.code + ": \"" +
                  r.error.text + "\"");
}

void InUnit::Read(const Layout& layout, std::initializer_list<Target> targets) {
  Read(layout, std::span<const Target>(targets.begin(), targets.size()));
}

void InUnit::Read(const Layout& layout, std::span<const Target> targets) {
  ReadResult r = Scan(layout, targets, *this);
  if (r.status != ReadResult::Status::Ok) Fail(r, layout);
}

bool InUnit::ReadOrEnd(const Layout& layout, std::initializer_list<Target> targets) {
  return ReadOrEnd(layout, std::span<const Target>(targets.begin(), targets.size()));
}

bool InUnit::ReadOrEnd(const Layout& layout, std::span<const Target> targets) {
  if (AtEnd()) return false;
  Read(layout, targets);
  return true;
}

void InUnit::Parse(std::string_view record, const Layout& layout, std::span<const Target> targets) {
  OneRecord one(record);
  ReadResult r = Scan(layout, targets, one);
  if (r.status == ReadResult::Status::BadField) Fail(r, layout);
  if (r.status == ReadResult::Status::EndOfFile) {
    throw std::invalid_argument("layout " + std::string(layout.notation()) +
                                " spans records; Parse takes one record");
  }
}

}  // namespace quon::io
