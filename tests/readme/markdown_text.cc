#include "tests/readme/markdown_text.h"

#include <stdexcept>

namespace readme {

namespace {

// The number of backquotes a fence line starts with (0 when it is no fence).
size_t FenceLength(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == '`') ++n;
  return n >= 3 ? n : 0;
}

std::string FirstWord(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_first_of(" \t{", start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

// Calls `visit(line, offset)` for each line of `text`, without its "\n".
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start), start);
    start = end + 1;
  }
}

// The offset of the line that is exactly `marker`, or npos; throws when the
// line occurs twice.
size_t FindMarkerLine(std::string_view markdown, const std::string& marker) {
  size_t found = std::string_view::npos;
  ForEachLine(markdown, [&](std::string_view line, size_t offset) {
    if (line != marker) return;
    if (found != std::string_view::npos) throw std::runtime_error("the line " + marker + " occurs twice");
    found = offset;
  });
  return found;
}

}  // namespace

std::vector<TFencedBlock> FencedBlocks(std::string_view markdown) {
  std::vector<TFencedBlock> blocks;
  size_t open = 0;  // the length of the open fence, 0 outside a block
  int number = 0;
  ForEachLine(markdown, [&](std::string_view line, size_t) {
    ++number;
    size_t fence = FenceLength(line);
    if (open == 0) {
      if (fence == 0) return;
      open = fence;
      blocks.push_back({FirstWord(line.substr(fence)), "", number});
    } else if (fence >= open && line.find_first_not_of(" \t", fence) == std::string_view::npos) {
      open = 0;
    } else {
      blocks.back().text.append(line).push_back('\n');
    }
  });
  if (open != 0) {
    throw std::runtime_error("the code block opened in line " + std::to_string(blocks.back().line) +
                             " is never closed");
  }
  return blocks;
}

std::optional<TRegion> FindRegion(std::string_view markdown, std::string_view name) {
  const std::string begin = "<!-- begin " + std::string(name) + " -->";
  const std::string end = "<!-- end " + std::string(name) + " -->";
  size_t beginAt = FindMarkerLine(markdown, begin);
  size_t endAt = FindMarkerLine(markdown, end);
  if (beginAt == std::string_view::npos || endAt == std::string_view::npos || endAt < beginAt) return std::nullopt;
  size_t start = beginAt + begin.size() + 1;
  return TRegion{start, endAt - start};
}

}  // namespace readme
