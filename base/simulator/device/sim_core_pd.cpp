// SimCore: process data in from the sources a test sets (fixed images, a
// sequence, a callable), process data out kept by the master per port, and
// the SIO and digital inputs.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

py::object master_core(py::handle self) { return get(get(self, "master"_n), "core"_n); }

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
    tk::call_method(self, "checkValid"_n);
    if (none_left(self, "pdInByteLength"_n))
        tk::raise_pellisk<"DriverException">("Process data in is not available"_n);
    std::int64_t idx = tk::as_int64(get(self, "pdIndex"_n));
    py::object source = get(self, "pdIn"_n);
    py::object image;
    if (PyCallable_Check(source.ptr())) {
        ++idx;
        auto [img, flags] = tk::unpack_pair(tk::call(source, py::int_(idx)));
        set(self, "pdInInvalid"_n, flags);
        image = img;
    } else if (source.is_none()) {
        tk::raise_pellisk<"DriverException">("Process data in source is not set"_n);
    } else if (PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr())) {
        image = source;  // a single SIO value: one image
    } else {
        image = next_of(source, idx);
    }
    set(self, "pdIndex"_n, py::int_(idx));
    return tk::steal(PyByteArray_FromObject(image.ptr()));  // a copy
}

py::object writeProcessData(py::handle self, py::handle pdOutIn) {
    tk::call_method(self, "checkValid"_n);
    if (none_left(self, "pdOutByteLength"_n))
        tk::raise_pellisk<"DriverException">("Process data out is not available"_n);
    py::object pdOut = py::reinterpret_borrow<py::object>(pdOutIn);
    if (PyByteArray_Check(pdOut.ptr()) || PyMemoryView_Check(pdOut.ptr()))
        pdOut = tk::steal(PyBytes_FromObject(pdOut.ptr()));
    if (!PyBytes_Check(pdOut.ptr()))
        tk::raise_pellisk<"DriverException">("Process data out requires bytes data"_n);
    py::object expected = get(self, "pdOutByteLength"_n);
    const std::int64_t want = tk::as_int64(expected);
    const auto have = static_cast<std::int64_t>(PyBytes_GET_SIZE(pdOut.ptr()));
    if (have != want)
        tk::raise_pellisk<"DriverException">(py::str("Process data out expects " +
                                                     std::to_string(8 * want) + " bit, data is " +
                                                     std::to_string(8 * have) + " bit"));
    if (!PyBytes_CheckExact(pdOut.ptr()))
        pdOut = tk::steal(PyBytes_FromObject(pdOut.ptr()));
    set_port_entry(get(master_core(self), "pdOut"_n), port_index(self), pdOut);
    return py::int_(0);
}

py::object transferProcessData(py::handle self, py::handle pdOut) {
    tk::call_method(self, "checkValid"_n);
    // The steps of this class, not an override of a subclass.
    writeProcessData(self, pdOut);
    return readProcessData(self);
}

py::object setWriteProcessDataValid(py::handle self, py::handle pdValid) {
    tk::call_method(self, "checkValid"_n);
    py::object status = port_entry(get(master_core(self), "evPdOutStatus"_n), port_index(self));
    set_port_entry(status, tk::integer<1>(), pdValid);
    return py::int_(0);
}

py::object readSioInput(py::handle self) {
    return tk::call_method(self, "_readDigitalInput"_n, get(self, "stat"_n), Py_True);
}

py::object readDigitalInput(py::handle self) {
    return tk::call_method(self, "_readDigitalInput"_n, get(self, "stat"_n));
}

void setReadProcessData(py::handle self, py::handle pdInIn, py::handle invalidIn) {
    tk::call_method(self, "checkValid"_n);
    if (none_left(self, "pdInByteLength"_n))
        tk::raise_pellisk<"DriverException">("Process data in is not available"_n);
    py::object pdIn = py::reinterpret_borrow<py::object>(pdInIn);
    py::object invalid = py::reinterpret_borrow<py::object>(invalidIn);
    if (PyCallable_Check(pdIn.ptr())) {
        invalid = py::bool_(false);
    } else {
        if (!pdIn.is_none()) {
            if (PyTuple_Check(pdIn.ptr()))
                pdIn = tk::steal(PySequence_List(pdIn.ptr()));
            pdIn = tk::call_method(attr<"SimCore">(), "convertPdInRaw"_n, pdIn);
        }
        if (!is_list(invalid)) {
            py::list one;
            one.append(invalid);
            invalid = one;
        }
    }
    set(self, "pdIn"_n, pdIn);
    set(self, "pdInInvalid"_n, invalid);
    set(self, "pdIndex"_n, tk::integer<-1>());
}

void setReadDigitalInput(py::handle self, py::handle value) {
    py::object conv = get(attr<"SimMasterCore">(), "_intVal"_n);
    auto [source, index] = tk::unpack_pair(tk::call_method(self, "_setReadInput"_n, value, conv));
    set(self, "_digitalInput"_n, source);
    set(self, "diIndex"_n, index);
}

void setReadSioInput(py::handle self, py::handle value) {
    py::object conv = get(attr<"SimMasterCore">(), "_intBytesVal"_n);
    auto [source, index] = tk::unpack_pair(tk::call_method(self, "_setReadInput"_n, value, conv));
    set(self, "pdIn"_n, source);
    set(self, "pdIndex"_n, index);
}

py::object getWriteProcessData(py::handle self) {
    if (none_left(self, "pdOutByteLength"_n))
        tk::raise_pellisk<"DriverException">("Process data out is not available"_n);
    return tk::call_method(get(self, "master"_n), "getWriteProcessData"_n, get(self, "port"_n),
                           get(self, "stat"_n));
}

py::object getStatusEventAvailable(py::handle self) {
    return tk::call_method(get(self, "master"_n), "getStatusEventAvailable"_n, get(self, "port"_n));
}

py::object getStatusPdInvalid(py::handle self) {
    std::int64_t idx = tk::as_int64(get(self, "pdIndex"_n));
    if (idx < 0)
        return py::bool_(true);
    py::object flags = get(self, "pdInInvalid"_n);
    // A single flag (of a callable source) has no count: it is the answer.
    Py_ssize_t n = PyObject_Length(flags.ptr());
    if (n < 0) {
        PyErr_Clear();
        return flags;
    }
    if (idx >= n) {
        // Back to the first image: the next read starts the sequence again.
        idx = -1;
        set(self, "pdIndex"_n, tk::integer<-1>());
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
    tk::call_method(self, "checkValid"_n);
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
    tk::call_method(self, "checkValid"_n);
    const bool sio = tk::truthy(sioIn);
    py::object source = get(self, sio ? "pdIn"_n : "_digitalInput"_n);
    py::handle position_name = sio ? "pdIndex"_n : "diIndex"_n;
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
        value = tk::call_method(intType, "from_bytes"_n, value, "big"_n);
    }
    return value;
}

}  // namespace velmora::mavvet::SimCore
