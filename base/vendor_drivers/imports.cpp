// The imports of _Korrin: standard and outside modules in binding order, the
// optional bleak, then the names taken from _KorrinBase and _Mavvet.
#include "vendor_drivers/vendor.h"

namespace velmora::vendor {
namespace {

// `import name`; for a dotted name the submodule is loaded and the top-level
// package given, as the statement binds it.
py::object import(const char* name) {
    py::str text(name);
    return tk::steal(PyImport_ImportModuleLevelObject(text.ptr(), nullptr, nullptr, nullptr, 0));
}

// `from module import a, b, ...`, each name bound in m in order; a missing
// name is the interpreter's ImportError.
void import_names(py::module_ m, const char* module, std::initializer_list<const char*> names) {
    py::str mod_name(module);
    py::tuple fromlist(names.size());
    std::size_t i = 0;
    for (const char* name : names)
        fromlist[i++] = py::str(name);
    py::object mod = tk::steal(
        PyImport_ImportModuleLevelObject(mod_name.ptr(), nullptr, nullptr, fromlist.ptr(), 0));
    for (const char* name : names) {
        py::str attr_name(name);
        py::object value = tk::optional_attr(mod, attr_name);
        if (!value) {
            py::object file = tk::optional_attr(mod, "__file__");
            py::str where = file ? py::str(file) : py::str("unknown location");
            py::str message = py::str("cannot import name '{}' from '{}' ({})")
                                  .format(attr_name, mod_name, where);
            PyErr_SetImportError(message.ptr(), mod_name.ptr(), file ? file.ptr() : Py_None);
            throw py::error_already_set();
        }
        m.attr(attr_name) = value;
    }
}

}  // namespace

void imports(py::module_ m) {
    import_names(m, "urllib.parse", {"urlencode"});
    import_names(m, "collections", {"OrderedDict"});
    import_names(m, "enum", {"IntEnum"});
    for (const char* name : {"textwrap", "struct", "re", "socket", "asyncio", "functools", "json",
                             "time", "datetime", "os", "io", "platform", "base64"})
        m.attr(name) = import(name);
    m.attr("packaging") = import("packaging.version");
    for (const char* name : {"pprint", "case_insensitive_dict", "yaml", "urllib3", "serial"})
        m.attr(name) = import(name);

    // Bluetooth LE is optional: None when it cannot be imported; any other
    // failure while importing it ends the load.
    try {
        m.attr("bleak") = import("bleak");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError))
            throw;
        m.attr("bleak") = py::none();
    }

    import_names(m, "velmora.base._KorrinBase",
                 {"Pellisk",
                  "DrvEnum",
                  "DrvStrEnum",
                  "MultiDataFunc",
                  "IoddBaseDriver",
                  "UdpBaseDriver",
                  "TcpListenerBaseDriver",
                  "EthBaseDriver",
                  "HttpBaseDriver",
                  "SerialBaseDriver",
                  "CommDriver",
                  "IpCommDriver",
                  "UsbCommDriver",
                  "CommonMasterDriver",
                  "IoddMasterDriver",
                  "IpMasterDriver",
                  "TcpMasterDriver",
                  "UsbSerialMasterDriver",
                  "CommonDrv",
                  "UsbSerial",
                  "Korrin",
                  "IoddMasterBridge",
                  "hybrid_method",
                  "BleBaseDriver",
                  "BleMasterDriver"});
    import_names(m, "velmora.base._Mavvet", {"Sim"});
}

}  // namespace velmora::vendor
