// The value types in the module's class order, and what they share.
#include "utility/values/records.h"

namespace velmora::pellisk {

py::object json_text(py::handle data) {
    // Built on the first call and kept for the life of the process, as the keyword names are the
    // same each time.
    static PyObject* kwnames = [] {
        PyObject* t = PyTuple_Pack(2, "indent"_n.ptr(), "ensure_ascii"_n.ptr());
        if (!t)
            throw py::error_already_set();
        return t;
    }();
    py::object dumps = py::getattr(attr<"json">(), "dumps"_n);
    // One positional argument, then the keyword values in the order of kwnames: 4 for indent,
    // False for ensure_ascii. The count of 1 passed below covers the positional part only, so both
    // lists must change together.
    PyObject* args[] = {data.ptr(), tk::integer<4>().ptr(), Py_False};
    return tk::steal(PyObject_Vectorcall(dumps.ptr(), args, 1, kwnames));
}

py::dict single(py::handle key, py::handle value) {
    py::dict d;
    if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
    return d;
}

void check_write(py::handle hvx, py::handle code) {
    // Success returns here, before getError is called.
    if (tk::compare(code, tk::integer<0>(), Py_EQ))
        return;
    py::object error = tk::call_method(hvx, "getError"_n, code);
    // At least four upper-case hex digits, padded with zeros: code 17 gives "Error 0x0011: " and
    // then the error text.
    py::object hex = tk::steal(PyObject_Format(code.ptr(), "04X"_n.ptr()));
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Error 0x"_n, hex, ": "_n, tk::str_of(error)}));
}

void define_value_types(py::module_ m) {
    define_device_status(m);
    define_device(m);
    define_event(m);
    define_access_proxies(m);
    define_access_locks(m);
    define_device_content(m);
    define_master_commands(m);
}

}  // namespace velmora::pellisk
