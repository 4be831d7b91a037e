#include "platform/stores/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/core/errors.h"
#include "platform/stores/ini_document.h"
#include "platform/stores/store_file.h"

namespace platform {

namespace {

// Windows names use "\" between folders; here it means the same as "/". A
// relative name is taken from the current folder now, so that FileName() and
// the error messages always show where the file really is.
std::string FullPath(std::string fileName) {
  std::replace(fileName.begin(), fileName.end(), '\\', '/');
  if (!fileName.empty() && fileName.front() == '/') return fileName;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return fileName;
  cwd.resize(cwd.find('\0'));
  return cwd == "/" ? cwd + fileName : cwd + "/" + fileName;
}

TIniDocument ParseOrEmpty(std::optional<std::string> bytes) {
  return bytes ? TIniDocument::Adopt(std::move(*bytes)) : TIniDocument();
}

}  // namespace

// One change made through this object, kept so that it can be made again on
// a file that another program replaced in the meantime.
struct TIniFile::Change {
  bool erase = false;
  std::string section;
  std::string key;
  std::string value;

  void ApplyTo(TIniDocument& document) const {
    if (erase)
      document.EraseSection(section);
    else
      document.Write(section, key, value);
  }
};

TIniFile::TIniFile(std::string fileName)
    : fileName_(FullPath(std::move(fileName))), file_(std::make_unique<TStoreFile>(fileName_)) {}

TIniFile::~TIniFile() {
  // Once a write has been reported as failed, writing it now, unseen, would
  // make that report false.
  if (writeFailed_) return;
  try {
    UpdateFile();
  } catch (...) {
    // A destructor must not throw; callers that need to know call UpdateFile().
  }
}

TIniDocument& TIniFile::Document() {
  if (!document_) {
    std::optional<std::string> bytes;
    try {
      bytes = file_->Read();
    } catch (const EFileError&) {
      // An unreadable file reads as an empty one; writing it will fail later.
    }
    document_ = std::make_unique<TIniDocument>(ParseOrEmpty(std::move(bytes)));
  }
  return *document_;
}

void TIniFile::FailWrite() const { throw EIniFileException(Format("Unable to write to %s", {fileName_})); }

void TIniFile::BeginChange() {
  Document();  // read before locking: UpdateFile() notices what changed since
  try {
    file_->Lock();
  } catch (const EFileError&) {
    FailWrite();
  }
}

void TIniFile::ReadSection(const std::string& section, TStrings& names) {
  names.Clear();
  const TIniDocument& document = Document();
  const size_t count = document.KeyCount(section);
  if (count <= static_cast<size_t>(INT_MAX)) names.SetCapacity(static_cast<int>(count));
  document.VisitKeys(section, [&](std::string_view name) { names.Add(std::string(name)); });
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
  return Document().ReadOr(section, ident, defaultValue);
}

void TIniFile::EraseSection(const std::string& section) {
  BeginChange();
  Change change{true, section, {}, {}};
  change.ApplyTo(*document_);
  changes_.push_back(std::move(change));
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // A name that no line can hold fails before the file is locked.
  TIniDocument::RequireWritableNames(section, ident);
  BeginChange();
  Change change{false, section, ident, value};
  change.ApplyTo(*document_);
  changes_.push_back(std::move(change));
}

void TIniFile::UpdateFile() {
  if (changes_.empty()) {
    file_->Unlock();
    return;
  }
  try {
    file_->Lock();
    if (file_->ChangedSinceRead()) {
      // Another program replaced the file since it was read: make this
      // object's changes again on its new content instead of overwriting it.
      TIniDocument fresh = ParseOrEmpty(file_->Read());
      for (const Change& change : changes_) change.ApplyTo(fresh);
      *document_ = std::move(fresh);
    }
    file_->Replace(document_->Serialize());
  } catch (const EFileError&) {
    file_->Unlock();
    writeFailed_ = true;
    FailWrite();
  }
  writeFailed_ = false;
  changes_.clear();
}

}  // namespace platform
