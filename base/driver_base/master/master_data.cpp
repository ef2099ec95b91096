// Master driver core: the data-storage blob converters, direct parameter
// page 1 and the names of the identification parameters.
#include "driver_base/master/codec/ds_blob.h"
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"
#include "driver_base/master/port_check.h"

#include <optional>
#include <string>

namespace velmora::korrin {

using tk::call_method;

namespace {

// A bytes-like object seen as bytes for the length of a scope.
class Bytes {
public:
    explicit Bytes(py::handle obj) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) < 0)
            throw py::error_already_set();
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    std::span<const std::uint8_t> span() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

py::object struct_error() { return mod("struct", "error"); }

// An integer in 0..max for a struct field, with struct.pack's errors.
unsigned long packable(py::handle value, unsigned long max, const char* range_text) {
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        tk::raise(struct_error(), "required argument is not an integer");
    }
    py::object owned = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || v < 0 || static_cast<unsigned long long>(v) > max)
        tk::raise(struct_error(), range_text);
    return static_cast<unsigned long>(v);
}

// `first, second = item`, with the interpreter's unpacking errors.
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    PyObject* it = PyObject_GetIter(item.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        tk::raise_builtin(PyExc_TypeError, std::string("cannot unpack non-iterable ") +
                                               Py_TYPE(item.ptr())->tp_name + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::list values = tk::steal(PySequence_List(iter.ptr()));
    if (values.size() > 2)
        tk::raise_builtin(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (values.size() < 2)
        tk::raise_builtin(PyExc_ValueError, "not enough values to unpack (expected 2, got " +
                                                std::to_string(values.size()) + ")");
    return {values[0], values[1]};
}

// The byte order of the decoder's word ("big" or "little"); checked when the
// first index is read, as int.from_bytes does.
std::optional<master::ByteOrder> order_word(py::handle endian) {
    if (PyUnicode_Check(endian.ptr())) {
        if (PyUnicode_CompareWithASCIIString(endian.ptr(), "big") == 0)
            return master::ByteOrder::Big;
        if (PyUnicode_CompareWithASCIIString(endian.ptr(), "little") == 0)
            return master::ByteOrder::Little;
    }
    return std::nullopt;
}

// The byte order of the encoder's struct format for the index; other formats
// are packed by struct.pack itself.
std::optional<master::ByteOrder> order_format(py::handle endian) {
    if (PyUnicode_Check(endian.ptr())) {
        for (const char* big : {">H", "!H"})
            if (PyUnicode_CompareWithASCIIString(endian.ptr(), big) == 0)
                return master::ByteOrder::Big;
        if (PyUnicode_CompareWithASCIIString(endian.ptr(), "<H") == 0)
            return master::ByteOrder::Little;
    }
    return std::nullopt;
}

// Errors of a read that are faults of the program, not of the device or the
// transport: they pass unchanged instead of reading as "Device not found".
bool is_program_error(py::error_already_set& e) {
    for (PyObject* type : {PyExc_TypeError, PyExc_AttributeError, PyExc_NameError,
                           PyExc_NotImplementedError, PyExc_AssertionError, PyExc_SystemError})
        if (e.matches(type))
            return true;
    return false;
}

}  // namespace

namespace IoddMasterDriver {

py::object _decodeDS(py::handle dsbytes, py::handle endian) {
    Bytes blob(dsbytes);
    std::span<const std::uint8_t> data = blob.span();
    py::list indexList;
    py::dict dsdata;
    if (data.empty())
        return py::make_tuple(indexList, dsdata);
    std::optional<master::ByteOrder> order = order_word(endian);
    if (!order) {
        if (!PyUnicode_Check(endian.ptr()))
            tk::raise_builtin(PyExc_TypeError, "byteorder must be str");
        tk::raise_builtin(PyExc_ValueError, "byteorder must be either 'little' or 'big'");
    }

    master::Decoded decoded = master::decode(data, *order);
    if (decoded.status == master::Decoded::Status::TooShort)
        tk::raise_pellisk<"DriverException">(master::too_short_text(data.size(), decoded.end));
    if (decoded.status == master::Decoded::Status::HeaderCut)
        tk::raise_builtin(PyExc_IndexError, "index out of range");

    for (const master::Entry& e : decoded.entries) {
        py::int_ index(e.index);
        py::int_ subindex(e.subindex);
        py::object value = tk::steal(
            PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data() + e.offset),
                                      static_cast<Py_ssize_t>(e.length)));
        PyObject* inner = PyDict_GetItemWithError(dsdata.ptr(), index.ptr());
        if (!inner) {
            if (PyErr_Occurred())
                throw py::error_already_set();
            dsdata[index] = py::dict();
            inner = PyDict_GetItemWithError(dsdata.ptr(), index.ptr());
        }
        if (PyDict_SetItem(inner, subindex.ptr(), value.ptr()) < 0)
            throw py::error_already_set();
        indexList.append(py::make_tuple(index, subindex));
    }
    return py::make_tuple(indexList, dsdata);
}

