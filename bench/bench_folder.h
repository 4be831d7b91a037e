// A private folder for one benchmark, below the benchmark program's own
// folder so that an IniFile setting relative to the executable can name a
// file inside it. While a benchmark uses it, HOME and XDG_CONFIG_HOME point
// into it, so the registry's hive lands there too and the real home folder is
// never touched.
#pragma once

#include <string>

namespace bench_support {

class TBenchFolder {
 public:
  // Creates the folder and points HOME and XDG_CONFIG_HOME into it. Throws
  // std::runtime_error when it cannot be created.
  TBenchFolder();
  // Removes the folder with everything inside and gives HOME and
  // XDG_CONFIG_HOME the values they had before this folder was made.
  ~TBenchFolder();

  // Points HOME and XDG_CONFIG_HOME into the folder again, for a benchmark
  // that keeps its folder across runs while others made theirs.
  void UseAsHome() const;
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  // Absolute path, without a trailing "/".
  const std::string& Path() const { return path_; }
  // The path relative to the running program's folder, with a trailing "/".
  const std::string& RelativeToExe() const { return relative_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string relative_;
  std::string oldHome_;
  std::string oldConfigHome_;
  bool hadHome_ = false;
  bool hadConfigHome_ = false;
};

// Writes `bytes` as the whole content of `path`. Throws std::runtime_error.
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace bench_support
