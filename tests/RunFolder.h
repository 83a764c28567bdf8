// Test support: a scratch folder holding an example's run input and the
// data files, where the quon program runs as a separate process.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quon::test {

namespace fs = std::filesystem;

// The files a run writes, compared by the golden tests; console.txt holds
// the standard output.
inline const char* const kOutputs[] = {"quonout.dat", "quonplot.dat", "quonrun.dat", "quonrun.sav",
                                       "console.txt"};

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (p.filename() == "status" && !s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

inline void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The text of a fixed-column file with `field` written over the columns
// starting at 0-based `col` of line `line` (1-based); a shorter line is
// first padded with blanks. Lines end with LF.
inline std::string SetField(const std::string& text, int line, size_t col,
                            const std::string& field) {
  std::istringstream in(text);
  std::string out, l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == line) {
      if (l.size() < col + field.size()) l.resize(col + field.size(), ' ');
      l.replace(col, field.size(), field);
    }
    out += l + "\n";
  }
  return out;
}

// The lines of a text, without their line ends (LF or CR LF).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// How many times `what` stands in `text`.
inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RunFolder {
 public:
  // A fresh folder with the data files and, when `example` is not empty,
  // that example's run input.
  explicit RunFolder(const std::string& example = "") {
    std::string tmpl = (fs::temp_directory_path() / "quon-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    fs::path ex = fs::path(QUON_SOURCE_DIR) / "examples";
    fs::copy_file(ex / "morvaxin.dat", dir_ / "morvaxin.dat");
    fs::copy_file(ex / "quonox.dat", dir_ / "quonox.dat");
    if (!example.empty()) fs::copy_file(ex / example / "quonrun.dat", dir_ / "quonrun.dat");
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const fs::path& path() const { return dir_; }

  // Runs the program in the folder, with the command-line options `args`
  // (none by default); standard output goes to console.txt, standard error
  // to stderr.txt. Returns the exit status (124 when the run had to be
  // ended after two minutes).
  int Run(const std::string& args = "") const {
    std::string cmd = "cd '" + dir_.string() + "' && timeout 120 '" + QUON_BINARY + "'" +
                      (args.empty() ? "" : " " + args) + " > console.txt 2> stderr.txt";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  }

  // Runs the program in the folder with the arguments `args` (words for the
  // shell); standard output goes to console.txt, standard error to
  // stderr.txt.
  int RunWith(const std::string& args) const {
    std::string cmd = "cd '" + dir_.string() + "' && timeout 120 '" + QUON_BINARY + "' " + args +
                      " > console.txt 2> stderr.txt";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  }

 private:
  fs::path dir_;
};

}  // namespace quon::test
