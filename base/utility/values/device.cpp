// IoddDev: a device found at a master port, with its identity from page 1.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

// The page-1 value of a display-name key, through the _getPage hook.
template <tk::Literal Key>
py::object page_value(py::handle self) {
    return tk::call_method(self, tk::name<"_getPage">(), tk::name<Key>());
}

// A deprecated alias: logs its notice through the registry's API object,
// then reads the property that replaces it.
py::object deprecated_alias(py::handle self, py::handle notice, py::handle replacement) {
    py::object api = get(attr<"CommonDriverManager">(), tk::name<"iodd">());
    tk::call_method(get(api, tk::name<"_logger">()), tk::name<"deprecated">(), notice);
    return get(self, replacement);
}

py::object undefined_if_none(py::handle value) {
    if (value.is_none())
        return py::reinterpret_borrow<py::object>(tk::name<"undefined">());
    return py::reinterpret_borrow<py::object>(value);
}

py::object get_page(py::handle self, py::handle field) {
    py::object page = get(self, tk::name<"_page1">());
    if (!tk::truthy(page))
        return py::none();
    py::object key = py::reinterpret_borrow<py::object>(field);
    int found = PySequence_Contains(page.ptr(), key.ptr());
    if (found < 0)
        throw py::error_already_set();
    if (!found && tk::truthy(get(self, tk::name<"_recordFieldNaming">())))
        key = attr<"_convertMatlabFieldName">()(key);
    return tk::steal(PyObject_GetItem(page.ptr(), key.ptr()));
}

// self.vendorId == obj.vendorId and self.deviceId == obj.deviceId and self.port == obj.port
py::object equal(py::handle self, py::handle obj) {
    py::object result;
    for (py::handle name : {tk::name<"vendorId">(), tk::name<"deviceId">(), tk::name<"port">()}) {
        py::object mine = get(self, name);
        result = tk::steal(PyObject_RichCompare(mine.ptr(), get(obj, name).ptr(), Py_EQ));
        if (!tk::truthy(result))
            break;
    }
    return result;
}

py::object json(py::handle self) {
    auto read = [&](py::handle name) { return get(self, name); };
    py::dict master;
    master[tk::name<"name">()] = read(tk::name<"masterName">());
    master[tk::name<"productCode">()] = read(tk::name<"masterProductCode">());
    py::dict device;
    device[tk::name<"vendorId">()] = read(tk::name<"vendorId">());
    device[tk::name<"deviceId">()] = read(tk::name<"deviceId">());
    device[tk::name<"driver">()] = read(tk::name<"driver">());
    device[tk::name<"master">()] = master;
    device[tk::name<"port">()] = read(tk::name<"port">());
    device[tk::name<"deviceIdentifier">()] = read(tk::name<"deviceIdentifier">());
    return json_text(single(tk::name<"IoddDevice">(), device));
}

constexpr const char* kDoc =
    "IODD device returned by :meth:`velmora.Halvex.Halvex.getDevices`,\n"
    ":meth:`velmora.Halvex.Halvex.getConnectedDevice` and\n"
    ":meth:`velmora.IoddMaster.getDevices`.\n"
    "\n"
    "Use :meth:`velmora.Halvex.Halvex.connect` to connect to that device .";

}  // namespace

