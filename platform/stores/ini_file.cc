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

// The changes made through this object, in order, kept so that they can be
// made again on a file that another program replaced in the meantime. A
// save makes one change per key, so the changes are written one after
// another into one string: a kind byte, then each text as its length and its
// bytes. That costs no allocation per change and a few bytes besides the
// texts; a change in the same section as the one before leaves out its name.
class TIniFile::ChangeLog {
 public:
  void AddErase(std::string_view section) {
    log_ += kErase;
    AddSection(section);
  }
  void AddWrite(std::string_view section, std::string_view key, std::string_view value) {
    if (hasSection_ && LastSection() == section) {
      log_ += kWriteInSameSection;
    } else {
      log_ += kWrite;
      AddSection(section);
    }
    AddText(key);
    AddText(value);
  }

  bool Empty() const { return log_.empty(); }
  void Clear() {
    log_.clear();
    hasSection_ = false;
  }

  void ApplyTo(TIniDocument& document) const {
    std::string_view section;
    for (size_t pos = 0; pos < log_.size();) {
      const char kind = log_[pos++];
      if (kind != kWriteInSameSection) section = TakeText(pos);
      if (kind == kErase) {
        document.EraseSection(section);
        continue;
      }
      std::string_view key = TakeText(pos);
      std::string_view value = TakeText(pos);
      document.Write(section, key, value);
    }
  }

 private:
  static constexpr char kErase = 'E', kWrite = 'W', kWriteInSameSection = 'w';

  void AddSection(std::string_view section) {
    AddText(section);
    sectionAt_ = log_.size() - section.size();
    sectionSize_ = section.size();
    hasSection_ = true;
  }
  std::string_view LastSection() const { return std::string_view(log_).substr(sectionAt_, sectionSize_); }

  // A length takes seven bits per byte, the high bit telling that more follow.
  void AddText(std::string_view text) {
    size_t size = text.size();
    for (; size >= 0x80; size >>= 7) log_ += static_cast<char>(0x80 | (size & 0x7F));
    log_ += static_cast<char>(size);
    log_ += text;
  }
  std::string_view TakeText(size_t& pos) const {
    size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(log_[pos++]);
      size |= static_cast<size_t>(byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
    std::string_view text = std::string_view(log_).substr(pos, size);
    pos += size;
    return text;
  }

  std::string log_;
  bool hasSection_ = false;  // the last section named, within log_
  size_t sectionAt_ = 0, sectionSize_ = 0;
};

TIniFile::TIniFile(std::string fileName)
    : fileName_(FullPath(std::move(fileName))),
      file_(std::make_unique<TStoreFile>(fileName_)),
      changes_(std::make_unique<ChangeLog>()) {}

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
  document_->EraseSection(section);
  changes_->AddErase(section);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // A name that no line can hold fails before the file is locked.
  TIniDocument::RequireWritableNames(section, ident);
  BeginChange();
  document_->Write(section, ident, value);
  changes_->AddWrite(section, ident, value);
}

void TIniFile::UpdateFile() {
  if (changes_->Empty()) {
    file_->Unlock();
    return;
  }
  try {
    file_->Lock();
    if (file_->ChangedSinceRead()) {
      // Another program replaced the file since it was read: make this
      // object's changes again on its new content instead of overwriting it.
      TIniDocument fresh = ParseOrEmpty(file_->Read());
      changes_->ApplyTo(fresh);
      *document_ = std::move(fresh);
    }
    file_->Replace(document_->Serialize());
  } catch (const EFileError&) {
    file_->Unlock();
    writeFailed_ = true;
    FailWrite();
  }
  writeFailed_ = false;
  changes_->Clear();
}

}  // namespace platform
