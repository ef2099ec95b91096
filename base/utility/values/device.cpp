// IoddDev: a device found at a master port, with its identity from page 1.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

// The page-1 value of a display-name key, through the _getPage hook.
template <tk::Literal Key>
py::object page_value(py::handle self) {
    return tk::call_method(self, "_getPage"_n, tk::name<Key>());
}

// A deprecated alias: logs its notice through the registry's API object,
// then reads the property that replaces it.
py::object deprecated_alias(py::handle self, py::handle notice, py::handle replacement) {
    py::object api = get(attr<"CommonDriverManager">(), "iodd"_n);
    tk::call_method(get(api, "_logger"_n), "deprecated"_n, notice);
    return get(self, replacement);
}

py::object undefined_if_none(py::handle value) {
    if (value.is_none())
        return py::reinterpret_borrow<py::object>("undefined"_n);
    return py::reinterpret_borrow<py::object>(value);
}

py::object get_page(py::handle self, py::handle field) {
    py::object page = get(self, "_page1"_n);
    if (!tk::truthy(page))
        return py::none();
    py::object key = py::reinterpret_borrow<py::object>(field);
    int found = PySequence_Contains(page.ptr(), key.ptr());
    if (found < 0)
        throw py::error_already_set();
    if (!found && tk::truthy(get(self, "_recordFieldNaming"_n)))
        key = attr<"_convertMatlabFieldName">()(key);
    return tk::steal(PyObject_GetItem(page.ptr(), key.ptr()));
}

// self.vendorId == obj.vendorId and self.deviceId == obj.deviceId and self.port == obj.port
py::object equal(py::handle self, py::handle obj) {
    py::object result;
    for (py::handle name : {"vendorId"_n, "deviceId"_n, "port"_n}) {
        py::object mine = get(self, name);
        result = tk::steal(PyObject_RichCompare(mine.ptr(), get(obj, name).ptr(), Py_EQ));
        if (!tk::truthy(result))
            break;
    }
    return result;
}

py::object device_json(py::handle self) {
    auto read = [&](py::handle name) { return get(self, name); };
    py::dict master;
    master["name"_n] = read("masterName"_n);
    master["productCode"_n] = read("masterProductCode"_n);
    py::dict device;
    device["vendorId"_n] = read("vendorId"_n);
    device["deviceId"_n] = read("deviceId"_n);
    device["driver"_n] = read("driver"_n);
    device["master"_n] = master;
    device["port"_n] = read("port"_n);
    device["deviceIdentifier"_n] = read("deviceIdentifier"_n);
    return json_text(single("IoddDevice"_n, device));
}

constexpr const char* kDeviceDoc =
    "IODD device returned by :meth:`velmora.Halvex.Halvex.getDevices`,\n"
    ":meth:`velmora.Halvex.Halvex.getConnectedDevice` and\n"
    ":meth:`velmora.IoddMaster.getDevices`.\n"
    "\n"
    "Use :meth:`velmora.Halvex.Halvex.connect` to connect to that device .";

}  // namespace

