// zandrel: the application's script engine on this machine. Runs a Lua script that drives
// the module's objects by name through late-bound dispatch.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <lua.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QorCallOnExit.h"
#include "QorInteractiveSession.h"
#include "QorInterfaceTables.h"
#include "QorLuaAutomation.h"
#include "QorLuaState.h"
#include "QorResult.h"
#include "QorScriptError.h"
#include "QorScriptObjects.h"
#include "QorTieRuntime.h"
#include "QorTraceObserver.h"

namespace {

constexpr int kScriptFailed = 1;
constexpr int kUsageError = 2;
constexpr int kLeftAlive = 3;

const char* const kUsage =
    "usage: zandrel [--trace] [--check-leaks] SCRIPT [ARGUMENT...]\n"
    "       zandrel [--trace] [--check-leaks] -i [ARGUMENT...]\n"
    "       zandrel [--trace] [--check-leaks] [--tour [TREE]]\n"
    "       zandrel --list-interfaces | --version | --help\n"
    "\n"
    "Runs a Lua script with the globals FileSystem, SystemConfiguration and Application;\n"
    "the arguments are in the table `arg` (arg[0] is the script). Without a script, or\n"
    "with --tour, runs the bundled tour on TREE (default: the bundled sample tree; both\n"
    "are in share/zandrel beside the program's folder, with the recipes).\n"
    "help() in a script or in -i lists the globals, help(obj) an object's operations.\n"
    "\n"
    "  -i, --interactive  read statements and expressions and run each at once (line\n"
    "                     editing, history and Tab completion on a terminal)\n"
    "  --trace            print each automation call on standard error as it passes the\n"
    "                     hooks: interface, operation, inputs, method number, result code\n"
    "  --check-leaks      fail (exit 3) when a tie is still alive after the script\n"
    "  --list-interfaces  print the automation interfaces' operations (Markdown)\n"
    "  --version          print the version of zandrel and of its Lua\n"
    "\n"
    "Exit status:\n"
    "  0  the script ran to its end (or -i reached the end of its input)\n"
    "  1  the script raised an error, -i's input ended inside a statement, or the script\n"
    "     engine could not start\n"
    "  2  a usage error: an unknown option, or a script that cannot be read or compiled\n"
    "  3  --check-leaks found ties alive after a script that ran to its end\n";

struct Options {
  bool trace = false;
  bool checkLeaks = false;
  bool tour = false;
  bool listInterfaces = false;
  bool interactive = false;
  std::vector<std::string> positional;
};

// Parses the options in front of the script; false on an unknown option.
bool ParseOptions(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    }
    if (option == "--trace") {
      options.trace = true;
    } else if (option == "--check-leaks") {
      options.checkLeaks = true;
    } else if (option == "--tour") {
      options.tour = true;
    } else if (option == "-i" || option == "--interactive") {
      options.interactive = true;
    } else if (option == "--list-interfaces") {
      options.listInterfaces = true;
    } else if (option == "--version") {
      std::printf("zandrel %s (%s)\n", ZANDREL_VERSION, LUA_RELEASE);
      std::exit(0);
    } else if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "zandrel: unknown option '%s'\n%s", argv[i], kUsage);
      return false;
    }
  }
  for (; i < argc; ++i) options.positional.push_back(argv[i]);
  return true;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the script; false (and the reason in `error`) when it cannot be read.
bool ReadScript(const std::string& path, std::string& text, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  if (failed) error = std::strerror(errno);
  std::fclose(file);
  return !failed;
}

// The objects that scripts find as globals, each with the reference its global holds.
class ScriptGlobals {
 public:
  // Sets the globals; false (with a message printed) when one cannot be made.
  bool Install(lua_State* L) {
    return Set(L, "FileSystem", QorScriptObjects::FileSystem()) &&
           Set(L, "SystemConfiguration", QorScriptObjects::SystemConfiguration()) &&
           Set(L, "Application", objects_.Application());
  }

 private:
  bool Set(lua_State* L, const char* name, QorMadeObject made) {
    if (QorFailed(made.rc) || !made.object) {
      std::fprintf(stderr, "zandrel: cannot make %s: 0x%08X %s\n", name,
                   static_cast<unsigned>(made.rc), QorResultMessage(made.rc));
      return false;
    }
    if (QorLuaPushObject(L, made.object) != LUA_OK) {
      std::fprintf(stderr, "zandrel: cannot make %s: %s\n", name, lua_tostring(L, -1));
      lua_pop(L, 1);
      return false;
    }
    lua_setglobal(L, name);
    return true;
  }

  QorScriptObjects objects_;
};

