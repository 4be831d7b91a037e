// The few pieces of a Markdown file that the README's checks read: its fenced
// code blocks, a region between two marker lines that a program writes, and
// its headings and links, so that a link cannot point at nothing.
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

// The anchors of the file's headings, as GitHub makes them: the heading's
// text in lower case, without its punctuation (but "-" and "_"), blanks made
// "-" ("## Quick start (Debian 12)" is "quick-start-debian-12"). A heading
// whose anchor another heading took already gets "-1", "-2", ... Headings
// inside code blocks are none.
std::vector<std::string> HeadingAnchors(std::string_view markdown);

// The targets of the file's links and images, "[text](target)", outside code
// blocks and code spans: "#anchor", "FILE", "FILE#anchor" or an address.
std::vector<std::string> LinkTargets(std::string_view markdown);

}  // namespace readme
