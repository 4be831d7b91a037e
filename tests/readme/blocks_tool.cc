// Writes the C++ code blocks of a Markdown file into a folder, each under
// the file name its first line gives ("// main_form.h" or
// "// main_form.h: what it is"), so that they can be built as they are shown,
// and a CMake block whose first line is "# CMakeLists.txt" beside them:
//   readme_blocks README FOLDER [EXAMPLES]
// A C++ block whose name is also a file in EXAMPLES must be that file, byte
// for byte. Fails, naming the block's line, for a C++ block without a file name,
// for two blocks of one name, and for a file without any C++ block.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/readme/markdown_text.h"
#include "tests/support/test_folder.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

namespace fs = std::filesystem;

bool IsCpp(const std::string& language) { return language == "cpp" || language == "c++"; }

// A plain file name: letters, digits, "_", "-" and ".", never a path.
bool IsFileName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string FirstLine(const readme::TFencedBlock& block) { return block.text.substr(0, block.text.find('\n')); }

// The file name the block's first line gives: always for a C++ block, which
// must be built; only "CMakeLists.txt" for a CMake block, since the others
// are pieces of a project. Empty for a block that is not written.
std::string FileNameOf(const readme::TFencedBlock& block) {
  if (block.language == "cmake") return FirstLine(block) == "# CMakeLists.txt" ? "CMakeLists.txt" : "";
  if (!IsCpp(block.language)) return "";
  const std::string first = FirstLine(block), comment = "// ";
  // "// main_form.h" or "// main_form.h: what it is".
  const std::string name =
      first.starts_with(comment) ? first.substr(comment.size(), first.find(':') - comment.size()) : "";
  if (!IsFileName(name) || !(name.ends_with(".h") || name.ends_with(".cc"))) {
    throw std::runtime_error("the C++ block in line " + std::to_string(block.line) +
                             " does not start with a line \"// <file>.h\" or \"// <file>.cc\" that names it");
  }
  return name;
}

void Extract(const fs::path& markdownPath, const fs::path& folder, const fs::path& examples) {
  std::set<std::string> names;
  bool cpp = false;
  fs::create_directories(folder);
  for (const readme::TFencedBlock& block : readme::FencedBlocks(ReadWholeFile(markdownPath))) {
    const std::string name = FileNameOf(block);
    if (name.empty()) continue;
    cpp = cpp || IsCpp(block.language);
    if (!names.insert(name).second) {
      throw std::runtime_error("the block in line " + std::to_string(block.line) + " is a second " + name);
    }
    // The examples' CMakeLists.txt builds them within the project, so only
    // the C++ files are the README's own.
    if (IsCpp(block.language) && !examples.empty() && fs::exists(examples / name) &&
        ReadWholeFile(examples / name) != block.text) {
      throw std::runtime_error("the block in line " + std::to_string(block.line) + " is not " +
                               (examples / name).string() + " as it stands");
    }
    WriteWholeFile(folder / name, block.text);
    std::cout << name << " (line " << block.line << ")\n";
  }
  if (!cpp) throw std::runtime_error(markdownPath.string() + " has no C++ code block");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: readme_blocks README FOLDER [EXAMPLES]\n";
    return 2;
  }
  try {
    Extract(argv[1], argv[2], argc == 4 ? fs::path(argv[3]) : fs::path());
  } catch (const std::exception& failure) {
    std::cerr << "readme_blocks: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
