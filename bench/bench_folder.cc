/*
 * Creates a work folder beneath the executable's folder and redirects two environment variables
 * into it until destruction. The environment belongs to the whole process, so folders with
 * overlapping lifetimes must be destroyed in reverse order of creation to bring back the original
 * values. WriteWholeFile stands apart and touches no environment.
 */
#include "bench_folder.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench_support {

namespace {

std::filesystem::path ExeFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// Remembers an environment variable so that it can be restored.
bool Remember(const char* name, std::string& value) {
  // Copied at once, because a later setenv may invalidate getenv's pointer.
  const char* current = std::getenv(name);
  if (current) value = current;
  return current != nullptr;
}

// `had` separates unset from empty: an unset variable is removed again, not left as "".
void Restore(const char* name, bool had, const std::string& value) {
  if (had) setenv(name, value.c_str(), 1);
  else unsetenv(name);
}

}  // namespace

TBenchFolder::TBenchFolder() {
  static std::atomic<int> counter{0};
  // The process id keeps two benchmark programs running side by side apart.
  relative_ = "bench-work/" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "/";
  std::filesystem::path path = ExeFolder() / relative_;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw std::runtime_error("cannot create " + path.string() + ": " + error.message());
  // Normalizing keeps the trailing "/", which File() would otherwise double.
  path_ = path.lexically_normal().string();
  if (!path_.empty() && path_.back() == '/') path_.pop_back();

  // Must precede UseAsHome, which overwrites both variables.
  hadHome_ = Remember("HOME", oldHome_);
  hadConfigHome_ = Remember("XDG_CONFIG_HOME", oldConfigHome_);
  UseAsHome();
}

void TBenchFolder::UseAsHome() const {
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
}

TBenchFolder::~TBenchFolder() {
  Restore("HOME", hadHome_, oldHome_);
  Restore("XDG_CONFIG_HOME", hadConfigHome_, oldConfigHome_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  // Leaves the shared parent only when no other benchmark still uses it.
  std::filesystem::remove(ExeFolder() / "bench-work", ignored);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches late write errors.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace bench_support
