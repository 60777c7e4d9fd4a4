// zandrel: the Python module. `import zandrel` gives the three objects that Lua scripts find
// as globals, as functions, and drives them by name (QorPythonObjects.h). Calls keep the GIL
// from start to end: the module's objects are called from one thread at a time.
#include <pybind11/pybind11.h>

#include "QorPythonErrors.h"
#include "QorPythonObjects.h"
#include "QorPythonStub.h"
#include "QorScriptObjects.h"
#include "QorTieRuntime.h"

namespace py = pybind11;

namespace {

// The objects' maker for the process: an application root made here lives until the
// interpreter ends.
QorScriptObjects& Objects() {
  static auto* objects = new QorScriptObjects();
  return *objects;
}

// The Python value of a made object, or zandrel.Error naming what could not be made.
py::object Give(const char* name, QorMadeObject made) {
  if (QorFailed(made.rc) || !made.object) {
    QorCallOutcome outcome;
    outcome.rc = QorFailed(made.rc) ? made.rc : E_POINTER;
    const QorPythonSite site{QorCallForm::Method, name, nullptr, nullptr, 0};
    QorPythonRaiseFailure(site, outcome);
    throw py::error_already_set();
  }
  PyObject* value = QorPythonWrap(made.object);
  if (!value) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

}  // namespace

PYBIND11_MODULE(zandrel, module) {
  module.doc() =
      "Drives the Zandrel module's objects by name, as its Lua host does: FileSystem(), "
      "SystemConfiguration() and Application() give the three objects that Lua scripts find "
      "as globals. help(obj) lists an object's operations.";
  if (!QorPythonAddError(module.ptr()) || !QorPythonAddTypes(module.ptr()))
    throw py::error_already_set();
  module.def(
      "FileSystem", [] { return Give("FileSystem", QorScriptObjects::FileSystem()); },
      "The file-system root (QorIAFileSystem).");
  module.def(
      "SystemConfiguration",
      [] { return Give("SystemConfiguration", QorScriptObjects::SystemConfiguration()); },
      "A system configuration object (QorIASystemConfiguration).");
  module.def(
      "Application", [] { return Give("Application", Objects().Application()); },
      "The application root's extension (QorIARootApp).");
  module.def(
      "live_ties", [] { return QorLiveTieCount(); },
      "The number of tie objects alive in the process: 0 once a script has let go of every "
      "object it was given (as the Lua host's --check-leaks counts them).");
  module.def("_interface_stub", &QorPythonStub,
             "The text of zandrel.pyi, written from the interface descriptions.");
}
