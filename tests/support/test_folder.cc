/*
 * Gives each test a directory of its own on disk and the file helpers to fill and inspect it.
 * Constructing a folder also redirects the process-wide HOME and XDG_CONFIG_HOME, so the folder
 * made last wins until UseAsHome is called on another.
 */
#include "tests/support/test_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <keepwise/platform/core/system.h>

namespace testing_support {

TTestFolder::TTestFolder() {
  std::string exeDir = keepwise::platform::ExtractFilePath(keepwise::platform::ExeFileName());
  std::string base = exeDir + "test-tmp";
  // The result is ignored because the base may already exist; if it is unusable, mkdtemp fails and
  // throws.
  mkdir(base.c_str(), 0755);
  std::string pattern = base + "/t-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a test folder in " + base);
  path_ = pattern;
  // mkdtemp has replaced the X's in place; with exeDir "/b/", "/b/test-tmp/t-a1B2c3" becomes
  // "test-tmp/t-a1B2c3/".
  relative_ = path_.substr(exeDir.size()) + "/";
  mkdir((path_ + "/config").c_str(), 0700);
  UseAsHome();
}

void TTestFolder::UseAsHome() const {
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
}

TTestFolder::~TTestFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  // An empty file sets failbit on out, yet str() still returns "".
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so the check below also sees late write errors.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string InstallProgram(const std::string& program, const std::string& folder) {
  std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
  // Linking fails across file systems, hence the real copy.
  if (link(program.c_str(), copy.c_str()) != 0) {
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  }
  return copy;
}

}  // namespace testing_support
