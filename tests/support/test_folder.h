// A private folder for one test. Tests run in parallel, so each gets its own
// folder below the test program's own folder (where an INI file named by a
// relative path lands), and its own HOME and XDG_CONFIG_HOME inside it, so no
// test ever touches the real home folder or another test's files. The
// benchmarks use the same folders.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TTestFolder {
 public:
  TTestFolder();   // creates the folder and points HOME and XDG_CONFIG_HOME into it
  ~TTestFolder();  // removes it with everything inside
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  // Absolute path of the folder, without a trailing "/".
  const std::string& Path() const { return path_; }
  // The folder's path relative to the running program's folder, with a
  // trailing "/": what an IniFile setting needs to place a file here.
  const std::string& RelativeToExe() const { return relative_; }
  // Absolute path of `name` inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Points HOME and XDG_CONFIG_HOME into the folder again, for a benchmark
  // that keeps its folder across runs while others made theirs.
  void UseAsHome() const;

 private:
  std::string path_;
  std::string relative_;
};

// Both throw std::runtime_error when the file cannot be read or written.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in `folder` (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
// A copy of the program at `program` in `folder`, for a test that needs the
// files a program keeps beside itself in its own folder; returns its path.
// A hard link keeps the copy cheap; /proc/self/exe of a symbolic link would
// name the original and put those files beside it.
std::string InstallProgram(const std::string& program, const std::string& folder);

}  // namespace testing_support
