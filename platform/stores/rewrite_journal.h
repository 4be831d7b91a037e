// The journal of a rewrite in place. Rewriting a file where it lies keeps its
// inode, and with it everything that names or describes the file, but a crash
// in the middle would leave neither the old content nor the new. So before
// the file is touched its old and its new content go to a journal in the
// user's own folder ($XDG_CONFIG_HOME/keepwise/journal), flushed to disk: the
// old content undoes a rewrite that failed, the new content finishes one that
// a crash cut, at the next open. One journal per file, named after a hash of
// the file's path; only its user's processes see it. A journal is read only
// from folders that the user owns and no one else may write, and only when
// the user owns it and no one else may write it, so that another user (where
// XDG_CONFIG_HOME is a folder everyone may write) cannot plant one. All of
// these are meant to be called under the file's lock.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <keepwise/platform/stores/file_io.h>

namespace keepwise::platform {

// True when a journal for `target` waits to be replayed.
bool RewriteJournalExists(const std::string& target);

// Writes and flushes the journal for making what `write` gives the content of
// `target`, which is open as `fd` and has the status `old`; `newHash` gets the
// new content's hash (HashOf). False with errno set when it could not be
// written whole; nothing of it is left then, nor when `write` throws.
bool WriteRewriteJournal(const std::string& target, int fd, const struct stat& old, const TContentWriter& write,
                         uint64_t& newHash);

// Copies the new content from the journal just written into `fd` and cuts
// the file to its length (without flushing it). False with errno set when
// a step fails.
bool CopyRewriteIntoFile(const std::string& target, int fd);

// After a rewrite that failed: puts the old content back into `fd` from the
// journal and removes the journal. When even that fails the journal stays,
// and the next open finishes the new content instead.
void UndoRewrite(const std::string& target, int fd);

// The rewrite is written and flushed: its journal goes.
void EndRewrite(const std::string& target);

// Finishes a rewrite of `target` that a crash cut, from its journal, and
// removes the journal. The new content is written only onto what the cut
// rewrite itself can have left: the new content in part over the old one.
// A journal that is not whole was cut before the file was touched; one whose
// file holds the old or the new content whole needs nothing; one for another
// file at that path, or whose file was written since (another user's save, a
// copy over it, a file made anew on the same inode), is stale: all of these
// are only removed. One that cannot be used now (the file cannot be opened
// for writing) stays.
void ReplayRewriteJournal(const std::string& target);

}  // namespace keepwise::platform
