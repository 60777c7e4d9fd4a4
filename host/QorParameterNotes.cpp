/*
 * Looks up the extra words for a parameter in a fixed table of literals, and supplies one long
 * Markdown text on scripting mistakes. QorParameterNote compares the operation's and the
 * parameter's names with each row in turn and hands back the text of the first row where both are
 * equal. The interface plays no part in the key, so operations of the same name on different
 * interfaces share their rows. Everything here is constant data with static lifetime: a caller
 * frees nothing and may keep the pointers. Some facts stand both in a row and in the traps, so a
 * change of behaviour needs both places edited.
 */
#include "QorParameterNotes.h"

#include <cstring>

#include "QorInterfaceDescription.h"

namespace {

// Shared by the `path` inputs of GetFileName, GetBaseName, GetExtensionName and
// GetParentFolderName, so an edit here changes the help of all four.
constexpr const char* kTextOnly =
    "text only: the disk is not asked; separators at the end "
    "are ignored";
// A value of 1.5 thus means half a second past 00:00:01 on the first day. The `!` in the sample
// format asks `os.date` for UTC; without it the sample would print local time and contradict the
// words before it.
constexpr const char* kSeconds =
    "seconds since 1970-01-01 UTC, the nanoseconds as the fraction: `os.date(\"!%F %T\", s)`";

// One row of the table. The members are filled by position, so a comma lost between two literals
// joins them into one string and leaves `text` null, which still compiles; the lookup then treats
// the row as if it were not there.
struct Note {
  // Compared exactly, letter case included, so prefixes and suffixes belong to the key: a row
  // written for "Length" would not be found for "get_Length", nor one for "CopyFile" when the
  // operation is "CopyFileW".
  const char* operation;
  // Tells apart the rows of one operation, inputs and results alike. It also separates operations
  // that share a name: "Item" with "index" speaks of a position, "Item" with "name" of a setting
  // controller.
  const char* parameter;
  // Markdown, with literal values and script code between backticks. The notes are phrases joined
  // by semicolons, without a full stop at the end, so that they can follow a parameter in running
  // text.
  const char* text;
};

// Order matters only if two rows had the same pair of names: the earlier one would win and the
// later never be seen. Rows of one operation need not stand together. Because the interface is not
// part of the key, a text must hold for every operation of that name, which is why the "overwrite"
// row of "Copy" explains both a file's copy and a folder's. Texts that occur in several rows, such
// as the destination of MoveFile and MoveFolder or the modes of the two OpenTextFile operations,
// have to be changed in each.
constexpr Note kNotes[] = {
    {"OpenAsTextStream", "mode",
     "`\"ForReading\"`, `\"ForWriting\"` (makes or empties the file) or `\"ForAppending\"` "
     "(makes it or writes at its end); letter case counts"},
    {"CopyFileW", "destination", "the copy's own path, not a folder to copy into"},
    {"CopyFileW", "overwrite",
     "true replaces an existing destination whole, by a new file renamed over it (through a "
     "link, the file it leads to; other hard links of it keep the old contents); false fails "
     "when it exists"},
    {"CreateFileW", "overwrite", "true empties an existing file; false fails when one exists"},
    {"CopyFolder", "destination",
     "must not exist: it is made, with everything below the source; a copy that fails part-way "
     "is taken away again"},
    {"CreateFolder", "path",
     "one level: its parent must exist; an existing folder is handed out without complaint"},
    {"DeleteFolder", "path",
     "deletes everything below it too; stops (0x800703EE) when another process moves a folder "
     "of it meanwhile, leaving that folder whole at its new place"},
    {"ConcatenatePaths", "first",
     "`\\` becomes the separator; an empty one gives `/second`, at the top of the file system"},
    {"FindFiles", "pattern",
     "a shell pattern (`*`, `?`, `[...]`) matched against each file's name alone; `*` matches "
     "a leading `.` too"},
    {"FindFiles", "recursive",
     "true walks every folder below (never through a link to a folder); false the folder's "
     "own files only"},
    {"Read", "count", "bytes, not characters (UTF-16: units)"},
    {"Skip", "count", "bytes, as `Read` counts them"},
    {"WriteBlankLines", "count", "line feeds"},
    {"OpenTextFile", "mode",
     "`\"ForReading\"`, `\"ForWriting\"` (empties the file) or `\"ForAppending\"`; letter case "
     "counts"},
    {"OpenTextFile", "create", "true makes a missing file; false fails on one"},
    {"OpenTextFileWithEncoding", "mode",
     "`\"ForReading\"`, `\"ForWriting\"` (empties the file) or `\"ForAppending\"`; letter case "
     "counts"},
    {"OpenTextFileWithEncoding", "create", "true makes a missing file; false fails on one"},
    {"OpenTextFileWithEncoding", "encoding",
     "`\"UTF-8\"` (bytes as they are), `\"UTF-16LE\"`, `\"UTF-16BE\"`, or for reading `\"auto\"` "
     "(a byte-order mark decides; none: UTF-8)"},
    {"CreateTextFile", "overwrite", "true empties an existing file; false fails when one exists"},
    {"CreateTextFileWithEncoding", "overwrite",
     "true empties an existing file; false fails when one exists"},
    {"CreateTextFileWithEncoding", "encoding",
     "`\"UTF-8\"`, `\"UTF-16LE\"` or `\"UTF-16BE\"` (both written with a byte-order mark)"},
    {"Move", "destination", "the folder to move into"},
    {"put_Name", "name", "a name without separator"},
    {"GetItem", "name", "an interface's name (`\"QorIAFile\"`): the object through it"},
    {"Item", "index", "position from 1; every call lists the folder again (use `each`)"},
    {"Item", "name", "a setting controller's name"},
    {"GetFileName", "path", kTextOnly},
    {"GetBaseName", "path", kTextOnly},
    {"GetExtensionName", "path", kTextOnly},
    {"GetParentFolderName", "path", kTextOnly},
    {"GetExtensionName", "extension",
     "without the dot: `gz` of `a.tar.gz`; empty for `.bashrc` and `a.`"},
    {"GetBaseName", "name", "the name without its extension: `a.tar` of `a.tar.gz`"},
    {"GetParentFolderName", "parent", "empty for a bare name and for `/`"},
    {"GetAbsolutePathName", "path", "need not exist; `\"\"` is the current folder"},
    {"BuildPath", "name", "joined with one separator unless one is already there"},
    {"GetTempName", "name", "a file name, not a path"},
    {"get_Length", "length", "bytes, also past 2 GiB"},
    {"get_DateLastModified", "seconds", kSeconds},
    {"put_DateLastModified", "seconds", kSeconds},
    {"get_DateLastAccessed", "seconds", kSeconds},
    {"get_DateCreated", "seconds",
     "as `DateLastModified`; fails (`0x80070032`) where the file "
     "system records none"},
    {"get_Attributes", "attributes",
     "ReadOnly 1, Hidden 2 (a name with a leading dot), Directory 16, Alias 1024 (a symbolic "
     "link); a link is read as the link"},
    {"put_Attributes", "attributes",
     "only ReadOnly (1) is changed: set, every write bit goes; clear, the owner's comes back"},
    {"MoveFile", "destination",
     "the new path, or a folder to move into (an existing one, or a path ending in `/`); an "
     "existing item is never replaced; across file systems by copy, check and delete"},
    {"MoveFolder", "destination",
     "the new path, or a folder to move into (an existing one, or a path ending in `/`); an "
     "existing item is never replaced; across file systems by copy, check and delete"},
    {"CreateFolders", "path",
     "every missing level is made; an existing folder is handed out; a level that is a file "
     "fails"},
    {"AvailableSpace", "path", "any path on the file system; the result is bytes free to you"},
    {"TotalSpace", "path", "any path on the file system; the result is its size in bytes"},
    {"Copy", "destination", "the copy's own path, not a folder to copy into"},
    {"Copy", "overwrite",
     "a file's copy: true replaces an existing destination, false fails when it exists; a "
     "folder's copy never replaces one, true or false"},
};

}  // namespace

