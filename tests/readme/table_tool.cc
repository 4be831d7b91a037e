// Prints the README's table of what the controls publish, or writes it into
// a README between the lines "<!-- begin published-properties -->" and
// "<!-- end published-properties -->":
//   published_table                  prints the table
//   published_table --update FILE    puts the table into FILE
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tests/readme/markdown_text.h"
#include "tests/readme/published_table.h"
#include "tests/support/test_folder.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

void Update(const std::string& path, const std::string& table) {
  std::string markdown = ReadWholeFile(path);
  auto region = readme::FindRegion(markdown, "published-properties");
  if (!region) {
    throw std::runtime_error(path + " has no lines <!-- begin published-properties --> and "
                             "<!-- end published-properties --> around its table");
  }
  markdown.replace(region->offset, region->length, table);
  WriteWholeFile(path, markdown);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = readme::PublishedTable(readme::TableClasses());
  try {
    if (argc == 1) {
      std::fputs(table.c_str(), stdout);
    } else if (argc == 3 && std::string(argv[1]) == "--update") {
      Update(argv[2], table);
    } else {
      std::cerr << "usage: published_table [--update FILE]\n";
      return 2;
    }
  } catch (const std::exception& failure) {
    std::cerr << "published_table: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
