// The host's own reading of a failed file-system call, from a cheap look at the disk: the
// module reports most refusals as the generic failure, and a script's author wants to know
// which of its checks it was ("nothing at that path", "the destination exists").
#pragma once

#include <string>
#include <vector>

struct QorFailedCall {
  const char* operation;             // the operation's own name: "CopyFileW", "put_Name"
  std::vector<std::string> strings;  // its string arguments, in order (UTF-8)
  bool flag = false;                 // its Boolean argument (overwrite), when it has one
  std::string receiverPath;          // the Path of the object it was called on, or empty
};

// The reading, or empty when the look finds nothing to say.
std::string QorReadFailedCall(const QorFailedCall& call);
// The three modes of OpenAsTextStream, as a script writes them.
extern const char* const kQorStreamModes;
