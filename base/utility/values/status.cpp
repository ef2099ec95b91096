// DeviceStatus: the live connection status of a device, asked of its API
// object at every read.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

constexpr const char* kConnectedDoc =
    "Device connected?\n"
    "\n"
    "Returns:\n"
    "    bool: True if the device is connected";

constexpr const char* kLostDoc =
    "Device or master connection lost, wrong device or wrong data storage?\n"
    "\n"
    "If the device is lost:\n"
    "\n"
    "- check if a wrong device is connected (:attr:`wrongDevice`)\n"
    "- check if the master holds data storage of a wrong device\n"
    "- otherwise the connection is broken: check the master connection first\n"
    "  (:attr:`connectionError`) and, if that is fine, the physical connection\n"
    "  from master to device\n"
    "\n"
    "Returns:\n"
    "    bool: True if the device is lost";

constexpr const char* kPreoperateDoc =
    "Device is in preoperate mode?\n"
    "\n"
    "See :meth:`velmora.Halvex.Halvex.setPortConfig`.\n"
    "\n"
    "Returns:\n"
    "    bool: True if the device is in preoperate mode";

constexpr const char* kWrongDeviceDoc =
    "Wrong device?\n"
    "\n"
    "A wrong device is reported when the inspection level is set to compatible\n"
    "(see :meth:`velmora.Halvex.Halvex.setPortConfig`) and the vendor ID or the\n"
    "device ID does not match.\n"
    "\n"
    "Returns:\n"
    "    bool: True if a wrong device is connected";

constexpr const char* kPdValidDoc =
    "Process data in valid?\n"
    "\n"
    "See :meth:`velmora.Halvex.Halvex.getStatusPdInvalid`.\n"
    "\n"
    "Returns:\n"
    "    bool: True if the process data in are valid\n"
    "\n"
    "Raises:\n"
    "    NotSupportedError: if not supported";

constexpr const char* kConnectionErrorDoc =
    "Connection error to master?\n"
    "\n"
    "On a connection error:\n"
    "\n"
    "- check the physical connection to the master\n"
    "- if that is fine and the master is a USB master, the USB connection may\n"
    "  have been interrupted\n"
    "- try to reconnect the master\n"
    "\n"
    "Returns:\n"
    "    bool: True on a connection error to the master";

py::object iodd(py::handle self) { return py::getattr(self, "_iodd"_n); }

// The answer while the device is not connected ("not connected", as
// DeviceStatus itself holds it), or a null object while it is.
py::object not_connected(tk::Ctx ctx, py::handle self) {
    // Goes through the connected property of the object, so the check asks the API object anew
    // each time and honours an override in a subclass.
    if (tk::truthy(py::getattr(self, "connected"_n)))
        return py::object();
    return py::getattr(ctx.owner(), "_notConnText"_n);
}

// iodd._hasIolink(diag=True)
py::object iolink_mode(py::handle api) {
    // Made on the first call and kept, since the keyword name does not change.
    static PyObject* kwnames = [] {
        PyObject* t = PyTuple_Pack(1, "diag"_n.ptr());
        if (!t)
            throw py::error_already_set();
        return t;
    }();
    // For a method call the first entry is the object itself, and the count of 1 passed below
    // covers it alone. Py_True is the value of the keyword diag.
    PyObject* args[] = {api.ptr(), Py_True};
    return tk::steal(PyObject_VectorcallMethod("_hasIolink"_n.ptr(), args, 1, kwnames));
}

// getattr(self, name), or the text of a NotSupportedError it raises.
py::object unless_unsupported(py::handle self, py::handle name) {
    try {
        // The property is read inside the try, because the read itself is what raises when the
        // device does not support it.
        return py::getattr(self, name);
    } catch (py::error_already_set& e) {
        // Only NotSupportedError turns into text; anything else reaches the caller unchanged.
        if (!e.matches(attr<"NotSupportedError">()))
            throw;
        return exception_text(e);
    }
}

}  // namespace

