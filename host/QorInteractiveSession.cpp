#include "QorInteractiveSession.h"

#include <editline/readline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <lua.hpp>
#include <new>
#include <string>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorInterfaceDescription.h"
#include "QorLuaAutomation.h"
#include "QorScriptError.h"

namespace {

// The session's state for libedit's completion callback, which has no argument of its own.
lua_State* completionState = nullptr;

// lua_pcall's function for the completion: the value that the chain `a.b.c` (upvalue-free;
// the chain is the light userdata at 1) reaches from the globals, each step a field read, so
// an object's property is read on the way.
int EvaluateChain(lua_State* L) {
  const auto* chain = static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushglobaltable(L);
  std::size_t from = 0;
  while (from <= chain->size()) {
    std::size_t dot = chain->find('.', from);
    if (dot == std::string::npos) dot = chain->size();
    lua_pushlstring(L, chain->data() + from, dot - from);
    lua_gettable(L, -2);
    lua_remove(L, -2);
    from = dot + 1;
  }
  return 1;
}

struct Completion {
  std::vector<std::string>* names;
  const std::string* prefix;
  char separator;  // '.', ':' or 0 for a global
};

bool StartsWithIgnoringCase(const std::string& name, const std::string& prefix) {
  if (prefix.size() > name.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Adds the names that complete the prefix on the value at the top: an object's members (its
// methods after ':', its properties after '.'), a table's string keys.
void AddNames(lua_State* L, const Completion& completion) {
  std::vector<std::string>& names = *completion.names;
  if (QorBaseUnknown* object = QorLuaToObject(L, -1)) {
    const QorInterfaceDescription* description = QorFindInterfaceDescription(object->IsA());
    for (int i = 0; description && i < description->operationCount; ++i) {
      const QorOperationDescription& op = description->operations[i];
      bool method = op.kind == QorOperationKind::Method;
      if (op.memberId == DISPID_NEWENUM || method != (completion.separator == ':')) continue;
      std::string name = op.memberName;
      if (StartsWithIgnoringCase(name, *completion.prefix) &&
          std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
    return;
  }
  if (!lua_istable(L, -1)) return;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::string name = lua_tostring(L, -2);
      if (name.compare(0, completion.prefix->size(), *completion.prefix) == 0)
        names.push_back(name);
    }
    lua_pop(L, 1);
  }
}

// lua_pcall's function: the names for the Completion at 1, on the value at 2.
int CollectNames(lua_State* L) {
  const auto* completion = static_cast<const Completion*>(lua_touserdata(L, 1));
  lua_settop(L, 2);
  try {
    AddNames(L, *completion);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// The chain of names and fields that ends just before `end` in `line` ("fs.TemporaryDirectory"
// before ".Pa"), or empty when what stands there is not such a chain.
std::string ChainBefore(const char* line, int end) {
  int from = end;
  while (from > 0 && (std::isalnum(static_cast<unsigned char>(line[from - 1])) ||
                      line[from - 1] == '_' || line[from - 1] == '.'))
    --from;
  std::string chain(line + from, line + end);
  if (chain.empty() || chain.front() == '.' || chain.back() == '.' ||
      chain.find("..") != std::string::npos || std::isdigit(static_cast<unsigned char>(chain[0])))
    return "";
  return chain;
}

std::vector<std::string> Candidates(const char* text, int start) {
  std::vector<std::string> names;
  lua_State* L = completionState;
  std::string prefix = text;
  Completion completion{&names, &prefix, 0};
  const char* line = rl_line_buffer;
  if (start > 0 && (line[start - 1] == '.' || line[start - 1] == ':')) {
    completion.separator = line[start - 1];
    std::string chain = ChainBefore(line, start - 1);
    if (chain.empty()) return names;
    lua_pushcfunction(L, &CollectNames);
    lua_pushlightuserdata(L, &completion);
    lua_pushcfunction(L, &EvaluateChain);
    lua_pushlightuserdata(L, &chain);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      lua_pop(L, 3);
      return names;
    }
  } else {
    lua_pushcfunction(L, &CollectNames);
    lua_pushlightuserdata(L, &completion);
    lua_pushglobaltable(L);
  }
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> pending;

char* NextCandidate(const char* text, int state) {
  (void)text;
  static std::size_t next = 0;
  if (state == 0) next = 0;
  if (next >= pending.size()) return nullptr;
  return strdup(pending[next++].c_str());
}

char** Complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // no file names
  try {
    pending = Candidates(text, start);
  } catch (const std::bad_alloc&) {
    pending.clear();
  }
  if (pending.empty()) return nullptr;
  return rl_completion_matches(text, &NextCandidate);
}

// Ctrl-C. While a chunk runs (`running` is its state), the handler sets a hook that stops the
// chunk at its next step, as the stock interpreter does: a hook is all that may be touched from
// a signal handler. Elsewhere in a terminal session it only marks the interruption: at the
// prompt, reading is interrupted (the handler has no SA_RESTART), the line editor returns and
// the line is dropped; between a line's reading and its run, the run stops at once. On piped
// input Ctrl-C outside a chunk ends the process, as it would without the handler. Lock-free
// atomics are what a signal handler may read and write.
std::atomic<lua_State*> running = nullptr;
std::atomic<bool> interrupted = false;
std::atomic<bool> onTerminal = false;
static_assert(std::atomic<lua_State*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

void StopChunk(lua_State* L, lua_Debug*) {
  lua_sethook(L, nullptr, 0, 0);
  if (onTerminal) std::fputc('\n', stdout);  // after the "^C" that the terminal shows
  luaL_error(L, "interrupted");
}

void SetStopHook(lua_State* L) {
  lua_sethook(L, &StopChunk, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

extern "C" void OnInterrupt(int signal) {
  if (lua_State* L = running) {
    SetStopHook(L);
  } else if (onTerminal) {
    interrupted = true;
  } else {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// Runs the function under its arguments (`count` of them) as lua_pcall does, interruptible.
int RunInterruptibly(lua_State* L, int count, int results) {
  running = L;
  if (interrupted.exchange(false)) SetStopHook(L);
  int status = lua_pcall(L, count, results, 0);
  running = nullptr;
  lua_sethook(L, nullptr, 0, 0);  // a Ctrl-C that came as the chunk ended
  return status;
}

// The history of terminal sessions: $XDG_STATE_HOME/zandrel/history, or under
// ~/.local/state when the variable is unset, empty or not absolute. Empty when there is
// no home either.
std::string HistoryPath() {
  std::string folder;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folder = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  return folder + "/zandrel/history";
}

// Makes the folders that lead to `path` (private to the user, as state folders are).
void MakeFoldersFor(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
}

// Keeps the history after each line, so that a session that ends by os.exit or a signal
// loses nothing: the whole history goes to a new file beside the old one, renamed over it.
void SaveHistory(const std::string& path) {
  if (path.empty()) return;
  std::string fresh = path + ".XXXXXX";
  int descriptor = mkstemp(fresh.data());
  if (descriptor < 0) {
    MakeFoldersFor(path);
    fresh = path + ".XXXXXX";  // a failed mkstemp leaves the template spent
    descriptor = mkstemp(fresh.data());
    if (descriptor < 0) return;
  }
  close(descriptor);
  if (write_history(fresh.c_str()) != 0 || std::rename(fresh.c_str(), path.c_str()) != 0)
    unlink(fresh.c_str());
}

enum class Input { Line, Interrupted, End };

// A line of input, with or without the terminal's editing.
Input ReadLine(bool terminal, const char* prompt, const std::string& history, std::string& line) {
  if (!terminal) return std::getline(std::cin, line) ? Input::Line : Input::End;
  interrupted = false;
  char* read = readline(prompt);
  if (interrupted.exchange(false)) {
    std::free(read);
    std::fputs("^C\n", stdout);
    std::fflush(stdout);
    return Input::Interrupted;
  }
  if (!read) return Input::End;
  line = read;
  if (*read) {
    add_history(read);
    SaveHistory(history);
  }
  std::free(read);
  return Input::Line;
}

// lua_pcall's function: prints the values at 1.. with tostring, tab-separated.
int PrintValues(lua_State* L) {
  int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i) {
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, i, &length);
    if (i > 1) std::fputc('\t', stdout);
    std::fwrite(text, 1, length, stdout);
    lua_pop(L, 1);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

// Loads `code` as an expression when it is one, else as a statement. LUA_OK with the chunk
// pushed, or Lua's status with the message.
int Load(lua_State* L, const std::string& code) {
  std::string expression = "return " + code + ";";
  if (luaL_loadbuffer(L, expression.data(), expression.size(), "=stdin") == LUA_OK) return LUA_OK;
  lua_pop(L, 1);
  return luaL_loadbuffer(L, code.data(), code.size(), "=stdin");
}

// True when the load failed only because the input stops early (a block left open).
bool Incomplete(lua_State* L, int status) {
  if (status != LUA_ERRSYNTAX) return false;
  std::size_t length = 0;
  const char* message = lua_tolstring(L, -1, &length);
  constexpr char kEnd[] = "<eof>";
  return message && length >= sizeof kEnd - 1 &&
         std::strcmp(message + length - (sizeof kEnd - 1), kEnd) == 0;
}

void ShowError(lua_State* L) {
  std::fprintf(stderr, "%s\n", QorScriptErrorText(L));
  std::fflush(stderr);
  lua_pop(L, 1);
}

// Reads and runs until the end of input; the exit code: 1 when the input ends inside a
// statement left open, which is shown as the error it is.
int Loop(lua_State* L, bool terminal, const std::string& history) {
  std::string code, line;
  for (;;) {
    Input input = ReadLine(terminal, code.empty() ? "> " : ">> ", history, line);
    if (input == Input::End) break;
    if (input == Input::Interrupted) {
      code.clear();
      continue;
    }
    if (!code.empty()) code += "\n";
    code += line;
    int base = lua_gettop(L);
    int status = Load(L, code);
    if (Incomplete(L, status)) {
      lua_pop(L, 1);
      continue;
    }
    code.clear();
    if (status != LUA_OK) {
      ShowError(L);
      continue;
    }
    if (RunInterruptibly(L, 0, LUA_MULTRET) != LUA_OK) {
      ShowError(L);
      continue;
    }
    int results = lua_gettop(L) - base;
    if (results > 0) {
      lua_pushcfunction(L, &PrintValues);
      lua_insert(L, base + 1);
      if (RunInterruptibly(L, results, 0) != LUA_OK) ShowError(L);
    }
    lua_settop(L, base);
  }
  if (code.empty()) return 0;
  if (terminal) std::fputc('\n', stdout);
  // The statement's own message ("'end' expected near <eof>").
  if (luaL_loadbuffer(L, code.data(), code.size(), "=stdin") == LUA_OK)
    lua_pushstring(L, "the input ended inside a statement");
  ShowError(L);
  return 1;
}

}  // namespace

int QorRunInteractiveSession(lua_State* L) {
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  onTerminal = terminal;
  if (terminal) {
    completionState = L;
    rl_readline_name = "zandrel";
    rl_basic_word_break_characters = " \t\n\"\\'`@$><=;|&{(.:[]),+-*/%^~#";
    rl_attempted_completion_function = &Complete;
    rl_completion_append_character = 0;
    std::printf(
        "zandrel: Lua %s with FileSystem, SystemConfiguration and Application; help() "
        "lists them, end of input ends.\n",
        LUA_VERSION_MAJOR "." LUA_VERSION_MINOR);
  }
  struct sigaction interrupt {
  }, previous{};
  interrupt.sa_handler = &OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &previous);
  int code = 1;
  try {
    std::string history;
    if (terminal) {
      history = HistoryPath();
      stifle_history(1000);
      if (!history.empty()) read_history(history.c_str());
    }
    code = Loop(L, terminal, history);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zandrel: not enough memory for the session\n");
  }
  sigaction(SIGINT, &previous, nullptr);
  if (terminal && code == 0) std::fputc('\n', stdout);
  completionState = nullptr;
  return code;
}
