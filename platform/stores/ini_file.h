// The INI file service: named sections of key=value lines in one text file.
// The object reads the file once, at its first use, and keeps the document in
// memory; changes are made to that document and written back whole, under
// the file's lock, by UpdateFile() (or at destruction). Before writing, the
// file is read again under the lock when another program changed it, and this
// object's changes are made again on it (see change_log.h), so programs
// that change different sections or keys of one file never lose each other's
// entries. A file that starts with the UTF-16LE byte-order mark is read and
// written as Unicode text, in that encoding; names and values are UTF-8 here
// (see ini_encoding.h). A file too large for the memory at hand reads as
// empty, and saving it fails as any other write does. A file that cannot be
// written where it lies (in a program's folder the user may not write) is
// saved to the user's own copy, which later reads prefer (see
// TStoreFileOptions::virtualStore); FileName() still names the file itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/text.h>
#include <keepwise/platform/stores/ini_encoding.h>

namespace keepwise::platform {

class TIniDocument;
class TChangeLog;
class TStoreFile;

class KEEPWISE_EXPORT TIniFile {
 public:
  // Nothing is read or written yet. "\" in `fileName` separates folders as
  // "/" does; a relative name is taken from the current folder.
  explicit TIniFile(std::string fileName);
  // Writes pending changes as UpdateFile() would; a failure here is lost, so
  // callers that must know call UpdateFile() first. After UpdateFile() has
  // reported a failure, the destructor writes nothing.
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // The full path, with "/" between folders.
  const std::string& FileName() const { return fileName_; }
  // The file that serves this one now, for messages that say where settings
  // are: the per-user copy once there is one (or once a save chose it), the
  // file itself otherwise, links followed where a save resolved them.
  std::string ServingFileName() const;
  // What the file did that its user should hear of (TStoreFile::TakeNotes).
  std::vector<std::string> TakeNotes();

  // Replaces the lines of `names` by the key names of `section` in file order,
  // each once; empty when the file or the section does not exist or the file
  // cannot be read.
  void ReadSection(const std::string& section, TStrings& names);
  // Replaces the lines of `names` by the names of the file's sections in
  // file order, each once; empty when the file does not exist or cannot be
  // read.
  void ReadSections(TStrings& names);
  // Calls `visit` with each of those names and its value as ReadString gives
  // it, in the same order, without copying the names or looking them up (both
  // are valid during their call only; the file must not be changed until the
  // visit returns). Visits nothing where ReadSection would list nothing.
  void VisitSection(const std::string& section,
                    const std::function<void(std::string_view ident, std::string_view value)>& visit);
  // The value of `ident` in `section`, or `defaultValue` when it is missing or
  // the file cannot be read. Never fails.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue);

  // Removes `section` (every copy of it) with all its keys. Throws EIniFileException
  // "Unable to write to <FileName()>" when the file cannot be written (it takes
  // the file's lock to find out, and keeps it until UpdateFile()).
  void EraseSection(const std::string& section);
  // Sets `ident`=`value` in `section`, creating both when missing. Throws
  // EIniFileException "Unable to write to <FileName()>" when the file cannot be
  // written, or a section or key name that no line can hold.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);

  // Removes `ident` from `section`; false, taking no lock, when there is no
  // such key. Throws EIniFileException "Unable to write to <FileName()>"
  // when the file cannot be written.
  bool DeleteKey(const std::string& section, const std::string& ident);

  // The form in which a value is written after "=": as it is when a plain
  // line can carry it, else in the escaped form (a double quote, "\:", the
  // value with \\ \" \r \n \t and \xHH escapes, a double quote), so that
  // any value reads back exactly and no value adds a line.
  static std::string EncodeValue(std::string_view value);
  // The value that `written` (the text after "=", blanks trimmed) reads as:
  // the escaped form undone, one pair of quotes removed from any other
  // quoted text, as Windows reads it.
  static std::string DecodeValue(std::string_view written);

  // Writes the pending changes to disk atomically; nothing to do when there
  // are none. Throws EIniFileException "Unable to write to <FileName()>".
  void UpdateFile();
  // Drops the changes made since the last UpdateFile() and lets the file's
  // lock go; the next read reads the file again. For a caller that finds a
  // batch of changes cannot be made whole and must leave the file as it was.
  void DiscardChanges();


 private:
  TIniDocument& Document();
  // Makes `change` on the document under the file's lock (taken at the
  // first change); throws "Unable to write to <FileName()>" when the file
  // cannot be locked or the change cannot be made.
  void Change(const std::function<void(TIniDocument&)>& change);
  // Writes the document out under the lock, on another program's newer
  // content when it replaced the file since it was read.
  void Save();
  // Throws "Unable to write to <FileName()>" with `reason` (see Exception::Reason).
  [[noreturn]] void FailWrite(const std::string& reason) const;

  std::string fileName_;
  std::unique_ptr<TStoreFile> file_;
  std::unique_ptr<TIniDocument> document_;
  TIniEncoding encoding_;  // the file's, as last read: it is written back in it
  std::unique_ptr<TChangeLog> changes_;  // this object's changes since the last UpdateFile()
  // The sections erased since the last UpdateFile(), each true once written
  // again. The log records their erase, then an Add where the first write
  // after it made the section anew, and no change after that: what they hold
  // now is in the document, and a replay copies it from there at the Add's
  // place (a save erases its section and writes it anew, so the log would
  // hold every entry a second time).
  std::unordered_map<std::string, bool, TSameTextHash, TSameTextEqual> rewritten_;
  bool changed_ = false;
  bool writeFailed_ = false;  // the last UpdateFile() reported a failure
};

// Calls `visit` with each section of the INI text `bytes` (UTF-8, or
// UTF-16LE with its mark), each key of it and its value, as a file holding
// these bytes reads: each section and key once, where it first occurs, in
// file order, values decoded as ReadString() gives them.
KEEPWISE_EXPORT void VisitIniText(
    std::string bytes,
    const std::function<void(std::string_view section, std::string_view ident, std::string_view value)>& visit);

}  // namespace keepwise::platform
