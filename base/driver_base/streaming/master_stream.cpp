// Process-data streaming (IoddMasterDriver): helpers shared by the stream
// translation units, the stream table and the error count.
#include "driver_base/streaming/stream_util.h"

#include <cmath>

namespace velmora::korrin {

namespace streaming {

// Stamps are naive datetimes in local time, taken from time.time(), so they can be compared with
// each other and with _pdStartTime.
py::object now() {
    py::object datetime = get(attr("datetime"), "datetime"_n);
    return tk::call_method(datetime, "fromtimestamp"_n, mod("time", "time")());
}

// The count goes in by keyword, because the first positional argument of timedelta is days.
py::object milliseconds(py::handle ms) {
    return tk::call_method_kw<"milliseconds">(attr("datetime"), "timedelta"_n, {}, {ms});
}

// A larger _logLevel means more output: at level 11 a logger set to 10 is skipped and one set to
// 11 logs. A logger without an integer _logLevel counts as logging, so the decision is left to the
// logger itself.
bool logs_at(py::handle logger, long level) {
    py::object configured = tk::optional_attr(logger, "_logLevel"_n);
    if (!configured || !PyLong_Check(configured.ptr()))
        return true;
    return PyLong_AsLong(configured.ptr()) >= level;
}

// Integers are tried before floats so that they stay exact: 3 gives the decimal 3 with integer
// set, 0.5 gives a float, and NaN or an infinity gives none.
std::optional<streaming::Number> number(py::handle value) {
    py::object v = py::reinterpret_borrow<py::object>(value);
    if (!PyLong_Check(v.ptr()) && !PyFloat_Check(v.ptr())) {
        // numpy integers and other integer kinds; everything else as a float
        PyObject* index = PyNumber_Index(v.ptr());
        if (index)
            v = py::reinterpret_steal<py::object>(index);
        else
            PyErr_Clear();
    }
    if (PyLong_Check(v.ptr())) {
        int overflow = 0;
        long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        // -1 is also a valid value, so the error indicator has to decide.
        if (i == -1 && PyErr_Occurred())
            throw py::error_already_set();
        // An int beyond long long falls through to the double below and loses its integer mark.
        if (!overflow)
            return streaming::Number{streaming::Decimal::of(i), true};
    }
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    auto dec = streaming::Decimal::of(d);
    if (!dec)
        return std::nullopt;
    return streaming::Number{*dec, false};
}

// Turns a Number back into a Python object for texts and results. An integer is rebuilt from its
// decimal digits, so it may exceed long long: 5e2 becomes "5" plus two zeros, which parses to 500.
py::object number_object(const streaming::Number& n) {
    if (!n.integer)
        return tk::steal(PyFloat_FromDouble(n.value.to_double()));
    std::string text = n.value.text();  // "<mantissa>e<exponent>", exponent >= 0
    std::size_t e = text.find('e');
    int exponent = std::stoi(text.substr(e + 1));
    std::string digits = text.substr(0, e) + std::string(exponent > 0 ? exponent : 0, '0');
    return tk::steal(PyLong_FromString(digits.c_str(), nullptr, 10));
}

// The counter is an attribute of the base class, so it is shared by the instances that read it
// there.
void add_to_counter(py::handle counter, long delta) {
    // No Python code runs between the read and the write: one step under the GIL.
    py::object cls = master::base_class();
    py::object value = get(cls, counter);
    py::object changed = tk::steal(PyNumber_Add(value.ptr(), py::int_(delta).ptr()));
    set(cls, counter, changed);
}

// Looks the module up among those already loaded and imports nothing.
py::object optional_module_attr(const char* name) {
    py::object module = tk::steal(PyImport_GetModule("velmora.base._KorrinBase"_n.ptr()));
    return tk::optional_attr(module, name);
}

}  // namespace streaming

namespace IoddMasterDriver {

py::object streamProcessDataGetNumErrors(py::handle self) { return get(self, "_pdErrors"_n); }

// Hands out the live table: rows added by later calls of readStreamProcessData appear in it.
py::object getStreamTable(py::handle self) { return get(self, "_pdTable"_n); }

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
