// SimCore: identification record, identifier matching, device events and the
// printed form.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

py::object undefined(py::handle value) {
    return py::reinterpret_borrow<py::object>(value.is_none() ? "undefined"_n : value);
}

// An identification value as text: a byte string decoded (trailing zero
// bytes dropped), or in hex when it is not printable text; none stays none.
py::object as_text(py::handle value) {
    if (value.is_none() || PyUnicode_Check(value.ptr()))
        return py::reinterpret_borrow<py::object>(value);
    if (!PyBytes_Check(value.ptr()) && !PyByteArray_Check(value.ptr()) &&
        !PyMemoryView_Check(value.ptr()))
        return tk::str_of(value);
    View v(value);
    auto bytes = v.bytes();
    std::size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    PyObject* decoded = PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<Py_ssize_t>(n), "strict");
    if (decoded) {
        py::object s = py::reinterpret_steal<py::object>(decoded);
        if (PyUnicode_GET_LENGTH(decoded) == 0 || tk::truthy(tk::call_method(s, "isprintable"_n)))
            return s;
    } else {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
            throw py::error_already_set();
        PyErr_Clear();
    }
    return tk::call(tk::pellisk<"toHex">(), to_bytes(bytes));
}

// A device-information record with its byte-string values as text.
py::object printable(py::handle info) {
    if (!PyDict_Check(info.ptr()))
        return py::reinterpret_borrow<py::object>(info);
    py::dict out;
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(info))
        out[key] = as_text(value);
    return out;
}

}  // namespace

py::object getDeviceInfo(py::handle self, py::handle identIndexes, py::handle data) {
    py::object iodd = get(self, "iodd"_n);
    py::object indexes = py::reinterpret_borrow<py::object>(identIndexes);
    PyObject* it = PyObject_GetIter(identIndexes.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        py::list one;
        one.append(identIndexes);
        indexes = one;
    } else {
        Py_DECREF(it);
    }

    bool viaRead = false;
    if (!tk::truthy(tk::call_method(self, "isSimDevice"_n)))
        viaRead = !tk::call_method(self, "read"_n, tk::integer<16>()).is_none();

    py::object identName = get(attr<"IoddMasterDriver">(), "getIdentName"_n);
    py::dict result;
    py::object found = py::none();
    for (py::handle index : py::iter(indexes)) {
        py::object var = tk::call_method(iodd, "_getIndexVar"_n, index);
        if (var.is_none() || !tk::truthy(var))
            continue;
        py::object name = tk::call(identName, index, var);
        py::object value;
        try {
            if (viaRead) {
                log(iodd, "rw"_n, "reading index %s"_n, {index});
                value = tk::call_method(self, "read"_n, index, tk::integer<0>(), Py_True, data);
            } else {
                value = tk::call_method_kw<"data">(iodd, "_readEx"_n, {index}, {data});
            }
            if (!tk::truthy(found))
                found = value;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            value = py::none();
            py::object handler = get(iodd, "_errorHandler"_n);
            tk::call_method(handler, "handleError"_n, e.value(), tk::integer<0>());
        }
        result[name] = value;
    }
    if (!tk::truthy(found))
        return py::none();
    return result;
}

py::object isSimDevice(py::handle self) { return get(get(self, "iodd"_n), "_isSimDevice"_n); }

py::object matchIdentifier(py::handle self, py::handle textIn, py::handle identIndexes) {
    py::object record = tk::call_method(self, "getDeviceInfo"_n, identIndexes);
    if (record.is_none() || !tk::truthy(record))
        return py::bool_(false);
    py::object re = attr<"re">();
    py::object pattern = tk::call_method(re, "compile"_n, textIn, get(re, "IGNORECASE"_n));
    for (py::handle value : py::iter(tk::call_method(record, "values"_n))) {
        py::object s = as_text(value);
        if (s.is_none())
            continue;  // a value that failed to read
        if (!tk::call_method(pattern, "fullmatch"_n, s).is_none())
            return py::bool_(true);
    }
    return py::bool_(false);
}

void triggerEvent(py::handle self, py::handle event, py::handle evtype, py::handle mode,
                  py::handle source, py::handle delay) {
    tk::call_method(self, "checkValid"_n);
    tk::call_method(self, "_checkPluggedIn"_n);
    tk::call_method(get(self, "master"_n), "triggerEvent"_n, get(self, "port"_n), event, evtype,
                    mode, source, delay);
}

py::object _getInfo(py::handle self, py::handle name) {
    py::dict outer;
    if (!tk::truthy(get(self, "_valid"_n))) {
        outer[name] = "invalid"_n;
        return tk::json_text(outer);
    }
    py::object masterInfo, deviceInfo;
    try {
        masterInfo = tk::call_method(self, "getMasterInfo"_n);
        deviceInfo = tk::call_method(self, "getDeviceInfo"_n);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        masterInfo = deviceInfo = tk::str_of(e.value());
    }
    py::object master = get(self, "master"_n);
    py::object baseDrv = get(self, "baseDrv"_n);
    py::dict d;
    d["address"] = master.is_none() ? undefined(master) : get(master, "address"_n);
    d["port"] = undefined(get(self, "port"_n));
    d["driverInfo"] = baseDrv.is_none() ? undefined(baseDrv)
                                        : undefined(tk::call_method(baseDrv, "getDriverInfo"_n));
    d["masterInfo"] = undefined(masterInfo);
    d["mode"] = "Simulation"_n;
    d["connected"] = get(self, "_connected"_n);
    d["pluggedin"] = get(self, "_pluggedin"_n);
    d["deviceInfo"] = undefined(printable(deviceInfo));
    outer[name] = d;
    return tk::json_text(outer);
}

py::object repr(py::handle self) { return tk::call_method(self, "_getInfo"_n, "SimCore"_n); }

}  // namespace velmora::mavvet::SimCore
