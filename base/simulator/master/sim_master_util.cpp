#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::master {

py::object registry() { return get(attr<"IoddBaseDriver">(), "commonDrivers"_n); }

void log_info(py::handle format, py::handle arg) {
    if (py::object logger = api_logger())
        tk::call_method(logger, "info"_n, format, arg);
}

py::object master_class() { return attr<"IoddMasterDriver">(); }

py::object master_enum(py::handle enum_name) { return get(master_class(), enum_name); }

py::object master_enum(py::handle enum_name, py::handle member) {
    return get(master_enum(enum_name), member);
}

py::object korrin_enum(py::handle enum_name, py::handle member) {
    return get(get(attr<"Korrin">(), enum_name), member);
}

py::object port_of(py::handle port) {
    py::object number = PyLong_CheckExact(port.ptr()) ? py::reinterpret_borrow<py::object>(port)
                                                      : tk::steal(PyNumber_Long(port.ptr()));
    if (tk::compare(number, tk::integer<0>(), Py_LT))
        tk::raise_pellisk<"DriverException">(tk::concat({"Invalid port: "_n, tk::str_of(number)}));
    return number;
}

py::object entry(py::handle list, py::handle port) {
    return tk::steal(PyObject_GetItem(list.ptr(), port_of(port).ptr()));
}

void set_entry(py::handle list, py::handle port, py::handle value) {
    if (PyObject_SetItem(list.ptr(), port_of(port).ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

py::dict state_dict(py::handle obj, py::handle name) {
    py::object value = get(obj, name);
    if (!PyDict_Check(value.ptr())) {
        PyErr_Format(PyExc_TypeError, "%s.%U must be a dict, not %s", Py_TYPE(obj.ptr())->tp_name,
                     name.ptr(), Py_TYPE(value.ptr())->tp_name);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::dict>(value.release());
}

EventMode event_mode(py::handle core) {
    py::object mode = get(core, "_masterEventMode"_n);
    Py_ssize_t size = 0;
    const char* chars =
        PyUnicode_Check(mode.ptr()) ? PyUnicode_AsUTF8AndSize(mode.ptr(), &size) : nullptr;
    if (PyErr_Occurred())
        throw py::error_already_set();
    auto parsed =
        chars ? master::parse_event_mode({chars, static_cast<std::size_t>(size)}) : std::nullopt;
    // Any other stored text counts as a standard mode, as the event rules read it.
    return parsed.value_or(EventMode::Std);
}

py::object shaped(py::handle self, py::list ret, py::handle ports) {
    if (tk::truthy(tk::call_method(self, "isSinglePortRet"_n, ret, ports)))
        return ret[0];
    return ret;
}

py::object parse_ports(py::handle self, py::handle ports) {
    return tk::call_method(self, "_parsePorts"_n, ports);
}

py::object parse_ports(py::handle self, py::handle ports, py::handle data) {
    return tk::call_method(self, "_parsePorts"_n, ports, data);
}

py::object extract(py::handle self, py::handle data, Py_ssize_t index, bool islist,
                   Py_ssize_t length) {
    return tk::call_method(self, "extractData"_n, data, py::int_(index), py::bool_(islist),
                           py::int_(length));
}

py::object zero_byte_array() { return tk::steal(PyByteArray_FromStringAndSize("\0", 1)); }

}  // namespace velmora::mavvet::master
