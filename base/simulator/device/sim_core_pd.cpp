// SimCore: process data in from the sources a test sets (fixed images, a
// sequence, a callable), process data out kept by the master per port, and
// the SIO and digital inputs.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace sim;

bool is_list(py::handle value) { return tk::truthy(tk::call(tk::pellisk<"is_list">(), value)); }

py::object master_core(py::handle self) {
    return get(get(self, tk::name<"master">()), tk::name<"core">());
}

bool none_left(py::handle self, py::handle length_name) {
    return tk::compare(get(self, length_name), tk::integer<0>(), Py_LE);
}

// The next element of a list (or tuple) source: the position advances up to
// the last element and stays there.
py::object next_of(py::handle source, std::int64_t& position) {
    Py_ssize_t n = PyObject_Length(source.ptr());
    if (n < 0)
        throw py::error_already_set();
    if (position < static_cast<std::int64_t>(n) - 1)
        ++position;
    return tk::steal(PySequence_GetItem(source.ptr(), static_cast<Py_ssize_t>(position)));
}

}  // namespace

py::object readProcessData(py::handle self) {
    tk::call_method(self, tk::name<"checkValid">());
    if (none_left(self, tk::name<"pdInByteLength">()))
        tk::raise_pellisk<"DriverException">(tk::name<"Process data in is not available">());
    std::int64_t idx = tk::as_int64(get(self, tk::name<"pdIndex">()));
    py::object source = get(self, tk::name<"pdIn">());
    py::object image;
    if (PyCallable_Check(source.ptr())) {
        ++idx;
        auto [img, flags] = tk::unpack_pair(tk::call(source, py::int_(idx)));
        set(self, tk::name<"pdInInvalid">(), flags);
        image = img;
    } else if (source.is_none()) {
        tk::raise_pellisk<"DriverException">(tk::name<"Process data in source is not set">());
    } else if (PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr())) {
        image = source;  // a single SIO value: one image
    } else {
        image = next_of(source, idx);
    }
    set(self, tk::name<"pdIndex">(), py::int_(idx));
    return tk::steal(PyByteArray_FromObject(image.ptr()));  // a copy
}

py::object writeProcessData(py::handle self, py::handle pdOutIn) {
    tk::call_method(self, tk::name<"checkValid">());
    if (none_left(self, tk::name<"pdOutByteLength">()))
        tk::raise_pellisk<"DriverException">(tk::name<"Process data out is not available">());
    py::object pdOut = py::reinterpret_borrow<py::object>(pdOutIn);
    if (PyByteArray_Check(pdOut.ptr()) || PyMemoryView_Check(pdOut.ptr()))
        pdOut = tk::steal(PyBytes_FromObject(pdOut.ptr()));
    if (!PyBytes_Check(pdOut.ptr()))
        tk::raise_pellisk<"DriverException">(tk::name<"Process data out requires bytes data">());
    py::object expected = get(self, tk::name<"pdOutByteLength">());
    const std::int64_t want = tk::as_int64(expected);
    const auto have = static_cast<std::int64_t>(PyBytes_GET_SIZE(pdOut.ptr()));
    if (have != want)
        tk::raise_pellisk<"DriverException">(py::str("Process data out expects " + std::to_string(8 * want) +
                           " bit, data is " + std::to_string(8 * have) + " bit"));
    if (!PyBytes_CheckExact(pdOut.ptr()))
        pdOut = tk::steal(PyBytes_FromObject(pdOut.ptr()));
    set_port_entry(get(master_core(self), tk::name<"pdOut">()), port_index(self), pdOut);
    return py::int_(0);
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    tk::call_method(self, tk::name<"checkValid">());
    // The steps of this class, not an override of a subclass.
    writeProcessData(self, pdOut);
    return readProcessData(self);
}

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object status = port_entry(get(master_core(self), tk::name<"evPdOutStatus">()),
                                   port_index(self));
    set_port_entry(status, tk::integer<1>(), pdValid);
    return py::int_(0);
}

py::object readSioInput(py::handle self) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), get(self, tk::name<"stat">()), Py_True);
}

py::object readDigitalInput(py::handle self) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), get(self, tk::name<"stat">()));
}