// Renaming an operation or a parameter in the interface descriptions makes its note vanish without
// any error, since a missing row looks the same as a parameter that needs no note. Rename the row
// along with it. `op.name` must be a real string, as it goes straight to strcmp.
const char* QorParameterNote(const QorOperationDescription& op,
                             const QorParameterDescription& parameter) {
  // A description may leave a parameter unnamed; strcmp must not be given null, and no row could
  // match it anyway.
  if (!parameter.name) return nullptr;
  // A plain scan, with the operation tested first so that the parameter is compared only in rows
  // of the right operation. For "GetExtensionName" and "extension", the row with "path" matches on
  // the operation alone and is passed over, and the scan goes on to the later row that has both
  // names.
  for (const Note& note : kNotes)
    if (std::strcmp(note.operation, op.name) == 0 &&
        std::strcmp(note.parameter, parameter.name) == 0)
      return note.text;
  // Null is an ordinary answer here, not a failure, so a caller has to test for it before
  // printing.
  return nullptr;
}

// The header's extern declaration, included above, gives this constant external linkage; a
// namespace-scope const without it would be private to this file. The literals join into one
// string and their breaks do not follow the printed lines: only `\n` ends a line, and a piece that
// stops in mid-sentence needs its trailing space. Lines that continue an item begin with two
// spaces, which keeps them inside that Markdown list item. Backslashes are doubled for C++, so
// `..\\..\\x` prints as `..\..\x`.
const char* const kQorScriptTraps =
    "- `for i = 1, #coll do ... coll[i] ... end` lists the folder again for every `coll[i]`: "
    "thousands\n"
    "  of files take seconds. `for item in each(coll)`, `ipairs(coll)` and `pairs(coll)` walk it "
    "once.\n"
    "- Names of members match without regard to letter case (`f.size`); the stream modes do "
    "not.\n"
    "- `Size` is a 32-bit integer: a file of 2 GiB or more fails with `0x80070216 value too "
    "large`.\n"
    "  `Length` gives every size, as a 64-bit integer (the recipe `largest.lua` uses it).\n"
    "- Times (`DateLastModified`, `DateLastAccessed`, `DateCreated`) are seconds since "
    "1970-01-01 UTC,\n"
    "  the nanoseconds as the fraction: compare them with `os.time()`. `os.date` takes them as "
    "they are\n"
    "  (zandrel's drops the fraction, which Lua's refuses) and shows local time unless the "
    "format\n"
    "  begins with `!`.\n"
    "- `Attributes` sets ReadOnly (1) alone: setting it takes every write bit away, clearing it "
    "gives\n"
    "  the owner's back. Hidden (2), Directory (16) and Alias (1024) say what the item is and "
    "are\n"
    "  ignored when set. A symbolic link is read as the link (Alias), but ReadOnly is set on "
    "what it\n"
    "  points to.\n"
    "- `ReadLine` keeps the carriage return of a CRLF line end: `line:gsub(\"\\r$\", \"\")` "
    "before comparing.\n"
    "- `AtEndOfLine` consumes the character it looks at; `AtEndOfStream` does not.\n"
    "- `Read(count)` and `Skip(count)` count bytes: they may cut a UTF-8 character in two (on a "
    "UTF-16\n"
    "  stream they count 16-bit units). `Column` counts bytes too.\n"
    "- `for line in lines(s) do ... end` reads a stream fastest; `while not s.AtEndOfStream` "
    "makes\n"
    "  two calls a line.\n"
    "- Text is UTF-8 unless the open names an encoding; `\"auto\"` trusts a byte-order mark and "
    "reads\n"
    "  a file without one as UTF-8.\n"
    "- After a failed `Write` the stream stays failed: later writes and `Close` fail with the "
    "same\n"
    "  error. A stream the script leaves to the collector is closed there, where a failure is "
    "only\n"
    "  a warning on standard error: `Close` what you write.\n"
    "- `CreateFolder` makes one level and hands out an existing folder without complaint; make "
    "each\n"
    "  level in turn, and test `FolderExists` first when an existing one is a mistake.\n"
    "- `DeleteFolder` deletes everything below the folder, at once.\n"
    "- `CopyFolder` refuses an existing destination; `CopyFileW` wants the copy's own path, not "
    "a folder.\n"
    "- `ConcatenatePaths` turns `\\` into the separator, doubles a trailing separator "
    "(`\"a/\"` gives `a//b`)\n"
    "  and makes `/name` of an empty first part: a script whose base folder is empty acts at "
    "the top\n"
    "  of the file system. Check the base first.\n"
    "- `ConcatenatePaths` refuses (0x80070057) a part in which turning `\\` into the separator "
    "would\n"
    "  make a `.` or `..` component: a file named `..\\..\\x`, a legal name on Linux, joined "
    "to its\n"
    "  folder would otherwise name a file two levels up.\n"
    "- `Size` of a folder is the 64-bit total in bytes of every file below it, walked at each "
    "read: read\n"
    "  it once for a large tree. `Size` of a file stays 32-bit.\n";
