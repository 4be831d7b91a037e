#include <keepwise/platform/stores/ini_file.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/stores/change_log.h>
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

// Runs `step` and says why it failed, as this store reports failures: the
// file's own reason, or "not enough memory" for a file, section or value too
// large for the memory at hand; std::nullopt when it did not fail.
template <class TStep>
std::optional<std::string> FailureOf(const TStep& step) {
  try {
    step();
  } catch (const EFileError& error) {
    return error.Reason();
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  }
  return std::nullopt;
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(FullPath(std::move(fileName))),
      // A Settings.ini beside a program installed in a folder the user may
      // not write is saved to the user's own copy, as Windows does.
      file_(std::make_unique<TStoreFile>(fileName_, TStoreFileOptions{.virtualStore = true})),
      changes_(std::make_unique<TChangeLog>()) {}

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

std::string TIniFile::ServingFileName() const { return file_->ServingPath(); }

TIniDocument& TIniFile::Document() {
  if (!document_) {
    std::optional<std::string> bytes;
    // A file that cannot be read, or is too large for the memory at hand,
    // reads as an empty one; writing it fails later.
    FailureOf([&] { bytes = file_->Read(); });
    document_ = std::make_unique<TIniDocument>(ParseOrEmpty(std::move(bytes), encoding_));
  }
  return *document_;
}

void TIniFile::FailWrite(const std::string& reason) const {
  throw EIniFileException(Format("Unable to write to %s", {fileName_}), reason);
}

std::vector<std::string> TIniFile::TakeNotes() { return file_->TakeNotes(); }

// The document is read before the lock is taken: UpdateFile() notices what
// changed since. A change that cannot be made leaves the file as it was.
void TIniFile::Change(const std::function<void(TIniDocument&)>& change) {
  if (auto failure = FailureOf([&] {
        TIniDocument& document = Document();
        file_->Lock();
        change(document);
      })) {
    FailWrite(*failure);
  }
  changed_ = true;
}

// Putting a section in use takes memory in proportion to it: one too large
// for the memory at hand lists nothing, as a missing one does.
void TIniFile::ReadSection(const std::string& section, TStrings& names) {
  names.Clear();
  const auto failure = FailureOf([&] {
    TIniDocument& document = Document();
    const size_t count = document.KeyCount(section);
    if (count <= static_cast<size_t>(INT_MAX)) names.SetCapacity(static_cast<int>(count));
    document.VisitKeys(section, [&](std::string_view name) { names.Add(std::string(name)); });
  });
  if (failure) names.Clear();
}

void TIniFile::ReadSections(TStrings& names) {
  names.Clear();
  const auto failure =
      FailureOf([&] { Document().VisitSections([&](std::string_view name) { names.Add(std::string(name)); }); });
  if (failure) names.Clear();
}

// A section too large for the memory at hand visits nothing, and a value too
// large reads as empty, as ReadString has it. Only those steps are guarded: a
// failure of the visitor's own is the visitor's to handle.
void TIniFile::VisitSection(const std::string& section,
                            const std::function<void(std::string_view ident, std::string_view value)>& visit) {
  TIniDocument* document = nullptr;
  if (FailureOf([&] { (document = &Document())->KeyCount(section); })) return;
  document->VisitEntries(section, [&](std::string_view ident, std::string_view raw) {
    std::string value;
    if (FailureOf([&] { value = TIniDocument::DecodeValue(raw); })) value.clear();
    visit(ident, value);
  });
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
  std::string value;
  if (FailureOf([&] { value = Document().ReadOr(section, ident, defaultValue); })) return defaultValue;
  return value;
}

void TIniFile::EraseSection(const std::string& section) {
  Change([&](TIniDocument& document) {
    document.EraseSection(section);
    changes_->Erase(section);
    rewritten_[section] = false;
  });
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // A name that no line can hold fails before the file is locked.
  TIniDocument::RequireWritableNames(section, ident);
  Change([&](TIniDocument& document) {
    const size_t place = document.Write(section, ident, value);
    const auto rewritten = rewritten_.find(section);
    if (rewritten == rewritten_.end()) {
      // Recorded as the document spells the key, which a replay keeps.
      changes_->Set(section, document.KeyAt(section, place), value);
    } else if (!rewritten->second) {
      changes_->Add(section);  // made anew here, among the other sections
      rewritten->second = true;
    }
  });
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  // Deleting nothing keeps no other program from saving.
  bool there = false;
  if (FailureOf([&] { there = Document().Read(section, ident).has_value(); }) || !there) return false;
  Change([&](TIniDocument& document) {
    if (document.DeleteKey(section, ident) && !rewritten_.contains(section)) changes_->Delete(section, ident);
  });
  return true;
}

std::string TIniFile::EncodeValue(std::string_view value) { return TIniDocument::EncodeValue(value); }
std::string TIniFile::DecodeValue(std::string_view written) { return TIniDocument::DecodeValue(written); }

void VisitIniText(std::string bytes,
                  const std::function<void(std::string_view section, std::string_view ident, std::string_view value)>& visit) {
  TIniEncoding encoding;
  TIniDocument document = ParseOrEmpty(std::move(bytes), encoding);
  std::vector<std::string> sections;
  document.VisitSections([&](std::string_view name) { sections.emplace_back(name); });
  for (const std::string& section : sections) {
    document.VisitEntries(section, [&](std::string_view ident, std::string_view raw) {
      visit(section, ident, TIniDocument::DecodeValue(raw));
    });
  }
}

void TIniFile::DiscardChanges() {
  if (changed_) document_.reset();  // holds the changes; an unchanged one may stay
  changes_->Clear();
  rewritten_.clear();
  changed_ = false;
  file_->Unlock();
}

void TIniFile::UpdateFile() {
  if (!changed_) {
    file_->Unlock();
    return;
  }
  if (auto failure = FailureOf([&] { Save(); })) {
    file_->Unlock();
    writeFailed_ = true;
    FailWrite(*failure);
  }
  writeFailed_ = false;
  changes_->Clear();
  rewritten_.clear();
  changed_ = false;
}

void TIniFile::Save() {
  file_->Lock();
  if (file_->ChangedSinceRead()) {
    // Another program replaced the file since it was read: make this
    // object's changes again on its new content instead of overwriting it.
    TIniDocument fresh = ParseOrEmpty(file_->Read(), encoding_);
    *changes_ = ReplayOn(*changes_, fresh, document_.get());
    *document_ = std::move(fresh);
  }
  if (encoding_.IsUtf16()) {
    file_->Replace(encoding_.Encode(document_->Serialize()));
  } else {
    // The text goes to the file piece by piece: a save holds the document
    // and never its whole new text beside it.
    file_->Replace([this](TContentSink& sink) {
      document_->Serialize([&](std::string_view piece) { sink.Put(piece); });
    });
  }
}

}  // namespace keepwise::platform
