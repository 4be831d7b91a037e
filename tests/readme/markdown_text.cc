#include "tests/readme/markdown_text.h"

#include <cctype>
#include <map>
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

enum class TLineKind { kProse, kFenceOpen, kCode, kFenceClose };

// Calls `visit(line, number, kind)` for each line, numbered from 1, saying
// whether it lies outside the fenced code blocks, opens one, lies in one or
// closes one (a fence at least as long as the opening one, alone on its
// line). Returns whether a block is still open at the end.
template <class Visit>
bool ForEachLineByKind(std::string_view markdown, Visit visit) {
  size_t open = 0;  // the length of the open fence, 0 outside a block
  int number = 0;
  ForEachLine(markdown, [&](std::string_view line, size_t) {
    ++number;
    size_t fence = FenceLength(line);
    if (open == 0) {
      if (fence > 0) open = fence;
      visit(line, number, fence > 0 ? TLineKind::kFenceOpen : TLineKind::kProse);
    } else if (fence >= open && line.find_first_not_of(" \t", fence) == std::string_view::npos) {
      open = 0;
      visit(line, number, TLineKind::kFenceClose);
    } else {
      visit(line, number, TLineKind::kCode);
    }
  });
  return open != 0;
}

// Calls `visit(line)` for each line outside the fenced code blocks.
template <class Visit>
void ForEachProseLine(std::string_view markdown, Visit visit) {
  ForEachLineByKind(markdown, [&](std::string_view line, int, TLineKind kind) {
    if (kind == TLineKind::kProse) visit(line);
  });
}

// The heading's text without its "#"s, or empty for a line that is no heading.
std::string_view HeadingText(std::string_view line) {
  size_t level = line.find_first_not_of('#');
  if (level == 0 || level == std::string_view::npos || level > 6 || line[level] != ' ') return {};
  std::string_view text = line.substr(level + 1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string Slug(std::string_view heading) {
  std::string slug;
  for (char c : heading) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ') slug += '-';
    else if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) slug += static_cast<char>(std::tolower(u));
  }
  return slug;
}

}  // namespace

std::vector<TFencedBlock> FencedBlocks(std::string_view markdown) {
  std::vector<TFencedBlock> blocks;
  bool unclosed = ForEachLineByKind(markdown, [&](std::string_view line, int number, TLineKind kind) {
    if (kind == TLineKind::kFenceOpen) blocks.push_back({FirstWord(line.substr(FenceLength(line))), "", number});
    if (kind == TLineKind::kCode) blocks.back().text.append(line).push_back('\n');
  });
  if (unclosed) {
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

std::vector<std::string> HeadingAnchors(std::string_view markdown) {
  std::vector<std::string> anchors;
  std::map<std::string, int> taken;
  ForEachProseLine(markdown, [&](std::string_view line) {
    std::string_view text = HeadingText(line);
    if (text.empty()) return;
    std::string slug = Slug(text);
    int& uses = taken[slug];
    anchors.push_back(uses == 0 ? slug : slug + "-" + std::to_string(uses));
    ++uses;
  });
  return anchors;
}

std::vector<std::string> LinkTargets(std::string_view markdown) {
  std::vector<std::string> targets;
  ForEachProseLine(markdown, [&](std::string_view line) {
    bool inCode = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '`') inCode = !inCode;
      if (inCode || line.compare(i, 2, "](") != 0) continue;
      size_t end = line.find(')', i + 2);
      if (end == std::string_view::npos) continue;
      targets.emplace_back(line.substr(i + 2, end - i - 2));
      i = end;
    }
  });
  return targets;
}

}  // namespace readme
