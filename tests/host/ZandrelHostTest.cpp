// The script host end to end: each test writes a Lua script and a tree of its own, runs the
// zandrel program on them (with --check-leaks, so a tie left alive fails the run) and checks
// what it printed and what is on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QorTestConfigHome.h"
#include "QorTestFiles.h"

// POSIX leaves this declaration to the program. StartProgram passes it to the child, so variables
// set in the test process before a start are seen by the program.
extern char** environ;

namespace {

// The result of one finished run. The exit code stays -1 when the program could not be started; an
// end by a signal is folded into the same number as 128 plus the signal.
struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A program started with its output going to files in `temp` (named after `label`).
struct StartedProgram {
  // A pid of -1 marks a start that failed; WaitProgram checks for it before it waits.
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

// Starts `program` with the words given (the first is its argv[0]); its standard input is
// the file `input` when one is named.
StartedProgram StartProgram(const QorTempDirectory& temp, const char* program,
                            std::vector<std::string> words, const std::string& label = "",
                            const std::string& input = "") {
  // Two programs that run at the same time in one temp folder need different labels, or both would
  // truncate and write the same two files.
  StartedProgram started{-1, temp.Child("stdout" + label), temp.Child("stderr" + label)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without an input file the child keeps the standard input of the test process.
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers lead into the strings of `words`, which the function owns by value. The strings
  // must not be changed or moved between here and the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The null pointer is how the child finds the end of its arguments.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, and takes `program` as a
  // path without searching PATH.
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed start is recorded as a test failure without leaving the function; the pid then stays
  // -1, and the caller gets an empty HostRun from WaitProgram.
  if (spawned != 0)
    ADD_FAILURE() << "cannot start " << program;
  else
    started.pid = pid;
  return started;
}

// Blocks until the program has ended and only then reads its two files, since before that the
// output could be incomplete. A StartedProgram can be waited for once, because waiting gives up
// the process.
HostRun WaitProgram(const StartedProgram& started) {
  HostRun run;
  if (started.pid < 0) return run;
  int status = 0;
  waitpid(started.pid, &status, 0);
  // A normal end gives the program's own code. A signal gives 128 plus its number, as shells do:
  // an abort, signal 6, shows as 134 and cannot be taken for the codes 0, 1 and 2 that the tests
  // expect.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = QorReadTestFile(started.outPath);
  run.err = QorReadTestFile(started.errPath);
  return run;
}

// Runs `program` with the words given (the first is its argv[0]), its output going to files
// in `temp`; its standard input is the file `input` when one is named.
HostRun RunProgram(const QorTempDirectory& temp, const char* program,
                   std::vector<std::string> words, const std::string& input = "") {
  // With the empty label, successive runs in one temp folder overwrite the same output files.
  // Results of earlier runs stay valid, because HostRun holds the text itself.
  return WaitProgram(StartProgram(temp, program, std::move(words), "", input));
}

// Starts zandrel with `arguments`.
StartedProgram StartHost(const QorTempDirectory& temp, const std::vector<std::string>& arguments,
                         const std::string& label = "") {
  // The first word is argv[0], so the caller's arguments begin at the program's first real
  // argument.
  std::vector<std::string> words = {"zandrel"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return StartProgram(temp, ZANDREL_HOST_PATH, std::move(words), label);
}

// Runs zandrel with `arguments`.
HostRun RunHost(const QorTempDirectory& temp, const std::vector<std::string>& arguments) {
  return WaitProgram(StartHost(temp, arguments));
}

// A temporary folder with the script's tree in "tree"; the script gets the tree as arg[1].
class ScriptHost : public ::testing::Test {
 protected:
  // The member `tree` is just a path; the folder itself is made here, before the test body runs.
  void SetUp() override { QorMakeTestDirectory(tree); }

  // Builds the command line "zandrel --check-leaks [options] test.lua tree". Options have to stand
  // before the script, since what follows the script's path belongs to the script.
  HostRun Run(const std::string& script, std::vector<std::string> options = {}) {
    // The same path is written anew at each call, so a test can run several scripts one after the
    // other on one tree and one configuration. The file's name is the "test.lua" in the expected
    // messages.
    QorWriteTestFile(scriptPath, script);
    options.insert(options.begin(), "--check-leaks");
    options.push_back(scriptPath);
    options.push_back(tree);
    return RunHost(temp, options);
  }
  std::string At(const std::string& relative) const { return tree + "/" + relative; }
  // `text` with every "TREE" replaced by the tree's path.
  std::string WithTree(std::string text) const {
    // The search goes on after the inserted path, not inside it, so a tree path that itself
    // contained "TREE" would neither be replaced again nor keep the loop from ending.
    for (std::size_t at = 0; (at = text.find("TREE", at)) != std::string::npos; at += tree.size())
      text.replace(at, 4, tree);
    return text;
  }

  // A settings folder of the test's own, which stays the same for all runs within one test. That
  // is what lets a second run read what the first one committed.
  QorTestConfigHome config;  // the program inherits it
  // Declared before `tree` and `scriptPath`, whose initialisers call temp.Child: members are
  // initialised in the order of their declaration.
  QorTempDirectory temp;
  std::string tree = temp.Child("tree");
  std::string scriptPath = temp.Child("test.lua");
};

TEST_F(ScriptHost, TypicalRequestReadsTheFirstFileOfAFolder) {
  QorMakeTestDirectory(At("docs"));
  QorWriteTestFile(At("docs/a.txt"), "alpha\nbeta\n");
  // The size follows from the text written above: "alpha" and "beta" with their line ends are 6 +
  // 5 = 11 bytes. The last line compares objects: the file's parent equals the folder the script
  // already holds, though it was reached another way, and a file does not equal a folder.
  HostRun run = Run(R"lua(local folder = FileSystem:GetFolder(arg[1] .. "/docs")
local file = folder.Files[1]
print(file.Name, file.Size, math.type(file.Size), #folder.Files)
local stream = file:OpenAsTextStream("ForReading")
while not stream.AtEndOfStream do print(stream:ReadLine()) end
stream:Close()
print(folder.Path == arg[1] .. "/docs", file.ParentFolder == folder, file == folder)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "a.txt\t11\tinteger\t1\nalpha\nbeta\ntrue\ttrue\tfalse\n");
}

// tostring and print show an object's interface and, where it has one, its Path; a call of
// an operation that gives nothing back has no results at all (the interactive mode prints
// none), while a property that is nil stays one value.
TEST_F(ScriptHost, ObjectsShowTheirPathAndCallsWithoutResultsGiveNone) {
  // The quotes in the name make the escaping visible: the shown path must read as Lua's %q would
  // write it.
  QorWriteTestFile(At("say \"hi\".txt"), "");
  // select("#", ...) counts results, which tells no value from one nil. Write and Close give 0,
  // while the ParentFolder of the root directory gives 1, a nil.
  HostRun run = Run(R"lua(local f = FileSystem:GetFile(arg[1] .. '/say "hi".txt')
print(f, f.ParentFolder, FileSystem, f.ParentFolder.Files)
print(tostring(f) == string.format("QorIAFile %q", f.Path))
local out = f:OpenAsTextStream("ForWriting")
print(select("#", out:Write("x")), select("#", out:Close()), select("#", FileSystem:GetFolder("/").ParentFolder))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, WithTree("QorIAFile \"TREE/say \\\"hi\\\".txt\"\tQorIAFolder \"TREE\"\t"
                              "QorIAFileSystem\tQorIAFiles\ntrue\n0\t0\t1\n"));
}

// The top of the tree gives nil, so a walk up to it ends at the root directory.
TEST_F(ScriptHost, WalkingUpTheParentFoldersEnds) {
  QorMakeTestDirectory(At("a"));
  // Both right-hand sides are evaluated before the assignment, so `last` gets the path of the
  // folder that `f` is about to leave. When the parent is nil the loop ends with `last` holding
  // the topmost path.
  HostRun run = Run(R"lua(local f, last = FileSystem:GetFolder(arg[1] .. "/a"), nil
while f do last, f = f.Path, f.ParentFolder end
print(last, f)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "/\tnil\n");
}

TEST_F(ScriptHost, CreatesCopiesRenamesMovesAndDeletesOnDisk) {
  QorMakeTestDirectory(At("src"));
  QorMakeTestDirectory(At("dst"));
  QorWriteTestFile(At("src/f.txt"), "data");
  // The order matters: copies are taken from src before it is deleted together with the file still
  // in it. The objects `new` and `copy` are kept across a rename and a move, and must then report
  // their new paths.
  HostRun run = Run(R"lua(local fs, tree = FileSystem, arg[1]
fs:CreateFolder(tree .. "/made")
local new = fs:CreateFileW(tree .. "/made/new.txt", false)
local writer = new:OpenAsTextStream("ForWriting")
writer:Write("written")
writer:Close()
fs:CopyFileW(tree .. "/src/f.txt", tree .. "/made/copy.txt", false)
fs:CopyFolder(tree .. "/src", tree .. "/src-copy")
new.Name = "renamed.txt"
local copy = fs:GetFile(tree .. "/made/copy.txt")
copy:Move(fs:GetFolder(tree .. "/dst"))
print(new.Path == tree .. "/made/renamed.txt", copy.Path == tree .. "/dst/copy.txt")
fs:DeleteFileW(tree .. "/src-copy/f.txt")
fs:DeleteFolder(tree .. "/src")
print(fs:FileExists(tree .. "/src/f.txt"), fs:FolderExists(tree .. "/src"),
      fs:FolderExists(tree .. "/made"))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "true\ttrue\nfalse\tfalse\ttrue\n");
  // From here on the disk is read by the test itself, so an answer that the host merely remembers
  // cannot make the test pass.
  EXPECT_EQ(QorReadTestFile(At("made/renamed.txt")), "written");
  EXPECT_FALSE(QorTestPathExists(At("made/new.txt")));
  EXPECT_EQ(QorReadTestFile(At("dst/copy.txt")), "data");
  EXPECT_FALSE(QorTestPathExists(At("made/copy.txt")));
  EXPECT_TRUE(QorTestPathExists(At("src-copy")));
  EXPECT_FALSE(QorTestPathExists(At("src-copy/f.txt")));
  EXPECT_FALSE(QorTestPathExists(At("src")));
}

// Moves by path, chains of folders, a folder's total and free space, as a script writes them.
TEST_F(ScriptHost, MovesByPathAndTotalsAFolder) {
  QorMakeTestDirectory(At("in"));
  QorWriteTestFile(At("in/report.txt"), "12345");
  QorWriteTestFile(At("taken.txt"), "kept");
  // The trailing slash of the MoveFile target means "into this folder, under the old name".
  // `report` and `folder` are held throughout and must follow both the file's own move and the
  // later move of a folder above them. The total of 9 is the 5 bytes of the report plus the 4 of
  // taken.txt.
  HostRun run = Run(R"lua(local fs, tree = FileSystem, arg[1]
local report = fs:GetFile(tree .. "/in/report.txt")
local folder = fs:CreateFolders(tree .. "/archive/2027/01")
fs:MoveFile(tree .. "/in/report.txt", tree .. "/archive/2027/01/")
print(report.Path == tree .. "/archive/2027/01/report.txt", fs:FileExists(tree .. "/in/report.txt"))
fs:MoveFolder(tree .. "/archive", tree .. "/old")
print(report.Path == tree .. "/old/2027/01/report.txt", folder.Path == tree .. "/old/2027/01")
local top = fs:GetFolder(tree)
print(top.Size, math.type(top.Size), top.IsRootFolder, fs:GetFolder("/").IsRootFolder)
print(fs:AvailableSpace(tree) > top.Size, fs:TotalSpace(tree) >= fs:AvailableSpace(tree))
print(pcall(function() return fs:MoveFile(tree .. "/old/2027/01/report.txt", tree .. "/taken.txt") end))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, WithTree("true\tfalse\ntrue\ttrue\n9\tinteger\tfalse\ttrue\ntrue\ttrue\n"
                              "false\ttest.lua:11: fs:MoveFile(\"TREE/old/2027/01/report.txt\", "
                              "\"TREE/taken.txt\"): 0x80070050 file exists: already exists\n"));
  // The refused move must leave both ends alone: the file in the way keeps its text, and the
  // source is still where it was.
  EXPECT_EQ(QorReadTestFile(At("taken.txt")), "kept");
  EXPECT_EQ(QorReadTestFile(At("old/2027/01/report.txt")), "12345");
}

TEST_F(ScriptHost, WritesAndReadsNonAsciiTextAsUtf8) {
  // The non-ASCII text passes through a literal, a file name and a file's contents. ReadLine gives
  // the line without its end, so `back` is compared with the text before "\n" was added.
  HostRun run = Run(R"lua(local fs, tree = FileSystem, arg[1]
local text = "Grüße aus Zürich — Ελληνικά, 日本語 😀"
local file = fs:CreateFileW(tree .. "/ünïcode.txt", false)
local writer = file:OpenAsTextStream("ForWriting")
writer:Write(text .. "\n")
writer:Close()
local reader = fs:GetFile(tree .. "/ünïcode.txt"):OpenAsTextStream("ForReading")
local back = reader:ReadLine()
reader:Close()
print(back == text, file.Name, file.Size)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  const std::string text = "Grüße aus Zürich — Ελληνικά, 日本語 😀\n";
  // std::string counts bytes, not characters, and so does file.Size; the line end is part of both.
  EXPECT_EQ(run.out, "true\tünïcode.txt\t" + std::to_string(text.size()) + "\n");
  EXPECT_EQ(QorReadTestFile(At("ünïcode.txt")), text);
}

// Names and paths come back with the bytes they have on disk: plain, UTF-8, with bytes that
// are no UTF-8, and in a path longer than most texts.
TEST_F(ScriptHost, NamesAndPathsKeepTheirBytes) {
  std::string deep = "deep";
  QorMakeTestDirectory(At(deep));
  // Each round adds 33 bytes, the slash included, and makes that level before the next one is
  // named. Ten levels give 330 bytes, so the length asserted below is reached whatever the temp
  // folder's own path is.
  for (int level = 0; level < 10; ++level) {
    deep += "/a-folder-with-a-name-of-30-bytes";
    QorMakeTestDirectory(At(deep));
  }
  // The bytes ff and fe occur in no UTF-8 text. The three names differ in their first letter, so
  // the script's sort yields them in this same order, however the odd bytes compare.
  const std::vector<std::string> names = {"bad\xff\xfe.txt", "caf\xc3\xa9.txt", "plain.txt"};
  for (const std::string& name : names) QorWriteTestFile(At(deep + "/" + name), "x");
  // The raw string starts with the quote and parenthesis that finish the GetFolder call begun in
  // the ordinary string before it; the folder's path is spliced in between.
  HostRun run = Run("local folder = FileSystem:GetFolder(arg[1] .. \"/" + deep + R"lua(")
local seen = {}
for file in each(folder.Files) do seen[#seen + 1] = file.Name .. "|" .. file.Path end
table.sort(seen)
print(table.concat(seen, "\n"))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // Checks the test's own setup: with a shorter path the run would pass without having tried a
  // long one.
  ASSERT_GT(At(deep).size(), 300u);
  std::string expected;
  for (const std::string& name : names) expected += name + "|" + At(deep + "/" + name) + "\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(ScriptHost, EachEnumeratesCollectionsAndItemsKeepTheirIdentity) {
  // Written out of alphabetical order. The script sorts what it finds, so the test does not depend
  // on the order in which the folder is enumerated.
  for (const char* name : {"b.txt", "a.txt", "c.txt"}) QorWriteTestFile(At(name), name);
  QorMakeTestDirectory(At("y"));
  QorMakeTestDirectory(At("x"));
  // The loop that breaks at once leaves an enumerator unfinished, which the leak check must not
  // find alive at the end. The last loop fetches each file by position and again by path; all 3
  // pairs must compare equal.
  HostRun run = Run(R"lua(local folder = FileSystem:GetFolder(arg[1])
local function names(collection)
  local found = {}
  for item in each(collection) do found[#found + 1] = item.Name end
  table.sort(found)
  return table.concat(found, ",")
end
print(names(folder.Files), #folder.Files, names(folder.SubFolders), #folder.SubFolders)
for _ in each(folder.Files) do break end
local same = 0
for i = 1, #folder.Files do
  if folder.Files[i] == FileSystem:GetFile(folder.Files[i].Path) then same = same + 1 end
end
print(same)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "a.txt,b.txt,c.txt\t3\tx,y\t2\n3\n");
}

// One name read in turn on objects of different interfaces, under the same string each time:
// each object answers with its own interface's property.
TEST_F(ScriptHost, OneNameReadsEachInterfacesOwnProperty) {
  QorWriteTestFile(At("a.txt"), "abc");
  QorMakeTestDirectory(At("sub"));
  // The second round repeats the same reads after all of these names have been looked up on all
  // four objects. An answer remembered by name alone would show there as another interface's
  // property.
  HostRun run = Run(R"lua(local folder = FileSystem:GetFolder(arg[1])
local file = folder.Files[1]
local items = {folder, file, folder.SubFolders[1], file:OpenAsTextStream("ForReading")}
for _ = 1, 2 do
  local line = {}
  for _, item in ipairs(items) do line[#line + 1] = item.Name end
  print(table.concat(line, " "), folder.Files.Count, folder.SubFolders.Count, file.Size,
        file.Path == arg[1] .. "/a.txt", items[3].Path == arg[1] .. "/sub")
end
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // The stream's Name is empty, which leaves the blank after "sub" from the joining. Both rounds
  // must print this same line.
  const std::string line = "tree a.txt sub \t1\t1\t3\ttrue\ttrue\n";
  EXPECT_EQ(run.out, line + line);
}

// A stream's writes reach the disk when the stream goes: here when the collector takes the
// script's last reference, before the script ends.
TEST_F(ScriptHost, ObjectsGoWhenTheCollectorTakesThem) {
  // The do block ends the writer's scope without a Close. The first read finds 0 bytes, which
  // shows that the text was still held back, so its arrival after the collection is the
  // collector's doing.
  HostRun run = Run(R"lua(local fs, path = FileSystem, arg[1] .. "/gc.txt"
do
  local writer = fs:CreateFileW(path, false):OpenAsTextStream("ForWriting")
  writer:Write("written when collected")
end
local before = io.open(path):read("a")
collectgarbage()
collectgarbage()
print(#before, io.open(path):read("a"))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "0\twritten when collected\n");
}

// A stream the script never closes is closed by the collector; when that close fails (its
// writes lost), standard error says so, naming the file. A stream closed by the script, or
// still referenced elsewhere, is left alone.
TEST_F(ScriptHost, ACollectedStreamWhoseCloseFailsIsReported) {
  // On Linux /dev/full accepts being opened and refuses written data with "no space left". Both
  // streams lose their text: `closed` learns it from its own Close, which pcall catches, and
  // `lost` only when it is collected. One warning is therefore expected, not two.
  HostRun run = Run(R"lua(local fs = FileSystem
local full = fs:GetFile("/dev/full")
do
  local lost = full:OpenAsTextStream("ForWriting")
  lost:Write("lost")
  local closed = full:OpenAsTextStream("ForWriting")
  closed:Write("lost too")
  print(pcall(closed.Close, closed))
end
collectgarbage()
collectgarbage()
print("end")
)lua");
  // The lost write is a warning and does not fail the run.
  EXPECT_EQ(run.exitCode, 0);
  // Only the beginning and the end of the output are compared; the wording of the caught error in
  // between is left open.
  EXPECT_EQ(run.out.substr(0, 6), "false\t");
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "end\n");
  EXPECT_EQ(run.err,
            "zandrel: warning: closing \"/dev/full\", a stream the script did not close: "
            "0x80070070 disk full (no space left on device)\n");
}

// lines(stream) gives what the ReadLine loop gives, on the files whose lines end oddly; a
// loop left early lets go of the stream, and a stream that fails says why.
TEST_F(ScriptHost, LinesOfAStreamAreTheLinesReadLineReads) {
  // The NUL case states its length of 7, because a plain literal would be cut at the first NUL. It
  // holds two lines, "ab\0cd" and a last one of a single NUL without a line end. The last file
  // begins with a line of 70000 bytes.
  const std::vector<std::string> files = {"",
                                          "one\ntwo\n",
                                          "one\ntwo",
                                          "\n\n",
                                          "a\r\nb\r\n",
                                          std::string("ab\0cd\n\0", 7),
                                          std::string(70000, 'l') + "\n" + std::string(3, 'm')};
  // The index becomes the file's name, 0.txt to 6.txt. The script's loop from 0 to 6 and the seven
  // expected result lines must change together with the list.
  for (std::size_t i = 0; i < files.size(); ++i)
    QorWriteTestFile(At(std::to_string(i) + ".txt"), files[i]);
  // Each file is read twice, through ReadLine and through lines(), and compared item by item.
  // Afterwards come a loop left at its first line, a stream closed beforehand, whose error is
  // raised by the loop's step, and an object that is no stream.
  HostRun run = Run(R"lua(local fs = FileSystem
for i = 0, 6 do
  local path = arg[1] .. "/" .. i .. ".txt"
  local read, looped = {}, {}
  local s = fs:OpenTextFile(path, "ForReading", false)
  while not s.AtEndOfStream do read[#read + 1] = s:ReadLine() end
  for line in lines(fs:OpenTextFile(path, "ForReading", false)) do looped[#looped + 1] = line end
  local same = #read == #looped
  for k = 1, #read do same = same and read[k] == looped[k] end
  io.write(#looped, same and " same" or " differ", "\n")
end
for line in lines(fs:OpenTextFile(arg[1] .. "/1.txt", "ForReading", false)) do break end
local closed = fs:OpenTextFile(arg[1] .. "/1.txt", "ForReading", false)
closed:Close()
print(pcall(function() for line in lines(closed) do end end))
print(pcall(lines, fs))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // The last message has no "test.lua" position: there lines() is called by pcall directly and not
  // from a line of the script.
  EXPECT_EQ(run.out,
            "0 same\n2 same\n2 same\n2 same\n2 same\n2 same\n2 same\n"
            "false\ttest.lua:15: the next item of a loop: 0x80070006 invalid handle: "
            "the stream is closed\n"
            "false\tbad argument #1 to 'lines' (a text stream expected)\n");
}

// Lua's warnings are off until the script turns them on; each then goes to standard error on
// a line of its own, its pieces run together.
TEST_F(ScriptHost, WarningsAreOffUntilTheScriptTurnsThemOn) {
  // "@on" and "@off" are control messages and print nothing themselves, and the unknown one is
  // passed over silently. An error in a __gc function cannot reach the script, so Lua turns it
  // into a warning; it arises while warnings are on and is therefore shown.
  HostRun run = Run(R"lua(warn("hidden")
warn("@on")
warn("a", "b", "c")
warn("@unknown")
setmetatable({}, {__gc = function() error("boom") end})
collectgarbage()
warn("@off")
warn("hidden too")
print("end")
)lua");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "end\n");
  EXPECT_EQ(run.err, "Lua warning: abc\nLua warning: error in __gc (test.lua:5: boom)\n");
}

TEST_F(ScriptHost, FailedCallsRaiseErrorsThatPcallCatches) {
  QorWriteTestFile(At("f.txt"), "x");
  HostRun run = Run(R"lua(local fs = FileSystem
print(pcall(function() return fs:GetFolder(arg[1] .. "/missing") end))
print(pcall(function() return fs:FileExists(42) end))
print(pcall(function() return fs:ConcatenatePaths("a", {}) end))
print(pcall(function() return fs:GetFolder() end))
print(pcall(function() return fs.NoSuchThing end))
print(pcall(function() return fs.GetFolder(arg[1]) end))
print(pcall(function() for f in each(fs:GetFolder(arg[1]).Files) do f:Move(fs) end end))
local kept = fs:GetFolder(arg[1])
fs:GetFolder(arg[1] .. "/missing")
print("not reached")
)lua");
  // An uncaught script error gives 1; wrong arguments or a script that does not load give 2, as
  // the argument tests below expect.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(
      run.out,
      WithTree("false\ttest.lua:2: fs:GetFolder(\"TREE/missing\"): 0x80004005 unspecified "
               "failure: no such file or folder\n"
               "true\tfalse\n"
               "false\ttest.lua:4: fs:ConcatenatePaths(\"a\", table): 0x80020005 type mismatch: "
               "argument 2 (second) must be a string; got a table\n"
               "false\ttest.lua:5: fs:GetFolder(): 0x80020005 type mismatch: argument 1 (path) "
               "must be a string; got nil\n"
               "false\ttest.lua:6: fs.NoSuchThing: 0x80020006 unknown name\n"
               "false\ttest.lua:7: GetFolder: call it as a method, obj:GetFolder(...)\n"
               "false\ttest.lua:8: f:Move(fs) on \"TREE/f.txt\": 0x80020005 type mismatch: "
               "argument 1 (destination) must be a folder object; got a file system object\n"));
  // The script's end releases what it held, also the enumerator of the loop that a failed
  // call left (the leak check would report it).
  EXPECT_EQ(run.err, WithTree("zandrel: test.lua:10: fs:GetFolder(\"TREE/missing\"): 0x80004005 "
                              "unspecified failure: no such file or folder\n"));
}

// Only the host's own userdata count as objects, even one that a script gave the objects'
// metatable: the others are refused with Lua's type error.
TEST_F(ScriptHost, OtherUserdataAreNoObjects) {
  // The file is tried first with its own metatable, passed to the objects' functions directly, and
  // then wearing theirs, when a check of the metatable alone would be deceived. Its own metatable
  // is put back before close(), which would otherwise not be found. The search is a plain one, as
  // the dot in "zandrel.object" is special in a Lua pattern.
  HostRun run = Run(R"lua(local objects = getmetatable(FileSystem)
local file = io.tmpfile()
local own = getmetatable(file)
local function refused(ok, message)
  return not ok and message:find("zandrel.object expected", 1, true) ~= nil
end
print(refused(pcall(objects.__index, file, "Name")), refused(pcall(objects.__gc, file)))
debug.setmetatable(file, objects)
print(refused(pcall(function() return file.Name end)), refused(pcall(function() return #file end)))
debug.setmetatable(file, own)
file:close()
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "true\ttrue\ntrue\ttrue\n");
}

// The host remembers each member per interface and spelling: a method handed out by one
// object is resolved again on the object it is called on, and a name that failed fails
// alike the second time.
TEST_F(ScriptHost, MembersAreResolvedOnTheObjectTheyAreUsedOn) {
  QorWriteTestFile(At("f.txt"), "hello\n");
  // `getFile` is taken from the file system and then called on a folder, which has no such member.
  // Two rounds make the second failure come after the first was remembered, with a successful read
  // of `path` in between. The lower-case `name` and `path` show that a member is found in either
  // spelling.
  HostRun run = Run(R"lua(local fs, folder = FileSystem, FileSystem:GetFolder(arg[1])
local getFile = fs.GetFile
print(getFile(fs, arg[1] .. "/f.txt").Name, fs:GetFile(arg[1] .. "/f.txt").name)
for _ = 1, 2 do
  print(pcall(getFile, folder, "f.txt"))
  print(folder.path == folder.Path, pcall(function() return folder.GetFile end))
end
local file = fs:GetFile(arg[1] .. "/f.txt")
local open = file.OpenAsTextStream
print(open(file, "ForReading"):ReadLine(), pcall(open, fs, "ForReading"))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // What one round prints: the borrowed method failing on the folder, then the two spellings
  // agreeing and the direct read failing. It is expected twice, word for word.
  const std::string unknownOnFolder =
      "false\ttest.lua:5: folder:GetFile(\"f.txt\") on \"TREE\": 0x80020006 unknown name\n"
      "true\tfalse\ttest.lua:6: folder.GetFile on \"TREE\": 0x80020006 unknown name\n";
  EXPECT_EQ(run.out, WithTree("f.txt\tf.txt\n" + unknownOnFolder + unknownOnFolder +
                              "hello\tfalse\ttest.lua:10: fs:OpenAsTextStream(\"ForReading\"): "
                              "0x80020006 unknown name\n"));
}

// What a newcomer's mistakes give: each failing call names itself and, after the code, the
// reason the failing operation recorded (no look at the disk afterwards); a path the call as
// written does not show is named before the reason.
TEST_F(ScriptHost, FailingCallsSayWhyInTheOperationsOwnWords) {
  // These entries give the failing calls something to collide with: sub/f.txt stands in the way of
  // moving f.txt into sub, and g.txt in the way of a copy without overwrite.
  QorMakeTestDirectory(At("sub"));
  QorWriteTestFile(At("f.txt"), "x");
  QorWriteTestFile(At("g.txt"), "g");
  QorWriteTestFile(At("sub/f.txt"), "y");
  // The table's functions run in order, and each error is printed without its line number, so a
  // call can be added without renumbering the rest. The extra parentheses around gsub drop its
  // second result, the count. The stream `s` stays open through its own refused Write(nil) and
  // must still take the 42 later, which gives "g42".
  HostRun run = Run(R"lua(local fs, root = FileSystem, arg[1]
local f, g = fs:GetFile(root .. "/f.txt"), fs:GetFolder(root .. "/sub")
local s = fs:GetFile(root .. "/g.txt"):OpenAsTextStream("ForAppending")
local calls = {
  function() return fs:GetFolder(root .. "/missing") end,
  function() return fs:GetFile(root .. "/f.txt/") end,
  function() return fs:GetFolder(root .. "/f.txt") end,
  function() return fs:GetFile(root .. "/sub") end,
  function() return fs:DeleteFolder(root .. "/missing") end,
  function() return fs:CopyFileW(root .. "/f.txt", root .. "/f.txt", true) end,
  function() return fs:CopyFileW(root .. "/f.txt", root .. "/g.txt", false) end,
  function() return fs:CopyFolder(root .. "/sub", root .. "/f.txt") end,
  function() return fs:CopyFolder(root .. "/sub", root .. "/sub/inner") end,
  function() g:Move(g) end,
  function() return fs:CreateFolder(root .. "/no/deeper") end,
  function() return fs:CreateFileW(root .. "/no/x.txt", false) end,
  function() return fs:CreateFileW(root .. "/sub", true) end,
  function() f.Name = "f.txt" end,
  function() f.Name = "a/b" end,
  function() f:Move(g) end,
  function() f.Size = 3 end,
  function() g:Move("archive") end,
  function() s:Write(nil) end,
  function() return fs:FileExists() end,
  function() return f:OpenAsTextStream("forReading") end,
  function() return g.Files[5] end,
  function() return fs:GetFolder("") end,
}
for _, call in ipairs(calls) do
  local ok, e = pcall(call)
  print((tostring(e):gsub("^test%.lua:%d+: ", "")))
end
-- A name too long for the system, and a path too long: the same words from every operation.
for _, path in ipairs({root .. "/" .. string.rep("n", 300), root .. string.rep("/abcdefghij", 460)}) do
  for _, call in ipairs({fs.GetFile, fs.GetFolder, function(fs, p) return fs:CreateFileW(p, false) end}) do
    local ok, e = pcall(call, fs, path)
    print(e.reason, e.path == path)
  end
end
s:Write(42)
s:Close()
print(fs:GetFile(root .. "/g.txt"):OpenAsTextStream("ForReading"):ReadLine())
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // A path stands before the reason where the call does not show it: g:Move(g) names TREE/sub/sub,
  // the place the folder would have got. The too-long cases are a single name of 300 bytes against
  // 255, and 460 parts of 11 bytes, 5060 in all, against 4096; three operations each make six
  // lines.
  EXPECT_EQ(
      run.out,
      WithTree(
          "fs:GetFolder(\"TREE/missing\"): 0x80004005 unspecified failure: no such file or folder\n"
          "fs:GetFile(\"TREE/f.txt/\"): 0x80004005 unspecified failure: a file stands where a "
          "folder is needed\n"
          "fs:GetFolder(\"TREE/f.txt\"): 0x80004005 unspecified failure: a file stands where a "
          "folder is needed\n"
          "fs:GetFile(\"TREE/sub\"): 0x80004005 unspecified failure: is a folder, not a file\n"
          "fs:DeleteFolder(\"TREE/missing\"): 0x80004005 unspecified failure: no such file or "
          "folder\n"
          "fs:CopyFileW(\"TREE/f.txt\", \"TREE/f.txt\", true): 0x80070057 invalid argument: source "
          "and destination are the same file\n"
          "fs:CopyFileW(\"TREE/f.txt\", \"TREE/g.txt\", false): 0x80004005 unspecified failure: "
          "the "
          "destination exists and overwrite is false\n"
          "fs:CopyFolder(\"TREE/sub\", \"TREE/f.txt\"): 0x80004005 unspecified failure: a file "
          "stands where a folder is needed\n"
          "fs:CopyFolder(\"TREE/sub\", \"TREE/sub/inner\"): 0x80070057 invalid argument: the "
          "destination lies inside the source\n"
          "g:Move(g) on \"TREE/sub\": 0x80004005 unspecified failure: TREE/sub/sub: a folder does "
          "not move into itself or below itself\n"
          "fs:CreateFolder(\"TREE/no/deeper\"): 0x80070002 file not found: the folder that would "
          "hold it does not exist\n"
          "fs:CreateFileW(\"TREE/no/x.txt\", false): 0x80070002 file not found: the folder that "
          "would hold it does not exist\n"
          "fs:CreateFileW(\"TREE/sub\", true): 0x80004005 unspecified failure: is a folder, not a "
          "file\n"
          "f.Name = \"f.txt\" on \"TREE/f.txt\": 0x80004005 unspecified failure: the new name is "
          "the old one\n"
          "f.Name = \"a/b\" on \"TREE/f.txt\": 0x80070057 invalid argument: a name holds no "
          "separator and is not empty\n"
          "f:Move(g) on \"TREE/f.txt\": 0x80004005 unspecified failure: TREE/sub/f.txt: something "
          "of that name exists in the destination folder\n"
          "f.Size = 3 on \"TREE/f.txt\": 0x80020003 member not found: Size is a read-only "
          "property\n"
          "g:Move(\"archive\") on \"TREE/sub\": 0x80020005 type mismatch: argument 1 (destination) "
          "must be a folder object; got a string\n"
          "s:Write(nil): 0x80020005 type mismatch: argument 1 (text) must be a string; got nil\n"
          "fs:FileExists(): 0x80020005 type mismatch: argument 1 (path) must be a string; got "
          "nil\n"
          "f:OpenAsTextStream(\"forReading\") on \"TREE/f.txt\": 0x80004005 unspecified failure: "
          "the mode is one of \"ForReading\", \"ForWriting\" or \"ForAppending\", spelled so\n"
          "<QorIAFiles>[5]: 0x80004005 unspecified failure: it holds 1 item, from position 1\n"
          "fs:GetFolder(\"\"): 0x80070057 invalid argument: the path is empty\n"
          "name too long (NAME_MAX 255)\ttrue\n"
          "name too long (NAME_MAX 255)\ttrue\n"
          "name too long (NAME_MAX 255)\ttrue\n"
          "path too long (PATH_MAX 4096)\tfalse\n"
          "path too long (PATH_MAX 4096)\tfalse\n"
          "path too long (PATH_MAX 4096)\tfalse\n"
          "g42\n"));
  // Nothing was made or changed by the calls that failed.
  EXPECT_EQ(QorReadTestFile(At("f.txt")), "x");
  EXPECT_EQ(QorReadTestFile(At("sub/f.txt")), "y");
  // Neither CreateFolder nor CreateFileW may make the missing parent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(At("no")));
}

// The error value carries the call's facts apart: its code, the call as written, the arguments
// themselves, the path it concerns and the reason.
TEST_F(ScriptHost, ErrorValueCarriesTheFactsOfTheCall) {
  QorWriteTestFile(At("f.txt"), "x");
  // A refused assignment is a call like others: its new value is the first argument and keeps its
  // type, here the integer 3. The call with too many arguments is refused by their count, and its
  // error carries no path, although its first argument is one.
  HostRun run = Run(R"lua(local g = FileSystem:GetFolder(arg[1])
local ok, e = pcall(function() g:Move("archive") end)
print(e.code == 0x80020005, e.call, #e.arguments, e.arguments[1], e.path == arg[1])
print(e.reason)
local f = FileSystem:GetFile(arg[1] .. "/f.txt")
ok, e = pcall(function() f.Size = 3 end)
print(e.call, e.arguments[1], math.type(e.arguments[1]), e.reason)
ok, e = pcall(function() return FileSystem:FileExists(arg[1], true) end)
print(e.code == 0x8002000E, e.reason, e.path)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "true\tg:Move(\"archive\")\t1\tarchive\ttrue\n"
            "argument 1 (destination) must be a folder object; got a string\n"
            "f.Size = 3\t3\tinteger\tSize is a read-only property\n"
            "true\ttakes 1 argument (path); got 2\tnil\n");
}

// Each form of call, on an object with a Path and on one without: the message names the
// call as the script wrote it, its arguments, the object's Path and the code.
TEST_F(ScriptHost, ErrorsNameTheCallAsWrittenWithThePathAndTheCode) {
  QorWriteTestFile(At("a.txt"), "a");
  QorWriteTestFile(At("b.txt"), "b");
  // 3 << 30 is 3221225472, above the 2147483647 that the 32-bit Size can hold. The LL suffix keeps
  // the shift itself from overflowing an int, and a sparse file takes hardly any disk space.
  QorMakeSparseTestFile(At("big.bin"), 3LL << 30);
  HostRun run = Run(R"lua(local fs, root = FileSystem, arg[1]
local folder = fs:GetFolder(root)
local a, big = fs:GetFile(root .. "/a.txt"), fs:GetFile(root .. "/big.bin")
local stream = a:OpenAsTextStream("ForReading")
stream:Close()
local files = folder.Files
local long = root .. "/" .. string.rep("x", 120) .. "/end"
for _, call in ipairs({
  function() return fs:CopyFileW(root .. "/a.txt", root .. "/b.txt", false) end,
  function() return a:OpenAsTextStream("forWriting") end,
  function() return big.Size end,
  function() return stream:ReadLine() end,
  function() a.Name = "b.txt" end,
  function() stream.AtEndOfLine = true end,
  function() return files[7] end,
  function() return folder[1] end,
  function() return fs:GetFolder(root).Files[9] end,
  function() return #a end,
  function() return fs:GetFolder(long) end,
}) do
  local ok, e = pcall(call)
  print(e)
end
local ok, e = pcall(function() return big.Size end)
print(e.code == 0x80070216, math.type(e.code), tostring(e) == e.message, "[" .. e .. "]" == "[" .. e.message .. "]")
ok, e = pcall(function() return fs:ConcatenatePaths({}, "x") end)
print(e.code, e.message)
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  std::string longArgument = tree;
  longArgument.append("/").append(120, 'x').append("/end");
  // A long argument is shown shortened: its first 48 bytes, three dots and its last 48. With a
  // file name of 120 letters the argument exceeds 96 bytes for any tree path, so the middle is
  // really left out.
  std::string shown = "\"";
  shown.append(longArgument, 0, 48).append("...");
  shown.append(longArgument, longArgument.size() - 48).append("\"");
  // The line for the long path is added outside WithTree, since `shown` is cut from the real path
  // already. An object that comes straight from another call has no variable to be named by, so
  // its interface stands in angle brackets. The code 2147614725 is 0x80020005 in decimal.
  EXPECT_EQ(
      run.out,
      WithTree(
          "test.lua:9: fs:CopyFileW(\"TREE/a.txt\", \"TREE/b.txt\", false): 0x80004005 "
          "unspecified failure: the destination exists and overwrite is false\n"
          "test.lua:10: a:OpenAsTextStream(\"forWriting\") on \"TREE/a.txt\": 0x80004005 "
          "unspecified failure: the mode is one of \"ForReading\", \"ForWriting\" "
          "or \"ForAppending\", spelled so\n"
          "test.lua:11: big.Size on \"TREE/big.bin\": 0x80070216 value too large: "
          "the size does not fit the 32-bit Size; Length gives it whole\n"
          "test.lua:12: stream:ReadLine(): 0x80070006 invalid handle: the stream is closed\n"
          "test.lua:13: a.Name = \"b.txt\" on \"TREE/a.txt\": 0x80004005 unspecified "
          "failure: TREE/b.txt: something of that name exists beside it\n"
          "test.lua:14: stream.AtEndOfLine = true: 0x80020003 member not found: AtEndOfLine is "
          "a read-only property\n"
          "test.lua:15: files[7]: 0x80004005 unspecified failure: it holds 3 items, from "
          "position 1\n"
          "test.lua:16: folder[1] on \"TREE\": 0x80020003 member not found\n"
          "test.lua:17: <QorIAFiles>[9]: 0x80004005 unspecified failure: it holds 3 "
          "items, from position 1\n"
          "test.lua:18: #a on \"TREE/a.txt\": 0x80020006 unknown name\n") +
          "test.lua:19: fs:GetFolder(" + shown +
          "): 0x80004005 unspecified failure: no such file or folder\n"
          "true\tinteger\ttrue\ttrue\n"
          "2147614725\ttest.lua:26: fs:ConcatenatePaths(table, \"x\"): 0x80020005 type "
          "mismatch: argument 1 (first) must be a string; got a table\n");
}

// 64-bit integers and doubles arrive as Lua integers and floats and go back in either form;
// the times work with os.date as they are.
TEST_F(ScriptHost, LengthsAreIntegersAndTimesAreFloatsThatOsDateTakes) {
  QorWriteTestFile(At("a.txt"), "abc");
  QorMakeSparseTestFile(At("big.bin"), 3LL << 30);
  // The time is set once as an integer and once with a fraction, and both come back as floats. A
  // quarter is exact in binary, so it can be compared as printed. The "!" asks os.date for UTC,
  // which keeps the text independent of the machine's time zone. 1e300 is beyond any integer and
  // is still refused.
  HostRun run = Run(R"lua(local fs, root = FileSystem, arg[1]
local big, a = fs:GetFile(root .. "/big.bin"), fs:GetFile(root .. "/a.txt")
print(big.Length, math.type(big.Length), math.type(a.DateLastModified))
a.DateLastModified = 1700000000
print(a.DateLastModified, math.type(a.DateLastModified), os.date("!%F %T", a.DateLastModified))
a.DateLastModified = 1700000000.25
print(a.DateLastModified, os.date("!%F %T", a.DateLastModified), a.DateLastModified < os.time())
print(pcall(os.date, "!%F", 1e300))
)lua",
                    {"--trace"});
  // With --trace the error stream is never empty, so it is shown on a failure instead of being
  // compared with "".
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "3221225472\tinteger\tfloat\n"
            "1700000000.0\tfloat\t2023-11-14 22:13:20\n"
            "1700000000.25\t2023-11-14 22:13:20\ttrue\n"
            "false\tbad argument #2 to 'os.date' (number has no integer representation)\n");
  // The trace shows the value as it reaches the object: the fraction was not lost on the way in.
  EXPECT_NE(run.err.find("trace: QorIAFile.put_DateLastModified(1700000000.25) #"),
            std::string::npos)
      << run.err;
}

// A number that the parameter cannot hold is refused with the reason; an integral float is
// the integer it stands for.
TEST_F(ScriptHost, NumbersAParameterCannotHoldAreRefusedWithTheReason) {
  QorWriteTestFile(At("a.txt"), "abc");
  HostRun run =
      Run(R"lua(local stream = FileSystem:GetFile(arg[1] .. "/a.txt"):OpenAsTextStream("ForReading")
for _, count in ipairs({1.5, 2^31, math.mininteger}) do
  local ok, e = pcall(function() return stream:Read(count) end)
  print(e)
end
print(stream:Read(2.0))
)lua");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "test.lua:3: stream:Read(1.5): 0x80020005 type mismatch (argument 1): a number "
            "with a fraction where an integer is wanted\n"
            "test.lua:3: stream:Read(2147483648.0): 0x8002000A out of present range (argument 1): "
            "2147483648: out of the range of a 32-bit integer\n"
            "test.lua:3: stream:Read(-9223372036854775808): 0x8002000A out of present range "
            "(argument 1): out of the range of a 32-bit integer\n"
            "ab\n");
}

// ipairs and pairs over a collection walk its enumerator once, as each() does; on anything
// else they are Lua's own.
TEST_F(ScriptHost, IpairsAndPairsEnumerateACollectionInOnePass) {
  for (const char* name : {"b.txt", "a.txt", "c.txt"}) QorWriteTestFile(At(name), name);
  // `inOrder` records the order in which each() gives the files, and both walks are measured
  // against it, so no particular order is assumed. The two marks written to standard error fence
  // off the part of the trace that belongs to the walks.
  HostRun run = Run(R"lua(local files = FileSystem:GetFolder(arg[1]).Files
local inOrder = {}
for item in each(files) do inOrder[#inOrder + 1] = item.Name end
local function walk(iterate)
  local seen = {}
  for i, item in iterate(files) do seen[#seen + 1] = i .. "=" .. item.Name end
  return table.concat(seen, " ")
end
io.stderr:write("loops\n")
print(walk(ipairs), walk(pairs))
io.stderr:write("end\n")
print(table.concat(inOrder, " "))
for i, v in ipairs({"x", "y"}) do io.write(i, v, " ") end
for k, v in pairs({k = "v"}) do io.write(k, v, "\n") end
print(pcall(function() for _ in ipairs(FileSystem) do end end))
)lua",
                    {"--trace"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string walked, order;
  std::getline(lines, walked);
  std::getline(lines, order);
  // Rebuilds the walks' text from the second output line: "b.txt a.txt" would become "1=b.txt
  // 2=a.txt". Splitting at blanks works because none of the names holds one.
  std::string expected;
  {
    std::istringstream names(order);
    std::string name;
    for (int i = 1; names >> name; ++i)
      expected.append(i > 1 ? " " : "").append(std::to_string(i)).append("=").append(name);
  }
  // print puts a tab between its two values: the ipairs walk on the left and the pairs walk on the
  // right.
  EXPECT_EQ(walked, expected + "\t" + expected);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest,
            "1x 2y kv\n"
            "false\ttest.lua:15: ipairs(FileSystem): not a collection: it has no enumerator\n");
  // One enumerator per loop, and no item asked for by position.
  const std::string loops = run.err.substr(run.err.find("loops\n"));
  // The trace of one walk over the three files: the enumerator fetched once, then one Name read
  // for each item. Access by position would show as Item calls between them.
  std::string loop = "trace: QorIAFiles.get__NewEnum #7 -> 0x00000000\n";
  for (int i = 0; i < 3; ++i) loop += "trace: QorIAFile.get_Name #9 -> 0x00000000\n";
  // Two walks, one with ipairs and one with pairs, and nothing else between the marks.
  EXPECT_EQ(loops.substr(0, loops.find("end\n")), "loops\n" + loop + loop);
}

TEST_F(ScriptHost, TracePrintsEachHookedCallOnALineOfItsOwn) {
  QorMakeTestDirectory(At("sub"));
  // Each kind of call appears once or more: a method, a property read, an assignment, an item by
  // position, and an argument whose quote must be escaped. Failures caught by pcall are traced as
  // well, with their error code in place of 0x00000000.
  HostRun run = Run(R"lua(local fs = FileSystem
local folder = fs:GetFolder(arg[1] .. "/sub")
local name = folder.Name
pcall(function() return fs:GetFile(arg[1] .. "/none.txt") end)
folder.Name = name .. "-renamed"
pcall(function() return folder.Files[2] end)
pcall(function() return fs:CopyFileW("a\"b", "c", true) end)
print(SystemConfiguration.Version > 0)
)lua",
                    {"--trace"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "true\n");
  // The system configuration's tie runs no hooks, so its call is not traced; the Path that
  // the host reads for the message of folder.Files[2] is not the script's call either.
  EXPECT_EQ(run.err, WithTree("trace: QorIAFileSystem.GetFolder(\"TREE/sub\") #1 -> 0x00000000\n"
                              "trace: QorIAFolder.get_Name #8 -> 0x00000000\n"
                              "trace: QorIAFileSystem.GetFile(\"TREE/none.txt\") #6 -> 0x80004005\n"
                              "trace: QorIAFolder.put_Name(\"sub-renamed\") #9 -> 0x00000000\n"
                              "trace: QorIAFolder.get_Files #1 -> 0x00000000\n"
                              "trace: QorIAFiles.Item(2) #1 -> 0x80004005\n"
                              "trace: QorIAFileSystem.CopyFileW(\"a\\\"b\", \"c\", true) #7 -> "
                              "0x80004005\n"));
  // Shows that tracing the assignment did not replace carrying it out.
  EXPECT_TRUE(QorTestPathExists(At("sub-renamed")));
}

// One wrong command line and the start of the message it must give. The end of the message is left
// open, as a syntax error's text goes on after the words listed here.
struct ArgumentErrorCase {
  const char* label;
  std::vector<std::string> arguments;  // "SCRIPT" stands for the test's script path
  // Null leaves the path unwritten, which is how the missing script is staged.
  const char* script;                  // written to the script path when not null
  std::string errStart;                // "SCRIPT" as above
};

// GoogleTest finds this by the argument's type and prints the label; without it a failing case
// would be shown as raw bytes.
void PrintTo(const ArgumentErrorCase& c, std::ostream* os) { *os << c.label; }

// Takes the folders from ScriptHost but calls RunHost itself, since Run would add options and
// paths to the very arguments under test.
class HostArgumentError : public ScriptHost,
                          public ::testing::WithParamInterface<ArgumentErrorCase> {};

TEST_P(HostArgumentError, PrintsAClearMessageAndFails) {
  const ArgumentErrorCase& c = GetParam();
  if (c.script) QorWriteTestFile(scriptPath, c.script);
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(a == "SCRIPT" ? scriptPath : a);
  std::string errStart = c.errStart;
  // Replaces one occurrence, which is enough: no message in the table names the script twice.
  if (auto at = errStart.find("SCRIPT"); at != std::string::npos)
    errStart.replace(at, 6, scriptPath);
  HostRun run = RunHost(temp, arguments);
  EXPECT_EQ(run.exitCode, 2);
  // Nothing on standard output: no part of the script may have run before the refusal.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, errStart.size()), errStart) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostArgumentError,
    ::testing::Values(
        ArgumentErrorCase{"NoSuchScript",
                          {"SCRIPT"},
                          nullptr,
                          "zandrel: cannot open script 'SCRIPT': No such file or directory\n"},
        ArgumentErrorCase{
            "SyntaxError", {"SCRIPT"}, "local x = \nprint(x", "zandrel: test.lua:2: ')' expected"},
        ArgumentErrorCase{"UnknownOption",
                          {"--frobnicate", "SCRIPT"},
                          "print(1)",
                          "zandrel: unknown option '--frobnicate'\n"},
        ArgumentErrorCase{"TourOfTwoTrees",
                          {"--tour", "a", "b"},
                          nullptr,
                          "zandrel: the tour takes one sample tree\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScriptHost, TourRunsOnTheSampleTreeOrOnTheFolderGiven) {
  // Without a folder the tour uses the sample tree that comes with the program.
  HostRun bundled = RunHost(temp, {"--check-leaks", "--tour"});
  EXPECT_EQ(bundled.err, "");
  EXPECT_EQ(bundled.exitCode, 0);
  // The sample tree beside the program's folder (in a build tree, a link to the source's).
  const std::string samples = std::filesystem::path(ZANDREL_HOST_PATH).parent_path().parent_path() /
                              "share/zandrel/samples";
  EXPECT_NE(bundled.out.find(samples + ": "), std::string::npos) << bundled.out;
  EXPECT_NE(bundled.out.find("readme.txt  ("), std::string::npos) << bundled.out;
  EXPECT_NE(bundled.out.find("Setting controller classes: 1\n"
                             "Settings \"tour\": Greeting = (not set), Folder = (not set)\n"),
            std::string::npos)
      << bundled.out;
  // Looking up settings that were never stored must not create the configuration folder.
  EXPECT_FALSE(QorTestPathExists(config.ConfigHome()));  // the tour only reads

  QorWriteTestFile(At("only.txt"), "one line\n");
  // With a folder given, the tour reports that tree instead: one file of 9 bytes, the eight
  // letters and blanks of "one line" plus its line end.
  HostRun given = RunHost(temp, {"--check-leaks", "--tour", tree});
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(given.exitCode, 0);
  EXPECT_NE(given.out.find(tree + ": 1 files, 0 folders\n  only.txt  (9 bytes"), std::string::npos)
      << given.out;
  EXPECT_NE(given.out.find("  | one line\n"), std::string::npos) << given.out;
}

TEST_F(ScriptHost, SettingsCommittedByOneRunAreReadByTheNext) {
  // Rollback throws away all three values set before it. Only the Greeting set again afterwards is
  // committed, so Unsaved is not found and Folder never reaches the file.
  HostRun writer = Run(R"lua(local settings = Application.SettingControllers:Item("tour")
settings:SetValue("Greeting", "Grüße aus Zürich")
settings:SetValue("Folder", arg[1])
settings:SetValue("Unsaved", "x")
settings:Rollback()
settings:SetValue("Greeting", "Grüße aus Zürich")
settings:Commit()
print(pcall(function() return settings:GetValue("Unsaved") end))
print(pcall(function() return settings:SetValue("a=b", "x") end))
)lua");
  EXPECT_EQ(writer.err, "");
  EXPECT_EQ(writer.exitCode, 0);
  EXPECT_EQ(writer.out,
            "false\ttest.lua:8: settings:GetValue(\"Unsaved\"): 0x80070490 not found\n"
            "false\ttest.lua:9: settings:SetValue(\"a=b\", \"x\"): 0x80070057 invalid argument: "
            "a key holds no =, [, ] or control character\n");
  // Compared whole, so a rolled-back key left in the file would fail the test, and so would
  // changed bytes in the non-ASCII value.
  EXPECT_EQ(QorReadTestFile(config.RepositoryFile("tour")),
            "[Settings]\nGreeting=Grüße aus Zürich\n");

  // A new process with the same configuration folder: what it prints can come only from the file.
  HostRun reader = Run(R"lua(local settings = Application.SettingControllers:Item("tour")
print(settings.Name, settings:GetValue("Greeting"), #Application.SettingControllers)
)lua");
  EXPECT_EQ(reader.err, "");
  EXPECT_EQ(reader.exitCode, 0);
  EXPECT_EQ(reader.out, "tour\tGrüße aus Zürich\t1\n");
  // The tour reads the same repository, and Folder shows as not set because its value was rolled
  // back.
  HostRun tour = RunHost(temp, {"--check-leaks", "--tour", tree});
  EXPECT_NE(tour.out.find("Settings \"tour\": Greeting = Grüße aus Zürich, Folder = (not set)\n"),
            std::string::npos)
      << tour.out;
}

// Two scripts commit keys of their own to one repository at the same time, one commit per
// key: every key of both is in the file at the end.
TEST_F(ScriptHost, TwoProcessesCommittingOneRepositoryKeepEachOthersKeys) {
  // Each script commits 150 times, which gives the two many chances to meet between one's reading
  // and the other's writing of the file.
  constexpr int kKeys = 150;
  // arg[1] is the prefix of the script's keys and arg[2] their number, so "first" stores first1=1
  // up to first150=150.
  QorWriteTestFile(scriptPath, R"lua(local settings = Application.SettingControllers:Item("shared")
for i = 1, tonumber(arg[2]) do
  settings:SetValue(arg[1] .. i, tostring(i))
  settings:Commit()
end
)lua");
  // Both programs are started before either is waited for; waiting inside the first loop would run
  // them one after the other and test nothing. The label keeps their output files apart.
  std::vector<StartedProgram> started;
  for (const char* who : {"first", "second"})
    started.push_back(StartHost(temp, {scriptPath, who, std::to_string(kKeys)}, who));
  // The order of waiting does not matter: the output goes to files, so a program that is not yet
  // waited for cannot block on a full pipe.
  for (const StartedProgram& host : started) {
    const HostRun run = WaitProgram(host);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  std::istringstream lines(QorReadTestFile(config.RepositoryFile("shared")));
  std::set<std::string> stored;
  // Keeps the key lines; the section heading holds no equals sign and is passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.find('=') != std::string::npos) stored.insert(line);
  // Collected first and compared with an empty list at the end, so a failure names all the lost
  // keys at once.
  std::vector<std::string> missing;
  for (const std::string who : {"first", "second"})
    for (int i = 1; i <= kKeys; ++i) {
      const std::string number = std::to_string(i);
      if (stored.count(who + number + "=" + number) == 0) missing.push_back(who + number);
    }
  EXPECT_EQ(missing, std::vector<std::string>{});
  // 2 x 150 = 300 lines: together with the check above, this also rules out a line that neither
  // script wrote.
  EXPECT_EQ(stored.size(), 2u * kKeys);
}

TEST_F(ScriptHost, ADamagedSettingsFileIsNamedInTheError) {
  // No run has written settings yet, so the folder for the damaged file has to be made by the
  // test.
  std::filesystem::create_directories(config.ConfigHome() + "/zandrel");
  const std::string file = config.RepositoryFile("tour");
  QorWriteTestFile(file, "not a key file\n");
  // The read fails inside pcall and the script goes on; the Commit after it is not caught, which
  // ends the run with code 1. Both messages must name the file.
  HostRun run = Run(R"lua(local settings = Application.SettingControllers:Item("tour")
print(pcall(function() return settings:GetValue("Greeting") end))
settings:Commit()
)lua");
  EXPECT_EQ(run.exitCode, 1);
  // Compared as a beginning: what follows the file's path, the parser's own complaint, is left
  // open.
  const std::string start =
      "false\ttest.lua:2: settings:GetValue(\"Greeting\"): 0x80070570 file damaged: " + file + ": ";
  EXPECT_EQ(run.out.substr(0, start.size()), start) << run.out;
  const std::string error =
      "zandrel: test.lua:3: settings:Commit(): 0x80070570 file damaged: " + file + ": ";
  EXPECT_EQ(run.err.substr(0, error.size()), error) << run.err;
  // A Commit that cannot read the file must not write over it, or the user's remaining text would
  // be lost.
  EXPECT_EQ(QorReadTestFile(file), "not a key file\n");
  HostRun tour = RunHost(temp, {"--check-leaks", "--tour", tree});
  // The tour carries on past the damaged file: it prints the error, which begins with "tour.lua:",
  // where the greeting would stand, and still succeeds.
  EXPECT_EQ(tour.exitCode, 0);
  EXPECT_NE(tour.out.find("Greeting = tour.lua:"), std::string::npos) << tour.out;
}

// What a new user tries on the first day, each a short script on one tree without a shell:
// new.txt changed now, old.txt in 2001, sub/big.bin of 3 GiB (sparse), sub/archive.tar.gz.
struct FirstDayTask {
  const char* label;
  const char* script;  // arg[1] is the tree
  const char* out;     // "TREE" stands for the tree's path
};
void PrintTo(const FirstDayTask& t, std::ostream* os) { *os << t.label; }

class FirstDay : public ScriptHost, public ::testing::WithParamInterface<FirstDayTask> {};

TEST_P(FirstDay, TaskRunsAsAShortScript) {
  QorWriteTestFile(At("new.txt"), "fresh");
  QorWriteTestFile(At("old.txt"), "stale");
  // The first entry is the access time and the second the modification time, each in seconds and
  // nanoseconds since 1970. They are set after the file is written, because writing would set the
  // time to now.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, At("old.txt").c_str(), old, 0), 0);
  QorMakeTestDirectory(At("sub"));
  // 3221225472 bytes, more than a 32-bit size can hold, so a task that adds up sizes in 32 bits
  // would fail. With the 5, 5 and 2 bytes of the other files the tree comes to 3221225484.
  QorMakeSparseTestFile(At("sub/big.bin"), 3LL << 30);
  QorWriteTestFile(At("sub/archive.tar.gz"), "gz");
  HostRun run = Run(GetParam().script);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, WithTree(GetParam().out));
}

// Each task gets a freshly made tree, so those that move or copy files do not affect the others.
// The total 3221225484 is expected twice, once from a walk that adds up Length and once from the
// folder's own Size. Only the part after the last dot is the extension: archive.tar.gz gives "gz"
// and "archive.tar".
INSTANTIATE_TEST_SUITE_P(
    Tasks, FirstDay,
    ::testing::Values(
        FirstDayTask{"FilesChangedInTheLastDay",
                     R"lua(for file in each(FileSystem:GetFolder(arg[1]).Files) do
  if file.DateLastModified > os.time() - 86400 then print(file.Name) end
end)lua",
                     "new.txt\n"},
        FirstDayTask{"AWalkTotalsAFileOfThreeGibibytes",
                     R"lua(local total, folders = 0, {FileSystem:GetFolder(arg[1])}
while #folders > 0 do
  local folder = table.remove(folders)
  for file in each(folder.Files) do total = total + file.Length end
  for sub in each(folder.SubFolders) do folders[#folders + 1] = sub end
end
print(total))lua",
                     "3221225484\n"},
        FirstDayTask{"ExtensionAndBaseNameWithoutPatterns",
                     R"lua(local path = FileSystem:BuildPath(arg[1], "sub/archive.tar.gz")
print(FileSystem:GetExtensionName(path), FileSystem:GetBaseName(path),
      FileSystem:GetParentFolderName(path) == FileSystem:GetFolder(arg[1] .. "/sub").Path))lua",
                     "gz\tarchive.tar\ttrue\n"},
        FirstDayTask{"AFolderTotalWithoutARecursionOfItsOwn",
                     R"lua(print(FileSystem:GetFolder(arg[1]).Size))lua", "3221225484\n"},
        FirstDayTask{"AFileMovedByPathToANewNameAndIntoAFolder",
                     R"lua(local fs, root = FileSystem, arg[1]
fs:MoveFile(root .. "/old.txt", root .. "/sub/")
fs:MoveFile(root .. "/sub/old.txt", root .. "/sub/kept.txt")
print(fs:FileExists(root .. "/old.txt"), fs:GetFile(root .. "/sub/kept.txt").Length))lua",
                     "false\t5\n"},
        FirstDayTask{"FreeSpaceCheckedBeforeACopy",
                     R"lua(local fs, root = FileSystem, arg[1]
local source = fs:GetFile(root .. "/new.txt")
if fs:AvailableSpace(root) > source.Length then
  fs:CopyFileW(source.Path, root .. "/copy.txt", false)
end
print(fs:FileExists(root .. "/copy.txt"), fs:TotalSpace(root) >= fs:AvailableSpace(root)))lua",
                     "true\ttrue\n"},
        FirstDayTask{"WhenAFileWasLastChanged",
                     R"lua(local file = FileSystem:GetFile(arg[1] .. "/old.txt")
print(os.date("!%F %T", file.DateLastModified), file.Attributes)
file.DateLastModified = os.time()
print(file.DateLastModified > os.time() - 60))lua",
                     "2001-09-09 01:46:40\t0\ntrue\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The recipes of examples/recipes/, each on the same small tree: a.txt, sub/b.txt,
// sub/deep/c.txt (both last changed in 2001) and, where the recipe asks for one, a sparse file
// of 3 GiB.
struct RecipeCase {
  const char* label;
  // The first entry is the recipe's file name under examples/recipes; the others are passed on to
  // the recipe.
  std::vector<std::string> arguments;  // "TREE" stands for the tree's path, "TEMP" for the temp
  bool hugeFile;
  int exitCode;
  const char* out;  // "TREE" as above
  const char* err;
  std::vector<std::pair<std::string, std::string>> disk;  // relative to TEMP: contents, or "-"
                                                          // for a path that must not exist
};

void PrintTo(const RecipeCase& c, std::ostream* os) { *os << c.label; }

class Recipe : public ScriptHost, public ::testing::WithParamInterface<RecipeCase> {
 protected:
  // Replaces TREE first and TEMP second. As in WithTree, the search continues behind the inserted
  // path.
  std::string Fill(std::string text) const {
    text = WithTree(text);
    for (std::size_t at = 0; (at = text.find("TEMP", at)) != std::string::npos;
         at += temp.Path().size())
      text.replace(at, 4, temp.Path());
    return text;
  }
};

TEST_P(Recipe, RunsOnTheFixtureTree) {
  const RecipeCase& c = GetParam();
  // The sizes are 5, 12 and 1 bytes, 18 in all, and the expected totals rest on them. With the
  // sparse file the tree comes to 3221225490, and sub alone, without a.txt, to 3221225485.
  QorWriteTestFile(At("a.txt"), "hello");
  QorMakeTestDirectory(At("sub"));
  QorWriteTestFile(At("sub/b.txt"), "longer text\n");
  QorMakeTestDirectory(At("sub/deep"));
  QorWriteTestFile(At("sub/deep/c.txt"), "x");
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // One second before `old`, so that sorting by time has one right answer: c.txt comes before
  // a.txt. b.txt keeps the present time and must survive a cleanup of files older than 30 days.
  const struct timespec older[2] = {{999999999, 0}, {999999999, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, At("a.txt").c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, At("sub/deep/c.txt").c_str(), older, 0), 0);
  if (c.hugeFile) QorMakeSparseTestFile(At("sub/huge.bin"), 3LL << 30);
  std::vector<std::string> arguments = {"--check-leaks"};
  // The recipe is run from the source tree, so its own file is tested, not a copy; the remaining
  // arguments have their placeholders filled in.
  for (std::size_t i = 0; i < c.arguments.size(); ++i)
    arguments.push_back(i == 0 ? std::string(ZANDREL_SOURCE_DIR) + "/examples/recipes/" +
                                     c.arguments[0]
                               : Fill(c.arguments[i]));
  HostRun run = RunHost(temp, arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_EQ(run.out, Fill(c.out));
  EXPECT_EQ(run.err, Fill(c.err));
  // The disk is checked even for runs that must fail, so a recipe that refuses its arguments is
  // also shown to have changed nothing in the paths listed.
  for (const auto& [path, contents] : c.disk) {
    if (contents == "-")
      EXPECT_FALSE(QorTestPathExists(temp.Child(path))) << path;
    else
      EXPECT_EQ(QorReadTestFile(temp.Child(path)), contents) << path;
  }
}

// The totals can be checked against the tree: cleanup finds 5 + 1 = 6 bytes, and the log is one
// line of 8 bytes and three of 12, 44 in all. The copy counts the top folder among its 3 folders.
// In the rename clash, huge.bin would become b.txt, which exists, so no file is renamed.
INSTANTIATE_TEST_SUITE_P(
    Recipes, Recipe,
    ::testing::Values(
        RecipeCase{"TreeWithSizes",
                   {"tree.lua", "TREE"},
                   true,
                   0,
                   "TREE/  3221225490\n"
                   "  a.txt  5\n"
                   "  sub/  3221225485\n"
                   "    b.txt  12\n"
                   "    huge.bin  3221225472\n"
                   "    deep/  1\n"
                   "      c.txt  1\n",
                   "",
                   {}},
        RecipeCase{"LargestFilesWhateverTheirSize",
                   {"largest.lua", "TREE", "3"},
                   true,
                   0,
                   "  3221225472  TREE/sub/huge.bin\n"
                   "          12  TREE/sub/b.txt\n"
                   "           5  TREE/a.txt\n",
                   "",
                   {}},
        RecipeCase{"CleanupListsTheOldFilesAndDeletesNothing",
                   {"cleanup.lua", "TREE", "30"},
                   false,
                   0,
                   "2001-09-09 01:46:39  TREE/sub/deep/c.txt\n"
                   "2001-09-09 01:46:40  TREE/a.txt\n"
                   "2 files, 6 bytes older than 30 days; --delete deletes them\n",
                   "",
                   {{"tree/a.txt", "hello"}, {"tree/sub/deep/c.txt", "x"}}},
        RecipeCase{"CleanupDeletesWhenTold",
                   {"cleanup.lua", "TREE", "30", "--delete"},
                   false,
                   0,
                   "2001-09-09 01:46:39  TREE/sub/deep/c.txt\n"
                   "2001-09-09 01:46:40  TREE/a.txt\n"
                   "2 files, 6 bytes deleted\n",
                   "",
                   {{"tree/a.txt", "-"},
                    {"tree/sub/deep/c.txt", "-"},
                    {"tree/sub/b.txt", "longer text\n"}}},
        RecipeCase{"CleanupRefusesWhatIsNotANumberOfDays",
                   {"cleanup.lua", "TREE", "a month", "--delete"},
                   false,
                   1,
                   "",
                   "zandrel: usage: zandrel cleanup.lua FOLDER DAYS [--delete]\n",
                   {{"tree/a.txt", "hello"}}},
        RecipeCase{"CleanupRefusesAnUnknownFlag",
                   {"cleanup.lua", "TREE", "30", "--force"},
                   false,
                   1,
                   "",
                   "zandrel: usage: zandrel cleanup.lua FOLDER DAYS [--delete]\n",
                   {{"tree/a.txt", "hello"}}},
        RecipeCase{"LogWrittenAppendedAndReadBack",
                   {"log.lua", "TREE"},
                   false,
                   0,
                   "1: started\n2: step 1 done\n3: step 2 done\n4: step 3 done\n"
                   "TREE/run.log: 4 lines, 44 bytes\n",
                   "",
                   {{"tree/run.log", "started\nstep 1 done\nstep 2 done\nstep 3 done\n"}}},
        RecipeCase{"LogRefusesAnEmptyFolder",
                   {"log.lua", ""},
                   false,
                   1,
                   "",
                   "zandrel: usage: zandrel log.lua FOLDER\n",
                   {}},
        RecipeCase{"RenameByPattern",
                   {"rename.lua", "TREE", "^(%a)%.txt$", "%1-renamed.md"},
                   false,
                   0,
                   "a.txt -> a-renamed.md\n1 renamed\n",
                   "",
                   {{"tree/a-renamed.md", "hello"}, {"tree/a.txt", "-"}}},
        RecipeCase{"RenameRefusesAClashAndRenamesNothing",
                   {"rename.lua", "TREE/sub", ".*", "b.txt"},
                   true,
                   1,
                   "",
                   "zandrel: nothing renamed:\n  huge.bin -> b.txt: b.txt exists\n",
                   {{"tree/sub/b.txt", "longer text\n"}}},
        RecipeCase{"CopyAndCompareEveryByte",
                   {"copycompare.lua", "TREE", "TEMP/copy"},
                   false,
                   0,
                   "3 files in 3 folders, 18 bytes: the copy is the same\n",
                   "",
                   {{"copy/a.txt", "hello"}, {"copy/sub/deep/c.txt", "x"}}},
        RecipeCase{"CopyRefusesACopyIntoItself",
                   {"copycompare.lua", "TREE", "TREE/sub"},
                   false,
                   1,
                   "",
                   "zandrel: copycompare.lua:8: fs:CopyFolder(\"TREE\", \"TREE/sub\"): 0x800700B7 "
                   "already exists\n",
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder linked into the tree holds files of another tree: cleanup.lua leaves them.
TEST_F(ScriptHost, CleanupLeavesTheFilesOfALinkedFolder) {
  // Lies beside the tree in the temp folder, so the link is the one way from the tree to it.
  const std::string outside = temp.Child("outside");
  QorMakeTestDirectory(outside);
  QorWriteTestFile(outside + "/precious.txt", "keep");
  QorWriteTestFile(At("old.txt"), "old");
  // Both files get the same old time. By age alone precious.txt would be deleted too, so its
  // survival shows that the linked folder was not entered.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& path : {outside + "/precious.txt", At("old.txt")})
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ASSERT_EQ(::symlink(outside.c_str(), At("link").c_str()), 0);
  HostRun run = RunHost(
      temp, {"--check-leaks", std::string(ZANDREL_SOURCE_DIR) + "/examples/recipes/cleanup.lua",
             tree, "30", "--delete"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  // One file of 3 bytes: the linked folder's file must not be counted either.
  EXPECT_EQ(run.out, WithTree("2001-09-09 01:46:40  TREE/old.txt\n1 files, 3 bytes deleted\n"));
  EXPECT_EQ(QorReadTestFile(outside + "/precious.txt"), "keep");
  EXPECT_FALSE(QorTestPathExists(At("old.txt")));
}

// scripts/zandrel.sh tells a script from the tour's folder by what the first argument is:
// a file runs as a script whatever its name, a folder is toured.
TEST(ZandrelScript, RunsAFileAsAScriptAndTakesAFolderForTheTour) {
  // The job's name does not end in .lua on purpose, so the choice cannot rest on the extension.
  QorTempDirectory temp;
  const std::string job = temp.Child("job.script"), tree = temp.Child("tree");
  QorWriteTestFile(job, "print('ran', arg[1])\n");
  QorMakeTestDirectory(tree);
  QorWriteTestFile(tree + "/only.txt", "x\n");
  // Tells the shell script which program to start. The child gets it through `environ`, and it
  // stays set in this test process after the test.
  setenv("ZANDREL_PROGRAM", ZANDREL_HOST_PATH, 1);
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string outHas, errHas;
  };
  // The second case puts an option before the folder, which must still be taken for the tour. The
  // third names nothing that exists: it goes to the program as a script and ends with the
  // program's own code 2.
  const Case cases[] = {
      {{job, "one"}, 0, "ran\tone\n", ""},
      {{"--trace", tree}, 0, tree + ": 1 files, 0 folders\n", "trace: QorIAFileSystem.GetFolder"},
      {{temp.Child("missing.lua")}, 2, "", "zandrel: cannot open script"},
  };
  for (const Case& c : cases) {
    // "sh" is argv[0] for the shell, and the script's path is the first argument it acts on.
    std::vector<std::string> words = {"sh",
                                      std::string(ZANDREL_SOURCE_DIR) + "/scripts/zandrel.sh"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    HostRun run = RunProgram(temp, "/bin/sh", words);
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // An empty expected text is found at position 0, so a case can leave one of the streams
    // unchecked.
    EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
  }
}

// zandrel -i on piped input runs each line as it comes; input that ends inside a statement
// left open is that statement's error, and a failed session.
TEST(PipedSession, RunsTheLinesAndFailsOnAnUnfinishedStatement) {
  QorTempDirectory temp;
  struct Case {
    const char* input;
    int exitCode;
    const char* out;
    const char* err;
  };
  // A line that is just an expression has its value printed, and x lives on from one line to the
  // next. A statement may span lines and runs when it is complete. In the third case nothing is
  // printed, since the loop was never closed; in the fourth the "a" is, as that line had already
  // run.
  const Case cases[] = {
      {"x = 1\nprint(x)\nx + 1\n", 0, "1\n2\n", ""},
      {"for i = 1, 2 do\nprint(i) end\n", 0, "1\n2\n", ""},
      {"for i=1,2 do print(i)\n", 1, "", "stdin:1: 'end' expected near <eof>\n"},
      {"print('a')\nt = {\n1,\n", 1, "a\n", "stdin:2: unexpected symbol near <eof>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = temp.Child("input.lua");
    QorWriteTestFile(input, c.input);
    // The input file takes the place of a terminal, and its end is the end of the session.
    HostRun run = RunProgram(temp, ZANDREL_HOST_PATH, {"zandrel", "--check-leaks", "-i"}, input);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The generated parts of the documents are what the interface descriptions say: the reference
// in docs/interfaces.md whole, and its Traps in the scripting guide between two markers.
constexpr const char* kRegenerate = "run `sh scripts/update-docs.sh` to write the documents again";

// The whole text is compared byte for byte, so a changed interface description fails here until
// the document has been written again.
TEST(InterfaceReference, DocsMatchTheDescriptions) {
  QorTempDirectory temp;
  HostRun run = RunHost(temp, {"--list-interfaces"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, QorReadTestFile(std::string(ZANDREL_SOURCE_DIR) + "/docs/interfaces.md"))
      << kRegenerate;
}

TEST(InterfaceReference, ScriptingGuideCarriesTheTraps) {
  QorTempDirectory temp;
  HostRun run = RunHost(temp, {"--list-interfaces"});
  ASSERT_EQ(run.exitCode, 0);
  // The line breaks around the words make this match a heading line of its own, followed by an
  // empty line, and not a mention within a sentence.
  const std::size_t heading = run.out.find("\n## Traps\n\n");
  ASSERT_NE(heading, std::string::npos);
  const std::size_t first = heading + std::strlen("\n## Traps\n\n");
  // Takes the text up to the next heading of any level. If none follows, find gives npos, the
  // count becomes larger than what is left, and substr stops at the end of the text.
  std::string traps = run.out.substr(first, run.out.find("\n#", first) - first);
  // Drops the line ends at the end of the section, because the guide's text stops right before its
  // closing marker. For a text of nothing but line ends, npos + 1 is 0 and all of it is erased.
  traps.erase(traps.find_last_not_of('\n') + 1);
  const std::string guide = QorReadTestFile(std::string(ZANDREL_SOURCE_DIR) + "/docs/scripting.md");
  // The opening marker includes the line end after it and the closing marker the one before it, so
  // neither counts as part of the text between them.
  const std::string begin = "<!-- traps:begin -->\n", end = "\n<!-- traps:end -->";
  const std::size_t from = guide.find(begin), to = guide.find(end);
  // Both positions must be known before the subtraction below, which would give a meaningless
  // length with npos.
  ASSERT_NE(from, std::string::npos) << kRegenerate;
  ASSERT_NE(to, std::string::npos) << kRegenerate;
  EXPECT_EQ(guide.substr(from + begin.size(), to - from - begin.size()), traps) << kRegenerate;
}

}  // namespace

namespace {

// The host shows the reason the failing operation recorded; none of its code looks at the
// disk itself (a status, an access test, a listing) to guess one.
TEST(HostSources, AskTheFileSystemNothingToExplainAFailure) {
  // Searched as plain text, case included, so "stat(" also catches lstat( and fstat(, while a
  // method spelled FileExists( is not caught by "exists(". A mention in a comment counts as well.
  const char* const asking[] = {"stat(",
                                "access(",
                                "opendir(",
                                "readdir(",
                                "scandir(",
                                "nftw(",
                                "glob(",
                                "exists(",
                                "is_directory(",
                                "is_regular_file(",
                                "directory_iterator",
                                "canonical(",
                                "QorFileStat",
                                "_QorFileAccess",
                                "QorOpenDirectory",
                                "realpath("};
  int sources = 0;
  // Looks at the files directly in the host folder; folders below it are not entered.
  for (const auto& entry : std::filesystem::directory_iterator(ZANDREL_SOURCE_DIR "/host")) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 ||
        (name.substr(name.size() - 2) != ".h" && name.substr(name.size() - 4) != ".cpp"))
      continue;
    ++sources;
    const std::string text = QorReadTestFile(entry.path().string());
    // All the words are tried on each source, and a hit names both the file and the word.
    for (const char* call : asking)
      EXPECT_EQ(text.find(call), std::string::npos) << name << ": " << call;
  }
  // Guards against a pass without a look: had the folder moved or the name filter stopped
  // matching, no source would be searched and no check above could fail.
  EXPECT_GT(sources, 10);
}

}  // namespace
