#pragma once
// Paths in the data folder. Installations write the data folder's file names
// in any letter case, so a name is looked up without regard to case; names
// that come from data are checked before they become part of a path.
#include <string>
#include <string_view>

namespace vdz::fsutil {

// The folder value ending in "/"; an empty value stays empty (the current
// folder).
std::string asFolder(std::string_view folder);

// Full path of `name` inside `folder`: the entry whose name equals `name`
// exactly when there is one, else the first (in byte order) whose name equals
// it without regard to letter case, else folder + name as given (so that a
// new file is created under the caller's spelling). An unreadable or missing
// folder resolves to folder + name.
std::string resolve(std::string_view folder, std::string_view name);

// Same for a full path: its last component is resolved inside its folder.
std::string resolvePath(std::string_view path);

// The whole content of a file; false when it cannot be opened or read.
bool readFile(const std::string &path, std::string &out);

// Writes all of `data` to a descriptor, resuming after interruptions.
bool writeAll(int fd, std::string_view data);

// Replaces the file at `path` with `data` in one step: a temporary file in the
// same folder is written, flushed to disk and renamed over it, so readers
// never see a half-written file and a failure leaves the old one untouched.
// An existing file keeps its permission bits. False on any failure, with the
// temporary file removed.
bool replaceFile(const std::string &path, std::string_view data);

// Why this process could not create, replace and remove files in the
// existing folder `folder`, as a short Italian phrase ("permesso di
// scrittura mancante", "cartella inesistente", ...); empty when it can. The
// folder's rights are asked of the system for this process, so root passes
// wherever the file system is writable.
std::string folderWriteProblem(const std::string &folder);

// True when a name taken from data can be used as a file name inside its
// folder: not empty, no "/" or "\", no "..", no control characters.
bool isSafeName(std::string_view name);

} // namespace vdz::fsutil
