// The few pieces of a Markdown file that the README's checks read: its fenced
// code blocks, and a region between two marker lines that a program writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace readme {

struct TFencedBlock {
  std::string language;  // the first word after the opening fence ("cpp"), or empty
  std::string text;      // the lines between the fences, each ended by "\n"
  int line = 0;          // the line of the opening fence, counted from 1
};

// The blocks fenced by lines that start with ``` (a fence of three or more
// backquotes, closed by a fence at least as long). Throws std::runtime_error
// for a block that is never closed, since the rest of the file would then
// silently count as code.
std::vector<TFencedBlock> FencedBlocks(std::string_view markdown);

// Where the text between the line "<!-- begin NAME -->" and the line
// "<!-- end NAME -->" lies: its offset and length (the text starts after the
// begin line and ends before the end line). Empty when the markers are
// missing or out of order; throws std::runtime_error when either occurs twice.
struct TRegion {
  size_t offset = 0;
  size_t length = 0;
};
std::optional<TRegion> FindRegion(std::string_view markdown, std::string_view name);

}  // namespace readme
