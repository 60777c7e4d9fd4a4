// Whole-file reads and replacements that never tear a file, for stores that keep a small
// file each (the setting repositories). Paths are narrow (UTF-8).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "QorResult.h"

// The whole contents of a regular file. E_FILE_NOT_FOUND when there is none; a directory
// gives E_DIRECTORY, and anything else that is not a regular file E_BAD_FILE_TYPE at once: a
// FIFO, a socket, a device, and a symbolic link, which is not followed. E_OUTOFMEMORY when
// the contents do not fit in memory. `contents` is untouched on failure.
QOR_PLATFORM_API HRESULT QorReadFileContents(const char* path, std::string& contents);

// Makes `folder`/`name` hold exactly `contents`: a new file is written beside the old one,
// flushed to disk and renamed over it, and the folder is flushed, so that a crash leaves the
// old file or the new one, never a mix. The folder and any missing parent are made (0700);
// a new file is 0600, a replaced one keeps its permissions. A symbolic link in the file's
// place is E_BAD_FILE_TYPE and stays. On failure the old file is as it was and no temporary
// file is left.
//
// All of it runs under an exclusive lock of the folder (flock on its file ".lock", which
// stays), so that updates by several processes follow one another; another process's update
// is waited for. A temporary file that an update killed before its rename left behind (a
// name starting with ".commit-") is removed under the lock by the next update.
QOR_PLATFORM_API HRESULT QorReplaceFileContents(const char* folder, const char* name,
                                                std::string_view contents);

// A read-merge-write: under the same lock, `produce` reads what it needs (the file as it is
// now, with QorReadFileContents) and gives the new contents, which then replace the file as
// above. A failure of `produce` is returned and changes nothing.
using QorContentsProducer = std::function<HRESULT(std::string& contents)>;
QOR_PLATFORM_API HRESULT QorUpdateFileContents(const char* folder, const char* name,
                                               const QorContentsProducer& produce);

// The folder for the user's configuration: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config (the home folder from $HOME, else the user database). E_PATH_NOT_FOUND
// when there is no home folder.
QOR_PLATFORM_API HRESULT QorUserConfigFolder(std::string& folder);
