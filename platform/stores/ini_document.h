// An INI text held in memory: sections "[name]" followed by key=value lines.
// Pure: bytes in, bytes out, no I/O.
//
// Reading follows Windows' private-profile rules, so files written there read
// the same here:
// - Lines end at CR, LF or CR LF; any run of them is just more (empty) lines.
// - A line whose first non-blank character is ";" is a comment. A line whose
//   first non-blank character is "[" and that holds a "]" is a section header;
//   the name runs to the last "]", blanks inside the brackets trimmed. Any
//   other line with an "=" is a key line: the key is the text before the first
//   "=", the value the text after it, both with blanks trimmed. Every other
//   line means nothing and is kept as it is. (Blanks: space, tab, VT, FF.)
// - Section and key names match without regard to ASCII letter case. When a
//   section or a key occurs twice, the first one counts, for reading and for
//   listing alike: a listing names each key once, where it first occurs.
// - A UTF-8 byte-order mark at the start is skipped (and written back).
//
// The value form. A value that a plain line can carry is written as it is.
// Any other value is written in the escaped form: a double quote, the marker
// "\:", the value with these escapes, a double quote:
//     \\  backslash        \"  double quote
//     \r  CR   \n  LF   \t  tab
//     \xHH  any other byte below 0x20 and 0x7F (two hex digits, e.g. \x00)
// A value needs the escaped form when it holds a byte below 0x20 or 0x7F,
// starts or ends with a blank, or is at least two characters long and starts
// and ends with the same quote character (" or '). On reading, a value of at
// least two characters whose first and last characters are the same quote is
// handled so:
// - double quotes whose inside starts with "\:" and goes on as a valid
//   escaped text: the escapes are undone (the escaped form);
// - otherwise one pair of quotes is removed and nothing else is changed, as
//   Windows does with every quoted value: "C:\temp\new" reads as C:\temp\new.
// No path, printf text or regular expression starts with "\:" (":" is in no
// Windows file name, and neither C nor a regular expression escapes it), so
// values that people or Windows programs quote read as Windows reads them,
// every text this library writes reads back exactly, and no value can add a
// line to the file.
//
// Changing the document keeps the original bytes of every line it does not
// change: other sections, comments, blank lines, line ends and unknown lines
// come back byte for byte from Serialize(). New lines get the document's line
// end: the first one the text used, CR LF for a text without one.
//
// Memory and time follow the text, whatever it holds: the document keeps the
// bytes it was given, and only the sections actually looked up or changed
// ("in use") become records, one for each of their keys, with a hash map from
// the keys' names. Everything else stays as the bytes read. Finding a section
// not yet in use reads the text once, so each lookup, change and Serialize()
// is linear in the text's size at most.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

class TIniDocument {
 public:
  // An empty document (no bytes, CR LF line ends, no byte-order mark).
  TIniDocument();
  // Takes `bytes` as the text; never fails, whatever they hold.
  explicit TIniDocument(std::string_view bytes);
  // The same, taking over `bytes` instead of copying them (a large file's
  // text is the biggest block of memory a document holds).
  static TIniDocument Adopt(std::string bytes);
  ~TIniDocument();
  TIniDocument(TIniDocument&&) noexcept;
  TIniDocument& operator=(TIniDocument&&) noexcept;

  // The lookups below put the section they name in use (see above), which is
  // why they are not const.

  // Calls `visit` with the name of each section, in file order (those
  // Write() appended last), each name once, spelled as first written.
  void VisitSections(const std::function<void(std::string_view)>& visit);
  // The key names of the first section called `section`, in file order,
  // spelled as in the file, each once; empty when there is no such section.
  std::vector<std::string> ListKeys(std::string_view section);
  // How many names ListKeys would give.
  size_t KeyCount(std::string_view section);
  // Calls `visit` with each of those names, in the same order, without
  // building the list (the names are valid during the call only).
  void VisitKeys(std::string_view section, const std::function<void(std::string_view)>& visit);
  // The same, with each key's value as written (for DecodeValue): the line
  // that Read() takes it from.
  void VisitEntries(std::string_view section, const std::function<void(std::string_view key, std::string_view raw)>& visit);
  // The name ListKeys gives at `index` (valid until the next change); ""
  // when there is no such section or index.
  std::string_view KeyAt(std::string_view section, size_t index);
  // The decoded value of the first key `key` in the first section `section`;
  // std::nullopt when either is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key);
  // The same value, or `fallback` when either is missing.
  std::string ReadOr(std::string_view section, std::string_view key, std::string_view fallback);

  // Removes every section called `section` with all its lines (key lines,
  // comments and blank lines up to the next section header), so that no
  // older copy of it can show through afterwards. True when one was there.
  bool EraseSection(std::string_view section);
  // Removes `key` from the first section called `section`: its line and any
  // later line of the same name there, which would show through otherwise.
  // Returns the place ListKeys gave it (the keys after it move up by one),
  // or std::nullopt when there was no such key. The other lines keep their
  // bytes; the text is read anew, so this costs time linear in it.
  std::optional<size_t> DeleteKey(std::string_view section, std::string_view key);
  // Sets `key` = `value` in the first section called `section`. An existing
  // key line keeps its key's spelling and line end and gets the new value; a
  // new key line goes right after the section's last key line (before the
  // blank lines and comments that end the section), or right after the
  // header when it has no key yet; a missing section is appended at the end.
  // Returns the key's place among the names ListKeys gives. Throws
  // EIniFileException naming the section or key when no line can hold that
  // name (see SectionNameProblem / KeyNameProblem).
  size_t Write(std::string_view section, std::string_view key, std::string_view value);

  // The whole text, with every unchanged line as it was read.
  std::string Serialize() const;
  // The same text given to `put` piece by piece, each piece ending where a
  // line ends or a character does, so that it can be written out without
  // being held whole.
  void Serialize(const std::function<void(std::string_view)>& put) const;

  // Why no header line can hold `name` (a line break, NUL, "]", blanks at
  // either end); std::nullopt when it can.
  static std::optional<std::string> SectionNameProblem(std::string_view name);
  // Why no key line can hold `name` (a line break, NUL, "=", a leading "[" or
  // ";", blanks at either end); std::nullopt when it can.
  static std::optional<std::string> KeyNameProblem(std::string_view name);

  // Throws the EIniFileException that Write() throws for these names, if any.
  static void RequireWritableNames(std::string_view section, std::string_view key);

  // The value form described at the top of this file.
  static std::string EncodeValue(std::string_view value);
  // `raw` is the text after "=", blanks already trimmed.
  static std::string DecodeValue(std::string_view raw);

 private:
  struct TEntry;
  struct TSection;
  struct TPart;
  class TOutput;

  void Take(std::string bytes);
  TSection* InUse(std::string_view name);
  TSection& Appended(std::string_view name);
  void BuildSection(const TSection& section, TOutput& out) const;

  // The bytes given, held by pointer: the parts and the sections in use view
  // them, so a move of the document must leave them where they are.
  std::unique_ptr<const std::string> bytes_;
  bool bom_ = false;  // the bytes start with a byte-order mark, no part of any line
  std::string lineEnd_ = "\r\n";
  // The text after the byte-order mark, in order: runs of the bytes that no
  // lookup has looked into, the sections in use among them, then the sections
  // Write() appended.
  std::vector<TPart> parts_;
  // Every section name looked up so far: the first section of that name, or
  // nullptr when the text has none.
  std::unordered_map<std::string, TSection*, TSameTextHash, TSameTextEqual> lookedUp_;
};

}  // namespace keepwise::platform