py::object _encodeDS(py::handle indexList, py::handle dsdata, py::handle endian) {
    std::optional<master::ByteOrder> order = order_format(endian);
    std::vector<std::uint8_t> out;
    for (py::handle entry : py::iter(py::reinterpret_borrow<py::object>(indexList))) {
        auto [index, subindex] = unpack_pair(entry);
        py::object value = tk::item(tk::item(dsdata, index), subindex);
        // The fields are checked in the order struct.pack meets their errors.
        unsigned long idx = 0;
        py::object field;  // the index packed by struct.pack, for other formats
        if (order)
            idx = packable(index, 0xFFFF, "'H' format requires 0 <= number <= 65535");
        else
            field = mod("struct", "pack")(endian, index);
        unsigned long sub = packable(subindex, 255, "ubyte format requires 0 <= number <= 255");
        if (!PyObject_CheckBuffer(value.ptr()))
            tk::raise_builtin(PyExc_TypeError, std::string("can't concat ") +
                                                   Py_TYPE(value.ptr())->tp_name + " to bytes");
        Bytes data(value);
        if (data.span().size() > 255)
            tk::raise(struct_error(), "ubyte format requires 0 <= number <= 255");
        if (order) {
            master::append(out, static_cast<std::uint16_t>(idx), static_cast<std::uint8_t>(sub),
                           data.span(), *order);
        } else {
            Bytes packed(field);
            out.insert(out.end(), packed.span().begin(), packed.span().end());
            out.push_back(static_cast<std::uint8_t>(sub));
            out.push_back(static_cast<std::uint8_t>(data.span().size()));
            out.insert(out.end(), data.span().begin(), data.span().end());
        }
    }
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                               static_cast<Py_ssize_t>(out.size())));
}

py::object readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                     py::handle noLock) {
    master::check_port(self, port);  // a port the master lacks is no missing device
    // Outside the read's error handling: a missing statistics object is a
    // fault of the setup, not a missing device.
    py::object stat = call_method(self, "_getStat"_n, port);
    py::object data;
    // A read refused in a callback of the master is no missing device.
    tk::RefusalWatch refusal;
    try {
        data = call_method(self, "read"_n, port, tk::integer<0>(), tk::integer<0>(), stat, iodd,
                           noLock);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception) || is_program_error(e) || refusal.refused())
            throw;
        if (tk::truthy(noneIfException))
            data = py::none();
        else
            tk::raise_from(tk::call(tk::pellisk("DriverException"),
                                    tk::concat({"Device not found: "_n, tk::str_of(e.value())})),
                           e.value());
    }
    if (data.is_none()) {
        py::object none = py::none();
        return py::make_tuple(none, none, none, none);
    }
    return call_method(attr("Korrin"), "parseDirectParameterPage"_n, data);
}

py::object getIdentName(py::handle index, py::handle var) {
    if (tk::compare(index, tk::integer<16>(), Py_GE) &&
        tk::compare(index, tk::integer<24>(), Py_LE)) {
        py::object names = get(master::master_class(), "_identNames"_n);
        py::object position = tk::steal(PyNumber_Subtract(index.ptr(), tk::integer<16>().ptr()));
        return tk::item(names, position);
    }
    if (!var.is_none() && tk::truthy(var))
        return tk::item(var, "name"_n);
    return tk::concat({"Index "_n, tk::str_of(index)});
}

}  // namespace IoddMasterDriver
}  // namespace velmora::korrin