// What the engine starts with. Lua's memory may run out at any step, so the steps run under
// lua_pcall (OpenEngine), where an error skips no C++ object.
struct EngineStart {
  ScriptGlobals* globals;
  const std::string* script;
  const std::vector<std::string>* arguments;
  bool installed = false;
};

int OpenEngine(lua_State* L) {
  auto* start = static_cast<EngineStart*>(lua_touserdata(L, 1));
  QorLuaOpenLibraries(L);
  QorLuaOpenAutomation(L);
  start->installed = start->globals->Install(L);
  if (!start->installed) return 0;
  // The table `arg`: arg[0] is the script.
  lua_createtable(L, static_cast<int>(start->arguments->size()), 1);
  lua_pushstring(L, start->script->c_str());
  lua_rawseti(L, -2, 0);
  for (std::size_t i = 0; i < start->arguments->size(); ++i) {
    lua_pushstring(L, (*start->arguments)[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");
  return 0;
}

// Loads and runs the script; the exit code.
int RunScript(lua_State* L, const std::string& path) {
  std::string text, error;
  if (!ReadScript(path, text, error)) {
    std::fprintf(stderr, "zandrel: cannot open script '%s': %s\n", path.c_str(), error.c_str());
    return kUsageError;
  }
  // Messages name the script as "tour.lua:12:", whatever folder it was run from.
  std::string chunk = BaseName(path);
  chunk.insert(chunk.begin(), '@');
  if (luaL_loadbufferx(L, text.data(), text.size(), chunk.c_str(), "t") != LUA_OK) {
    std::fprintf(stderr, "zandrel: %s\n", lua_tostring(L, -1));
    return kUsageError;
  }
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    std::fprintf(stderr, "zandrel: %s\n", QorScriptErrorText(L));
    lua_pop(L, 1);
    return kScriptFailed;
  }
  return 0;
}

// The folder of the bundled tour, sample tree and recipes, found from where the program
// itself is (not where it was called from), so that an installed tree can move. Empty when
// the system does not say where the program is.
std::string DataFolder() {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return "";
  self.resize(static_cast<std::size_t>(length));
  self.erase(self.find_last_of('/') + 1);
  // The program's own path has no links left, so ".." can go by the text alone.
  return std::filesystem::path(self + ZANDREL_DATA_FROM_PROGRAM).lexically_normal().string();
}

int Run(const Options& options) {
  const std::string data = DataFolder();
  std::string script = data + "/tour.lua";
  std::vector<std::string> arguments = options.positional;
  if (options.interactive) {
    if (options.tour) {
      std::fprintf(stderr, "zandrel: -i and --tour exclude each other\n%s", kUsage);
      return kUsageError;
    }
    script = "zandrel";
  } else if (options.tour || arguments.empty()) {
    if (arguments.size() > 1) {
      std::fprintf(stderr, "zandrel: the tour takes one sample tree\n%s", kUsage);
      return kUsageError;
    }
    if (data.empty()) {
      std::fprintf(stderr, "zandrel: cannot find the bundled tour: /proc/self/exe: %s\n",
                   std::strerror(errno));
      return kUsageError;
    }
    if (arguments.empty()) arguments.push_back(data + "/samples");
  } else {
    script = arguments.front();
    arguments.erase(arguments.begin());
  }

  int code = 0;
  {
    ScriptGlobals globals;
    lua_State* L = QorLuaNewState();
    if (!L) {
      std::fprintf(stderr, "zandrel: not enough memory for the script engine\n");
      return kScriptFailed;
    }
    EngineStart start{&globals, &script, &arguments};
    lua_pushcfunction(L, &OpenEngine);
    lua_pushlightuserdata(L, &start);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "zandrel: cannot start the script engine: %s\n", lua_tostring(L, -1));
      code = kScriptFailed;
    } else if (!start.installed) {
      code = kScriptFailed;
    } else {
      std::optional<QorTraceObserver> trace;
      if (options.trace) trace.emplace();
      code = options.interactive ? QorRunInteractiveSession(L) : RunScript(L, script);
    }
    // Every object the script still holds is given back here.
    lua_close(L);
  }
  // What the module keeps until process end goes now, so that the check below sees the end
  // state of the process.
  QorRunExitFunctions();
  if (options.checkLeaks && QorLiveTieCount() != 0) {
    std::fprintf(stderr, "zandrel: %ld ties still alive after the script\n", QorLiveTieCount());
    if (code == 0) code = kLeftAlive;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return kUsageError;
  if (options.listInterfaces) {
    QorWriteInterfaceTables(stdout);
    return 0;
  }
  return Run(options);
}
