// Whole-file reads and replacements that never tear a file, for stores that keep a small
// file each (the setting repositories). Paths are narrow (UTF-8).
#pragma once

#include <string>
#include <string_view>

#include "QorResult.h"

// The whole contents of a regular file. E_FILE_NOT_FOUND when there is none; a directory
// gives E_DIRECTORY, and a FIFO or a socket E_BAD_FILE_TYPE at once. `contents` is untouched
// on failure.
QOR_PLATFORM_API HRESULT QorReadFileContents(const char* path, std::string& contents);

// Makes `folder`/`name` hold exactly `contents`: a new file is written beside the old one,
// flushed to disk and renamed over it, and the folder is flushed, so that a crash leaves the
// old file or the new one, never a mix. The folder and any missing parent are made (0700);
// a new file is 0600, a replaced one keeps its permissions. On failure the old file is as it
// was and no temporary file is left.
QOR_PLATFORM_API HRESULT QorReplaceFileContents(const char* folder, const char* name,
                                                std::string_view contents);

// The folder for the user's configuration: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config (the home folder from $HOME, else the user database). E_PATH_NOT_FOUND
// when there is no home folder.
QOR_PLATFORM_API HRESULT QorUserConfigFolder(std::string& folder);