void setReadProcessData(py::handle self, py::handle pdInIn, py::handle invalidIn) {
    tk::call_method(self, tk::name<"checkValid">());
    if (none_left(self, tk::name<"pdInByteLength">()))
        tk::raise_pellisk<"DriverException">(tk::name<"Process data in is not available">());
    py::object pdIn = py::reinterpret_borrow<py::object>(pdInIn);
    py::object invalid = py::reinterpret_borrow<py::object>(invalidIn);
    if (PyCallable_Check(pdIn.ptr())) {
        invalid = py::bool_(false);
    } else {
        if (!pdIn.is_none()) {
            if (PyTuple_Check(pdIn.ptr()))
                pdIn = tk::steal(PySequence_List(pdIn.ptr()));
            pdIn = tk::call_method(attr<"SimCore">(), tk::name<"convertPdInRaw">(), pdIn);
        }
        if (!is_list(invalid)) {
            py::list one;
            one.append(invalid);
            invalid = one;
        }
    }
    set(self, tk::name<"pdIn">(), pdIn);
    set(self, tk::name<"pdInInvalid">(), invalid);
    set(self, tk::name<"pdIndex">(), tk::integer<-1>());
}

void setReadDigitalInput(py::handle self, py::handle value) {
    py::object conv = get(attr<"SimMasterCore">(), tk::name<"_intVal">());
    auto [source, index] = tk::unpack_pair(tk::call_method(self, tk::name<"_setReadInput">(), value, conv));
    set(self, tk::name<"_digitalInput">(), source);
    set(self, tk::name<"diIndex">(), index);
}

void setReadSioInput(py::handle self, py::handle value) {
    py::object conv = get(attr<"SimMasterCore">(), tk::name<"_intBytesVal">());
    auto [source, index] = tk::unpack_pair(tk::call_method(self, tk::name<"_setReadInput">(), value, conv));
    set(self, tk::name<"pdIn">(), source);
    set(self, tk::name<"pdIndex">(), index);
}

py::object getWriteProcessData(py::handle self) {
    if (none_left(self, tk::name<"pdOutByteLength">()))
        tk::raise_pellisk<"DriverException">(tk::name<"Process data out is not available">());
    return tk::call_method(get(self, tk::name<"master">()), tk::name<"getWriteProcessData">(),
                get(self, tk::name<"port">()), get(self, tk::name<"stat">()));
}

py::object getStatusEventAvailable(py::handle self) {
    return tk::call_method(get(self, tk::name<"master">()), tk::name<"getStatusEventAvailable">(),
                get(self, tk::name<"port">()));
}

py::object getStatusPdInvalid(py::handle self) {
    std::int64_t idx = tk::as_int64(get(self, tk::name<"pdIndex">()));
    if (idx < 0)
        return py::bool_(true);
    py::object flags = get(self, tk::name<"pdInInvalid">());
    // A single flag (of a callable source) has no count: it is the answer.
    Py_ssize_t n = PyObject_Length(flags.ptr());
    if (n < 0) {
        PyErr_Clear();
        return flags;
    }
    if (idx >= n) {
        // Back to the first image: the next read starts the sequence again.
        idx = -1;
        set(self, tk::name<"pdIndex">(), tk::integer<-1>());
    }
    PyObject* flag = PySequence_GetItem(flags.ptr(), static_cast<Py_ssize_t>(idx));
    if (!flag) {
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            throw py::error_already_set();
        PyErr_Clear();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(flag);
}

py::object _setReadInput(py::handle self, py::handle value, py::handle conv) {
    tk::call_method(self, tk::name<"checkValid">());
    if (PyCallable_Check(value.ptr()))
        return py::make_tuple(value, -1);
    if (is_list(value)) {
        py::list converted;
        for (py::handle v : py::iter(value))
            converted.append(tk::call(conv, v));
        return py::make_tuple(py::tuple(converted), -1);
    }
    return py::make_tuple(tk::call(conv, value), -1);
}

py::object _readDigitalInput(py::handle self, py::handle, py::handle sioIn) {
    tk::call_method(self, tk::name<"checkValid">());
    const bool sio = tk::truthy(sioIn);
    py::object source = get(self, sio ? tk::name<"pdIn">() : tk::name<"_digitalInput">());
    py::handle position_name = sio ? tk::name<"pdIndex">() : tk::name<"diIndex">();
    std::int64_t idx = tk::as_int64(get(self, position_name));
    py::object value;
    if (PyCallable_Check(source.ptr())) {
        ++idx;
        value = tk::call(source, py::int_(idx));
    } else if (PyList_Check(source.ptr()) || PyTuple_Check(source.ptr())) {
        value = next_of(source, idx);
    } else {
        value = source;
    }
    set(self, position_name, py::int_(idx));
    if (sio && !PyLong_Check(value.ptr())) {
        // The whole image as one unsigned big-endian number.
        py::handle intType(reinterpret_cast<PyObject*>(&PyLong_Type));
        value = tk::call_method(intType, tk::name<"from_bytes">(), value, tk::name<"big">());
    }
    return value;
}

}  // namespace velmora::mavvet::SimCore
