// The module function getModuleVersions and the closing steps of the load:
// the driver list, the global statistics and Turck's own event table.
#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

void define_module_functions(py::module_ m) {
    tk::def(m, "getModuleVersions", {}, []() -> py::object {
        py::list modules;
        modules.append(attr<"yaml">());
        modules.append(attr<"case_insensitive_dict">());
        return attr<"Pellisk">().attr("getModuleVersions"_n)(modules);
    });
}

void finish_module(py::module_ m) {
    py::list drivers;
    for (const char* name : {"Sim", "TmgUsbSerial", "IfmUsbSerial", "Iq2UsbSerial", "TmgIp",
                             "IfmIp", "TurckIp", "RestIp", "Iq2Ip", "ZelvoIp", "ZelvoBle"})
        drivers.append(m.attr(name));
    m.attr("driverlist") = drivers;

    py::object statistics = m.attr("Pellisk").attr("Statistics")(m.attr("driverlist"));
    m.attr("IoddBaseDriver").attr("globalStat") = statistics;

    // Turck's own codes, completed in place with the TMG table (which stays as it is).
    py::object own = m.attr("TurckIpMasterDriver").attr("_masterEventsOwn");
    py::object codes = tk::steal(PySequence_GetItem(own.ptr(), 0));
    py::object tables = m.attr("CommonMasterDriver").attr("_masterEvents");
    py::object tmg = tk::steal(PyObject_GetItem(tables.ptr(), py::str("TMG").ptr()));
    codes.attr("update")(tmg);
}

}  // namespace velmora::vendor
