// The text of a failed automation call, from the facts its binding gathered.
#include "QorFailureText.h"

#include <cstdio>

#include "QorQuotedText.h"
#include "QorResult.h"

namespace {

void AppendArguments(std::string& out, const QorCallFailure& call) {
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    if (i) out += ", ";
    out += call.arguments[i];
  }
}

// True when `subject` is `text`, or the start that a record kept of it ("...").
bool Names(const std::string& subject, const std::string& text) {
  if (subject == text) return true;
  // For "/a/b..." kept is 4, and "/a/b" must begin the text. A bare "..." keeps nothing and
  // matches only itself, or it would match every text.
  const std::size_t kept = subject.size() >= 3 ? subject.size() - 3 : 0;
  return kept > 0 && subject.compare(kept, 3, "...") == 0 &&
         text.compare(0, kept, subject, 0, kept) == 0;
}

// A long subject loses its middle, as a long argument does: "/a/b...y/z".
void AppendShortened(std::string& out, const std::string& subject) {
  constexpr std::size_t kEnd = 48;
  // Two ends of 48 bytes and the dots make 99, so cutting a subject of up to 99 bytes would save
  // nothing.
  if (subject.size() <= 2 * kEnd + 3) {
    out += subject;
    return;
  }
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of a character, so that
  // neither cut splits one. The head may get a little shorter than 48 bytes and the tail a little
  // longer.
  auto start = [&](std::size_t at) {
    while (at > 0 && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  const std::size_t head = start(kEnd);
  const std::size_t tail = start(subject.size() - kEnd);
  out.append(subject, 0, head).append("...").append(subject, tail, std::string::npos);
}

}  // namespace

// Writes the call much as a script would, by its form: receiver "f", member "Name" and argument
// "1" give "f.Name" for Get, "f.Name = 1" for Put and "f[1]" for Item, which leaves the member
// out.
std::string QorCallWritten(const QorCallFailure& call) {
  std::string text;
  switch (call.form) {
    case QorCallForm::Get:
      text.append(call.receiver).append(".").append(call.member);
      break;
    case QorCallForm::Put:
      text.append(call.receiver).append(".").append(call.member).append(" = ");
      AppendArguments(text, call);
      break;
    case QorCallForm::Method:
      text.append(call.receiver).append(call.methodMark).append(call.member).append("(");
      AppendArguments(text, call);
      text += ")";
      break;
    case QorCallForm::Item:
      text.append(call.receiver).append("[");
      AppendArguments(text, call);
      text += "]";
      break;
    case QorCallForm::Length:
      text.append("#").append(call.receiver);
      break;
    case QorCallForm::Each:
      text.append("each(").append(call.receiver).append(")");
      break;
    case QorCallForm::Pairs:
      text.append("pairs(").append(call.receiver).append(")");
      break;
    case QorCallForm::Ipairs:
      text.append("ipairs(").append(call.receiver).append(")");
      break;
    case QorCallForm::Next:
      text.append("the next item of a loop");
      break;
    case QorCallForm::Len:
      text.append("len(").append(call.receiver).append(")");
      break;
    case QorCallForm::Iter:
      text.append("iter(").append(call.receiver).append(")");
      break;
  }
  return text;
}

// The result refers into `call`, so it must not outlive it.
const std::string& QorFailurePath(const QorCallFailure& call) {
  return call.subject.empty() ? call.path : call.subject;
}

// Joins location, call, path, code, argument number, subject and reason, leaving out those that
// are empty. Without a code, the detail takes the place of everything after the path.
std::string QorFailureText(const QorCallFailure& call) {
  std::string text;
  if (!call.location.empty()) text.append(call.location).append(": ");
  text += QorCallWritten(call);
  if (!call.path.empty()) {
    text += " on ";
    QorAppendQuoted(text, call.path.data(), call.path.size());
  }
  text += ": ";
  if (!call.hasCode) {
    text += call.detail;
  } else {
    char code[128];
    std::snprintf(code, sizeof code, "0x%08X %s", static_cast<unsigned>(call.code),
                  QorResultMessage(static_cast<HRESULT>(call.code)));
    text += code;
    // Unless the reason names the argument itself.
    if (call.argument > 0 && call.reason.rfind("argument ", 0) != 0)
      text.append(" (argument ").append(std::to_string(call.argument)).append(")");
    // The subject is added only if the line does not show it yet: as the path, as a written
    // argument, or as one of `texts`, where a subject cut short with "..." counts too.
    if (!call.subject.empty() && call.subject != call.path) {
      bool shown = false;
      for (const std::string& argument : call.arguments) shown = shown || argument == call.subject;
      for (const std::string& argument : call.texts) shown = shown || Names(call.subject, argument);
      if (!shown) AppendShortened(text.append(": "), call.subject);
    }
    if (!call.reason.empty()) text.append(": ").append(call.reason);
  }
  return text;
}

// Writes straight into the caller's buffer and builds no string. Text that does not fit is cut at
// `size`, terminator included; a null or empty member becomes "call".
void QorFailureFallbackText(const char* member, std::uint32_t code, char* out, std::size_t size) {
  std::snprintf(out, size, "%s: 0x%08X %s", member && *member ? member : "call",
                static_cast<unsigned>(code), QorResultMessage(static_cast<HRESULT>(code)));
}
