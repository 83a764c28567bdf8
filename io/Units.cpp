// Units: the run's files and the console.
#include "io/Units.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quon::io {

void Stop(int status, std::string reason) {
  throw RunStop{status, std::move(reason)};
}

// ------------------------------------------------------------------ output --

namespace {
constexpr size_t kFlushSize = 1 << 16;
}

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
  chunk_.clear();
  chunk_pos_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw ReadError("file not found: " + name_ + " (unit " + std::to_string(unit) +
                    "): " + std::strerror(errno));
  }
}

void InUnit::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  mem_.clear();
  mem_pos_ = 0;
  chunk_.clear();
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
      if (chunk_pos_ == chunk_.size()) {
        chunk_.resize(1 << 16);
        size_t got = std::fread(chunk_.data(), 1, chunk_.size(), file_);
        chunk_.resize(got);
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
      const char* begin = chunk_.data() + chunk_pos_;
      const void* nl = std::memchr(begin, '\n', chunk_.size() - chunk_pos_);
      if (nl != nullptr) {
        size_t len = static_cast<size_t>(static_cast<const char*>(nl) - begin);
        record_.append(begin, len);
        chunk_pos_ += len + 1;
        break;
      }
      record_.append(begin, chunk_.size() - chunk_pos_);
      chunk_pos_ = chunk_.size();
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