void define_device(py::module_ m) {
    tk::Class c(m, "IoddDev", {}, kDoc);
    c.def("__init__",
          {"self", "master", "address", "port", "masterName", "masterProdCode",
           tk::arg("devIdent") = py::none(), tk::arg("page1") = py::none(),
           tk::arg("recordFieldNaming") = "original"},
          nullptr,
          [](py::handle self, py::handle master, py::handle address, py::handle port,
             py::handle masterName, py::handle masterProdCode, py::handle devIdent,
             py::handle page1, py::handle naming) {
              py::object matlab = attr<"isMatlabNaming">()(naming);
              py::setattr(self, tk::name<"_recordFieldNaming">(), matlab);
              py::object page = py::reinterpret_borrow<py::object>(page1);
              if (tk::truthy(page) && tk::truthy(matlab))
                  page = attr<"_dictMatlabReplace">()(page);  // a converted copy
              py::setattr(self, tk::name<"_master">(), master);
              py::setattr(self, tk::name<"_address">(), address);
              py::setattr(self, tk::name<"_port">(), port);
              py::setattr(self, tk::name<"_masterName">(), masterName);
              py::setattr(self, tk::name<"_masterProdCode">(), masterProdCode);
              py::setattr(self, tk::name<"_devIdent">(), devIdent);
              py::setattr(self, tk::name<"_page1">(), page);
          });
    c.property("address", "Master address.",
               [](py::handle self) { return get(self, tk::name<"_address">()); });
    c.property("portId", "Port ID.", [](py::handle self) -> py::object {
        py::object port = get(self, tk::name<"_port">());
        py::object master = get(self, tk::name<"_master">());
        if (tk::truthy(master) &&
            tk::truthy(get(get(master, tk::name<"baseDrv">()), tk::name<"portNumbering">())))
            return tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
        return port;
    });
    c.property("port", "Port (tuple of address and port ID).", [](py::handle self) -> py::object {
        return py::make_tuple(get(self, tk::name<"address">()), get(self, tk::name<"portId">()));
    });
    c.property("driver", "Driver name", [](py::handle self) -> py::object {
        py::object master = get(self, tk::name<"_master">());
        if (tk::truthy(master))
            return tk::call_method(master, tk::name<"driverName">());
        return py::reinterpret_borrow<py::object>(tk::name<"undefined">());
    });
    c.property("name",
               "Master name\n"
               "\n"
               ".. deprecated:: 1.6.4\n"
               "    Use :attr:`masterName` instead.",
               [](py::handle self) {
                   return deprecated_alias(self, tk::name<"name: use \"masterName\" instead.">(),
                                           tk::name<"masterName">());
               });
    c.property("masterName",
               "Master name\n"
               "\n"
               ".. versionadded:: 1.6.4",
               [](py::handle self) { return undefined_if_none(get(self, tk::name<"_masterName">())); });
    c.property("vendorId", "Vendor ID", [](py::handle self) { return page_value<"Vendor ID">(self); });
    c.property("deviceId", "Device ID", [](py::handle self) { return page_value<"Device ID">(self); });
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
                   return tk::steal(
                       PyObject_GetItem(capability.ptr(), tk::name<"IsduSupport">().ptr()));
               });
    c.property("page1",
               "Page 1 (direct parameter page 0)\n"
               "\n"
               ".. versionadded:: 1.6.10",
               [](py::handle self) { return get(self, tk::name<"_page1">()); });
    c.property("productCode",
               "Master product code\n"
               "\n"
               ".. deprecated:: 1.6.4\n"
               "    Use :attr:`masterProductCode` instead.",
               [](py::handle self) {
                   return deprecated_alias(
                       self, tk::name<"productCode: use \"masterProductCode\" instead.">(),
                       tk::name<"masterProductCode">());
               });
    c.property("masterProductCode",
               "Master product code.\n"
               "\n"
               ".. versionadded:: 1.6.4",
               [](py::handle self) {
                   return undefined_if_none(get(self, tk::name<"_masterProdCode">()));
               });
    c.property("deviceIdentifier",
               "Device identifiers (dict).\n"
               "\n"
               ".. seealso:: :meth:`velmora.Halvex.Halvex.readDeviceIdentification`",
               [](py::handle self) -> py::object {
                   py::object ident = get(self, tk::name<"_devIdent">());
                   return tk::truthy(ident) ? ident : py::none();
               });
    c.def("_getPage", {"self", "fld"}, nullptr,
          [](py::handle self, py::handle fld) { return get_page(self, fld); });
    c.def("_setPage1", {"self", "page1"}, nullptr, [](py::handle self, py::handle page1) {
        py::setattr(self, tk::name<"_page1">(), page1);
    });
    c.def_static("_getType", {}, nullptr, [](tk::Ctx ctx) { return ctx.owner(); });
    c.def("__eq__", {"self", "obj"}, "Is equal?",
          [](py::handle self, py::handle obj) { return equal(self, obj); });
    c.def("__repr__", {"self"}, "Returns the object data in JSON-format.",
          [](py::handle self) { return json(self); });
    c.finish();
}

}  // namespace velmora::pellisk
