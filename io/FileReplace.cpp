/*
 * Builds the new contents in a temporary file beside the target and renames it into place as the
 * last step. Failures after the file is created leave through one lambda, which records the errno
 * text and unlinks the temporary.
 */
#include "io/FileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quon::io {

bool ReplaceFileWhole(const std::string& path, const std::string& text, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // The folder keeps its slash: "run/a.dat" gives "run/", a bare name gives "". The temporary must
  // share the target's file system, because rename cannot cross one.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string tmpl = folder + ".quon-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const std::string tmp(name.data());
  auto fail = [&](int err) {
    error = std::strerror(err);
    ::unlink(tmp.c_str());
    return false;
  };
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    done += static_cast<size_t>(put);
  }
  if (::close(fd) != 0) return fail(errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

}  // namespace quon::io
