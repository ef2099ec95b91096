// Internal interface of the _Mavvet module: shared helpers, and the definers
// of its classes that module.cpp calls in load order.
//
// Each class is declared in one file under classes/ (members in definition
// order, signatures and defaults made once); a member's body is a plain C++
// function in a namespace named after the class, living in the translation
// unit of the subsystem that gives it behaviour: sim_master.h for the
// simulated master (SimBaseDriver, SimMasterCommon, SimMasterCore,
// SimMasterDriver), sim_device.h for the simulated device (SimData,
// SimCommon, SimCore, Sim).
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::mavvet {

namespace py = pybind11;
namespace tk = velmora::tk;

// Attribute of _Mavvet at call time (classes, and the modules it binds).
inline py::object attr(py::handle name) { return tk::sysattr("velmora.base._Mavvet"_n, name); }
template <tk::Literal L>
py::object attr() {
    return attr(tk::name<L>());
}

// The toolkit's attribute access, used on nearly every line of the module,
// and its declaration helpers.
using tk::get;
using tk::not_yet;
using tk::range;
using tk::set;

// CommonDriverManager.iodd._logger when the API object is set, else null.
using tk::api_logger;

// time.time(), looked up at each call.
inline py::object now() { return tk::call(tk::sysattr("time"_n, "time"_n)); }

// HalvexException "Simulation device already plugged in: <address> port
// <port>. Unplug first." for a simulated device driver on a master's port.
[[noreturn]] void refuse_plugged_in(py::handle simdrv);

// ------------------------------------------------------ module definition

void imports(py::module_ m);  // the names bound before the classes

// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_sim_base_driver(py::module_ m);
[[gnu::cold]] void define_sim_master_common(py::module_ m);
[[gnu::cold]] void define_sim_master_core(py::module_ m);
[[gnu::cold]] void define_sim_master_driver(py::module_ m);
[[gnu::cold]] void define_sim_data(py::module_ m);
[[gnu::cold]] void define_sim_common(py::module_ m);
[[gnu::cold]] void define_sim_core(py::module_ m);
[[gnu::cold]] void define_sim(py::module_ m);

}  // namespace velmora::mavvet
