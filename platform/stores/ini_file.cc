#include <keepwise/platform/stores/ini_file.h>

#include <unistd.h>

#include <algorithm>
#include <climits>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/ini_document.h>
#include <keepwise/platform/stores/ini_encoding.h>
#include <keepwise/platform/stores/store_file.h>

namespace keepwise::platform {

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

// The document a file's bytes hold, in UTF-8 whatever the file's encoding;
// `encoding` becomes the file's, for writing it back the same way.
TIniDocument ParseOrEmpty(std::optional<std::string> bytes, TIniEncoding& encoding) {
  encoding = bytes ? TIniEncoding::Detect(*bytes) : TIniEncoding();
  return bytes ? TIniDocument::Adopt(encoding.Decode(std::move(*bytes))) : TIniDocument();
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(FullPath(std::move(fileName))),
      file_(std::make_unique<TStoreFile>(fileName_)) {}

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
    document_ = std::make_unique<TIniDocument>(ParseOrEmpty(std::move(bytes), encoding_));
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
  document_->EraseSection(section);
  erased_.push_back(section);
  changed_ = true;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // A name that no line can hold fails before the file is locked.
  TIniDocument::RequireWritableNames(section, ident);
  BeginChange();
  document_->WriteCheckedNames(section, ident, value);
  changed_ = true;
}

void TIniFile::UpdateFile() {
  if (!changed_) {
    file_->Unlock();
    return;
  }
  try {
    file_->Lock();
    if (file_->ChangedSinceRead()) {
      // Another program replaced the file since it was read: make this
      // object's changes again on its new content instead of overwriting it.
      TIniDocument fresh = ParseOrEmpty(file_->Read(), encoding_);
      MakeChangesAgainOn(fresh);
      *document_ = std::move(fresh);
    }
    file_->Replace(encoding_.Encode(document_->Serialize()));
  } catch (const EFileError&) {
    file_->Unlock();
    writeFailed_ = true;
    FailWrite();
  }
  writeFailed_ = false;
  erased_.clear();
  document_->ForgetWritten();
  changed_ = false;
}

// The document holds what this object's writes made, and the sections it
// erased are listed. Those erases come first: a write made before an erase
// of its section is gone from the document, and one made after it is
// there, so the result is that of the changes made again one by one.
void TIniFile::MakeChangesAgainOn(TIniDocument& fresh) const {
  for (const std::string& section : erased_) fresh.EraseSection(section);
  // These names came through WriteString's checks (or match names that did).
  document_->VisitWritten([&](std::string_view section, std::string_view key, std::string_view value) {
    fresh.WriteCheckedNames(section, key, value);
  });
}

}  // namespace keepwise::platform