void define_device(py::module_ m) {
    tk::Class c(m, "IoddDev", {}, kDeviceDoc);
    c.def("__init__",
          {"self", "master", "address", "port", "masterName", "masterProdCode",
           tk::arg("devIdent") = py::none(), tk::arg("page1") = py::none(),
           tk::arg("recordFieldNaming") = "original"},
          [](py::handle self, py::handle master, py::handle address, py::handle port,
             py::handle masterName, py::handle masterProdCode, py::handle devIdent,
             py::handle page1, py::handle naming) {
              py::object matlab = attr<"isMatlabNaming">()(naming);
              py::setattr(self, "_recordFieldNaming"_n, matlab);
              py::object page = py::reinterpret_borrow<py::object>(page1);
              if (tk::truthy(page) && tk::truthy(matlab))
                  page = attr<"_dictMatlabReplace">()(page);  // a converted copy
              py::setattr(self, "_master"_n, master);
              py::setattr(self, "_address"_n, address);
              py::setattr(self, "_port"_n, port);
              py::setattr(self, "_masterName"_n, masterName);
              py::setattr(self, "_masterProdCode"_n, masterProdCode);
              py::setattr(self, "_devIdent"_n, devIdent);
              py::setattr(self, "_page1"_n, page);
          });
    c.property("address", "Master address.",
               [](py::handle self) { return get(self, "_address"_n); });
    c.property("portId", "Port ID.", [](py::handle self) -> py::object {
        py::object port = get(self, "_port"_n);
        py::object master = get(self, "_master"_n);
        if (tk::truthy(master) && tk::truthy(get(get(master, "baseDrv"_n), "portNumbering"_n)))
            return tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
        return port;
    });
    c.property("port", "Port (tuple of address and port ID).", [](py::handle self) -> py::object {
        return py::make_tuple(get(self, "address"_n), get(self, "portId"_n));
    });
    c.property("driver", "Driver name", [](py::handle self) -> py::object {
        py::object master = get(self, "_master"_n);
        if (tk::truthy(master))
            return tk::call_method(master, "driverName"_n);
        return py::reinterpret_borrow<py::object>("undefined"_n);
    });
    c.property("name",
               "Master name\n"
               "\n"
               ".. deprecated:: 1.6.4\n"
               "    Use :attr:`masterName` instead.",
               [](py::handle self) {
                   return deprecated_alias(self, "name: use \"masterName\" instead."_n,
                                           "masterName"_n);
               });
    c.property("masterName",
               "Master name\n"
               "\n"
               ".. versionadded:: 1.6.4",
               [](py::handle self) { return undefined_if_none(get(self, "_masterName"_n)); });
    c.property("vendorId", "Vendor ID",
               [](py::handle self) { return page_value<"Vendor ID">(self); });
    c.property("deviceId", "Device ID",
               [](py::handle self) { return page_value<"Device ID">(self); });
    c.property("ioLinkRevision",
               "IO-Link revision\n"
               "\n"
               ".. versionadded:: 1.6.10",
               [](py::handle self) { return page_value<"IO-Link Version ID">(self); });
    c.property("isduSupported",
               "ISDU support?\n"
               "\n"
               ".. versionadded:: 1.6.10",
               [](py::handle self) -> py::object {
                   py::object capability = page_value<"Frame Capability">(self);
                   if (!tk::truthy(capability))
                       return py::none();
                   return tk::steal(PyObject_GetItem(capability.ptr(), "IsduSupport"_n.ptr()));
               });
    c.property("page1",
               "Page 1 (direct parameter page 0)\n"
               "\n"
               ".. versionadded:: 1.6.10",
               [](py::handle self) { return get(self, "_page1"_n); });
    c.property("productCode",
               "Master product code\n"
               "\n"
               ".. deprecated:: 1.6.4\n"
               "    Use :attr:`masterProductCode` instead.",
               [](py::handle self) {
                   return deprecated_alias(self,
                                           "productCode: use \"masterProductCode\" instead."_n,
                                           "masterProductCode"_n);
               });
    c.property("masterProductCode",
               "Master product code.\n"
               "\n"
               ".. versionadded:: 1.6.4",
               [](py::handle self) { return undefined_if_none(get(self, "_masterProdCode"_n)); });
    c.property("deviceIdentifier",
               "Device identifiers (dict).\n"
               "\n"
               ".. seealso:: :meth:`velmora.Halvex.Halvex.readDeviceIdentification`",
               [](py::handle self) -> py::object {
                   py::object ident = get(self, "_devIdent"_n);
                   return tk::truthy(ident) ? ident : py::none();
               });
    c.def("_getPage", {"self", "fld"},
          [](py::handle self, py::handle fld) { return get_page(self, fld); });
    c.def("_setPage1", {"self", "page1"},
          [](py::handle self, py::handle page1) { py::setattr(self, "_page1"_n, page1); });
    c.def_static("_getType", {}, [](tk::Ctx ctx) { return ctx.owner(); });
    c.def("__eq__", {"self", "obj"}, "Is equal?",
          [](py::handle self, py::handle obj) { return equal(self, obj); });
    c.def("__repr__", {"self"}, "Returns the object data in JSON-format.",
          [](py::handle self) { return device_json(self); });
    c.finish();
}

}  // namespace velmora::pellisk
