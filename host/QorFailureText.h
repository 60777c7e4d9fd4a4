// The text of a failed automation call, made from plain facts, the same for every client that
// drives the objects (Lua here; any other language binding links this unit too):
//   list.lua:7: fs:GetFolder("/no/such"): 0x80004005 unspecified failure: no such file or folder
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the script wrote the call: `f.Size`, `f.Name = "x"`, `fs:GetFolder("/x")`, `files[3]`,
// `#files`, `each(files)`, `pairs(files)`, `ipairs(files)`, or the next item of a loop; in
// Python also `len(files)` and `iter(files)`.
enum class QorCallForm { Get, Put, Method, Item, Length, Each, Pairs, Ipairs, Next, Len, Iter };

struct QorCallFailure {
  std::string location;  // "list.lua:7", or empty
  QorCallForm form = QorCallForm::Method;
  std::string receiver;                // the object as the script names it: "fs", "<QorIAFile>"
  std::string member;                  // as written; empty for the forms without one
  std::vector<std::string> arguments;  // each as the script would write it: "\"/x\"", "42"
  std::vector<std::string> texts;      // the string arguments' own texts, whole: "/x"
  const char* methodMark = ":";        // between receiver and method: ":" in Lua, "." in Python
  std::string path;                    // the receiver's Path, or empty
  bool hasCode = true;                 // false: the host itself refused the call (`detail`)
  std::uint32_t code = 0;
  int argument = 0;     // the argument at fault, from 1; 0 for none
  std::string detail;   // the host's own refusal
  std::string reason;   // why, in the failing operation's own words, or empty
  std::string subject;  // the path or argument the reason concerns, or empty
};

// The call as written: `fs:GetFolder("/x")`.
std::string QorCallWritten(const QorCallFailure& call);
// The path the failure concerns: the subject the failing operation named, else the
// receiver's Path; empty when neither is known.
const std::string& QorFailurePath(const QorCallFailure& call);
// The whole text. The subject is shown when the call as written does not already show it.
std::string QorFailureText(const QorCallFailure& call);
// The text when there is no memory for more: the member and the code, written into `out`.
void QorFailureFallbackText(const char* member, std::uint32_t code, char* out, std::size_t size);