void define_device_status(py::module_ m) {
    tk::Class c(m, "DeviceStatus", {},
                "Device connection status returned by :attr:`velmora.Halvex.Halvex.status`");
    // Held on the class, as not_connected looks it up there and not on the instance.
    c.attr("_notConnText", py::str("not connected"));
    c.def("__init__", {"self", "iodd"},
          [](py::handle self, py::handle api) { py::setattr(self, "_iodd"_n, api); });
    // The one property without the not_connected guard: the guard reads this property, so using it
    // here would recurse without end.
    c.property("connected", kConnectedDoc, [](py::handle self) -> py::object {
        return py::getattr(iodd(self), "connected"_n);
    });
    c.property("lost", kLostDoc, [](tk::Ctx ctx, py::handle self) -> py::object {
        // The condition tests for a null object, not for Python truth. While the device is not
        // connected the property therefore returns the text, which is itself a true value in
        // Python, so callers cannot rely on truth alone.
        if (py::object text = not_connected(ctx, self))
            return text;
        py::object api = iodd(self);
        // Three checks in turn, and the first true answer is returned as it is. If _checkLostDev
        // is false and _hasConnectionError is true, the inspection level is not asked.
        py::object lost = tk::call_method(api, "_checkLostDev"_n);
        if (tk::truthy(lost))
            return lost;
        py::object error = tk::call_method(api, "_hasConnectionError"_n);
        if (tk::truthy(error))
            return error;
        // The last check decides, so its result is returned whether true or false.
        return tk::call_method(api, "_checkInspectionLevelWrongDev"_n);
    });
    c.property("preoperate", kPreoperateDoc, [](tk::Ctx ctx, py::handle self) -> py::object {
        if (py::object text = not_connected(ctx, self))
            return text;
        // Only a result equal to 1 counts as preoperate; any other result gives False.
        return py::bool_(tk::compare(iolink_mode(iodd(self)), tk::integer<1>(), Py_EQ));
    });
    c.property("wrongDevice", kWrongDeviceDoc, [](tk::Ctx ctx, py::handle self) -> py::object {
        if (py::object text = not_connected(ctx, self))
            return text;
        py::object api = iodd(self);
        // The master answers this one, with the API object passed along to say which device is
        // meant.
        return tk::call_method(py::getattr(api, "_master"_n), "isWrongDevice"_n, api);
    });
    c.property("pdValid", kPdValidDoc, [](tk::Ctx ctx, py::handle self) -> py::object {
        if (py::object text = not_connected(ctx, self))
            return text;
        py::object dev = py::getattr(iodd(self), "_dev"_n);
        // The call reports invalid data and the property reports valid data, so the answer is
        // negated. A NotSupportedError from the call goes through to the reader of the property.
        return py::bool_(!tk::truthy(tk::call_method(dev, "getStatusPdInvalid"_n)));
    });
    c.property("connectionError", kConnectionErrorDoc,
               [](tk::Ctx ctx, py::handle self) -> py::object {
                   if (py::object text = not_connected(ctx, self))
                       return text;
                   // The same call that lost makes as its second check, here without the other
                   // two.
                   return tk::call_method(iodd(self), "_hasConnectionError"_n);
               });
    c.def("__repr__", {"self"}, "Returns the object data in JSON-format.",
          [](py::handle self) -> py::object {
              // These two reads may meet a NotSupportedError, and its message then stands in the
              // output in place of the value. The other properties are read directly below, so an
              // exception from them ends the repr.
              py::object pd_valid = unless_unsupported(self, "pdValid"_n);
              py::object wrong = unless_unsupported(self, "wrongDevice"_n);
              py::dict status;
              // The order of these assignments is the order of the printed keys, although pdValid
              // and wrongDevice were read earlier. Each value is a query of its own, so the state
              // may change between two of them. With the device disconnected throughout, connected
              // shows its own value and the other five show "not connected".
              status["connected"_n] = py::getattr(self, "connected"_n);
              status["lost"_n] = py::getattr(self, "lost"_n);
              status["preoperate"_n] = py::getattr(self, "preoperate"_n);
              status["wrongDevice"_n] = wrong;
              status["pdValid"_n] = pd_valid;
              status["connectionError"_n] = py::getattr(self, "connectionError"_n);
              return json_text(single("DeviceStatus"_n, status));
          });
    c.finish();
}

}  // namespace velmora::pellisk
