// The imports of _KorrinBase, optional packages included, and the platform flag.
#include "korrin_base.h"

namespace velmora::korrin {
namespace {

py::object import(const char* name) { return py::module_::import(name); }

bool is_import_error(py::error_already_set& e) { return e.matches(PyExc_ImportError); }

// Bluetooth LE: BleakScanner is None without bleak; names bound before a
// failure stay bound.
void import_bleak(py::module_ m) {
    try {
        m.attr("BleakScanner") = from_import("bleak", "BleakScanner");
        m.attr("BleakClient") = from_import("bleak", "BleakClient");
        m.attr("BleakError") = from_import("bleak.exc", "BleakError");
    } catch (py::error_already_set& e) {
        if (!is_import_error(e))
            throw;
        m.attr("BleakScanner") = py::none();
    }
    try {
        m.attr("BleakBluetoothNotAvailableError") =
            from_import("bleak.exc", "BleakBluetoothNotAvailableError");
    } catch (py::error_already_set& e) {
        if (!is_import_error(e))
            throw;
        m.attr("BleakBluetoothNotAvailableError") = py::none();
    }
}

// Plotting: matplotlib and plt are None without it; an installed package that
// fails to import is reported with one warning.
void import_matplotlib(py::module_ m) {
    try {
        m.attr("matplotlib") = import("matplotlib");
        m.attr("plt") = import("matplotlib.pyplot");
        m.attr("FuncAnimation") = from_import("matplotlib.animation", "FuncAnimation");
        m.attr("Figure") = from_import("matplotlib.figure", "Figure");
        m.attr("FuncFormatter") = from_import("matplotlib.ticker", "FuncFormatter");
    } catch (py::error_already_set& e) {
        if (!is_import_error(e))
            throw;
        m.attr("matplotlib") = py::none();
        m.attr("plt") = py::none();
        if (!e.matches(PyExc_ModuleNotFoundError)) {
            py::str text = tk::steal(PyObject_Str(e.value().ptr()));
            m.attr("warnings").attr("warn")(py::str("Failed to import matplotlib: ") + text);
        }
    }
}

}  // namespace

void imports(py::module_ m) {
    m.attr("sys") = import("sys");
    m.attr("platform") = import("platform");
    py::object system = m.attr("platform").attr("system")();
    // Before any package that may initialise COM: the multi-threaded apartment.
    if (tk::compare(system, py::str("Windows"), Py_EQ))
        m.attr("sys").attr("coinit_flags") = 0;

    m.attr("IntEnum") = from_import("enum", "IntEnum");
    m.attr("Enum") = from_import("enum", "Enum");
    m.attr("deque") = from_import("collections", "deque");
    m.attr("ElementTree") = import("xml.etree.ElementTree");
    for (const char* name :
         {"math",      "ctypes",   "inspect",   "types",     "socket",  "os",       "json",
          "time",      "datetime", "threading", "ipaddress", "shutil",  "tempfile", "csv",
          "traceback", "warnings", "struct",    "queue",     "asyncio", "functools"})
        m.attr(name) = import(name);

    import_bleak(m);

    for (const char* name : {"isodate", "psutil", "bitstring", "urllib3", "getmac"})
        m.attr(name) = import(name);
    import("icmplib.ping");
    m.attr("icmplib") = import("icmplib");

    import_matplotlib(m);

    try {
        import("serial.tools.list_ports");
        m.attr("serial") = import("serial");
    } catch (py::error_already_set& e) {
        if (!is_import_error(e))
            throw;
    }

    m.attr("Pellisk") = import("velmora.base.Pellisk");
    m.attr("IS_DARWIN") = py::bool_(tk::compare(system, py::str("Darwin"), Py_EQ));
}

}  // namespace velmora::korrin
