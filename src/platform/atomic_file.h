// Safe replacement of files: every write goes to a temporary file in the same
// folder, is flushed to the disk and then renamed over the old file, so a
// crash, a full disk or a failed write never leaves half a file behind.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace m640::platform {

// Writes `content` to `path`. Returns false when any step fails; the old file
// (if any) is then left byte for byte as it was and no temporary file stays.
bool WriteFileAtomic(const std::string& path, std::string_view content);

// The same for content too large to hold in memory at once: `write` gets the
// temporary file and writes the content into it, returning false when it
// cannot (the file is then dropped and the old one kept).
bool WriteFileAtomicStreamed(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Moves an unusable file out of the way as "NAME.bad" (or "NAME.bad.1",
// "NAME.bad.2", ... when earlier ones exist), keeping its bytes. Returns the
// new path, or an empty string when the file could not be moved.
std::string KeepAside(const std::string& path);

// A free name beside `path` of the form the writes give their temporary files
// ("NAME.tmp<pid>_<n>"). A file renamed to it before its removal is never
// left behind by a kill: RemoveStaleTemporaryFiles takes it at the next start.
std::string TemporaryPath(const std::string& path);

// Removes the temporary files that writes of this kind left behind when the
// process was killed mid-write ("NAME.tmp<pid>_<n>" of a process that no
// longer runs), in `folder` and its sub-folders down to `depth` levels.
// Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& folder, int depth = 4);

// Removes a file; a file that is already gone counts as removed.
bool RemoveFile(const std::string& path);

bool IsRegularFile(const std::string& path);
bool PathExists(const std::string& path);

// Test seam: replaces the rename step of WriteFileAtomic (nullptr restores
// the system call). Returns the previous function.
using RenameFunction = int (*)(const char* from, const char* to);
RenameFunction SetRenameFunctionForTesting(RenameFunction function);

// Test seam: replaces the step that flushes the temporary file to the disk
// (fsync of its descriptor; nullptr restores the system call), so a failing
// disk can be played. Returns the previous function.
using SyncFunction = int (*)(int fd);
SyncFunction SetSyncFunctionForTesting(SyncFunction function);

}  // namespace m640::platform
