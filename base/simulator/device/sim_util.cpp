#include "simulator/device/sim_util.h"

namespace velmora::mavvet::device {

void raise_iolink(py::handle text, py::handle iodd) {
    tk::raise_pellisk<"IOLinkException">(text, iodd);
}

void raise_iolink_code(long code, py::handle iodd) {
    tk::raise_pellisk<"IOLinkException">(py::int_(code), iodd);
}

bool positive(py::handle value) {
    if (std::optional<std::int64_t> v = tk::int_value(value))
        return *v > 0;
    return tk::compare(value, tk::integer<0>(), Py_GT);
}

View::View(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
}
View::~View() { PyBuffer_Release(&buf_); }
std::span<const std::uint8_t> View::bytes() const {
    return {static_cast<const std::uint8_t*>(buf_.buf), static_cast<std::size_t>(buf_.len)};
}

Bytes copy_bytes(py::handle obj) {
    View v(obj);
    return Bytes(v.bytes().begin(), v.bytes().end());
}

py::bytes to_bytes(std::span<const std::uint8_t> data) {
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                               static_cast<Py_ssize_t>(data.size())));
}

py::object get_item(py::handle mapping, py::handle key) {
    py::object value = tk::optional_item(mapping, key);
    return value ? value : py::none();
}

py::object base_lock(py::handle self) { return get(get(self, "baseDrv"_n), "_threadLock"_n); }

void charge(py::handle self, py::handle stat_name, py::handle start) {
    py::object elapsed = tk::steal(PyNumber_Subtract(now().ptr(), start.ptr()));
    py::object stat = get(get(self, "stat"_n), stat_name);
    tk::Hold hold(base_lock(self));
    tk::add_sample(stat, elapsed);
}

py::object call_nolog(py::handle obj, py::handle name, std::initializer_list<py::handle> args) {
    return tk::call_method_kw<"doLog">(obj, name, args, {Py_False});
}

py::object call_allow_nolog(py::handle obj, py::handle name, std::initializer_list<py::handle> args,
                            bool allow) {
    return tk::call_method_kw<"allowUndefinedValues", "doLog">(
        obj, name, args, {allow ? Py_True : Py_False, Py_False});
}

py::object encoded(py::handle write_data_result) {
    return get(tk::steal(PySequence_GetItem(write_data_result.ptr(), 0)), "bytes"_n);
}

void log(py::handle iodd, py::handle level, py::handle fmt,
         std::initializer_list<py::handle> args) {
    py::object logger = get(iodd, "_logger"_n);
    std::vector<PyObject*> slots{logger.ptr(), fmt.ptr()};
    for (py::handle a : args)
        slots.push_back(a.ptr());
    tk::steal(PyObject_VectorcallMethod(level.ptr(), slots.data(), slots.size(), nullptr));
}

py::object param_state(py::handle member) {
    return get(get(attr<"SimCore">(), "ParamState"_n), member);
}

py::object master_enum(py::handle enum_name) { return get(attr<"IoddMasterDriver">(), enum_name); }

py::object port_index(py::handle self) {
    py::object port = get(self, "port"_n);
    if (tk::compare(port, tk::integer<0>(), Py_LT))
        tk::raise_pellisk<"DriverException">(tk::concat({"Invalid port: "_n, tk::str_of(port)}));
    return port;
}

py::object port_entry(py::handle list, py::handle port) { return tk::item(list, port); }

void set_port_entry(py::handle list, py::handle port, py::handle value) {
    if (PyObject_SetItem(list.ptr(), port.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

std::int64_t mode_value(py::handle mode) {
    if (mode.is_none())
        return -1;
    return tk::as_int64(mode);
}

}  // namespace velmora::mavvet::device
