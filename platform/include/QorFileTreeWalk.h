// The files below a folder whose names match a shell pattern, found one at a time by a walk
// that keeps its own stack and works relative to directory descriptors: a tree of any depth
// costs a bounded number of descriptors and no machine stack, a link is never followed into a
// folder, and the walk never leaves the tree it started in.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "QorExport.h"
#include "QorResult.h"

class QOR_PLATFORM_API QorFileTreeWalk {
 public:
  QorFileTreeWalk();
  ~QorFileTreeWalk();
  QorFileTreeWalk(const QorFileTreeWalk&) = delete;
  QorFileTreeWalk& operator=(const QorFileTreeWalk&) = delete;

  // Starts at the folder `path` (narrow form). `pattern` is matched against each file's name
  // alone as fnmatch matches it without flags ("*" and "?" match any character, "/" and a
  // leading "." included); `recursive` walks every folder below, else the top one only. Fails
  // when the top folder cannot be opened or listed, with the system's code and reason.
  HRESULT Open(const char* path, std::string_view pattern, bool recursive);
  // The next matching file: a regular file, or a link that leads to one (special files and
  // links to anything else are passed by). `folder` is the path of its folder below the top,
  // components joined by "/" (empty for the top itself), `name` its name; both stay valid
  // until the next call. S_OK, S_FALSE at the end; E_OUTOFMEMORY, or the walk's failure when
  // a folder that was entered can no longer be returned from (moved away meanwhile), which
  // ends the walk. A folder below the top that cannot be opened or listed is passed by and
  // counted.
  HRESULT Next(std::string_view& folder, std::string_view& name);
  // Folders passed by because they could not be opened or listed, so far.
  std::int32_t SkippedFolders() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
