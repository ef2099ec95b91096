// Simulated master core: on-request access, process data, the digital and
// SIO pins of the ports, and the test hooks that set what the devices report.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet {
namespace {

using namespace master;

bool has_device(py::handle self, py::handle port) {
    return tk::contains(tk::call_method(self, "getSimDevicePorts"_n), port);
}

py::object sim_dev(py::handle self, py::handle port) {
    return tk::call_method(self, "_getSimDev"_n, port);
}

// The device object of a port, or null when no device sits there.
py::object device_or_null(py::handle self, py::handle port) {
    static PyObject* kwnames = py::make_tuple("raiseException"_n).release().ptr();
    PyObject* args[] = {self.ptr(), port.ptr(), Py_False};
    py::object found =
        tk::steal(PyObject_VectorcallMethod("getSimDevices"_n.ptr(), args, 2, kwnames));
    if (PyList_Check(found.ptr()) && PyList_GET_SIZE(found.ptr()) == 0)
        return py::object();
    return get(found, "_dev"_n);
}

// For each port of the selection: the device's answer to `member`, or the default.
py::object device_reads(py::handle self, py::handle ports, py::handle member,
                        py::object (*fallback)()) {
    tk::call_method(self, "checkValid"_n);
    py::list answers;
    for (py::handle port : parse_ports(self, ports)) {
        if (has_device(self, port))
            answers.append(tk::call_method(sim_dev(self, port), member));
        else
            answers.append(fallback());
    }
    return shaped(self, answers, ports);
}

Py_ssize_t length_of(py::handle obj) {
    Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0)
        throw py::error_already_set();
    return n;
}

bool list_or_tuple(py::handle obj) { return PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr()); }

// IOLinkException(1, iodd) unless the port talks IO-Link.
void require_iolink(py::handle self, py::handle port, py::handle iodd) {
    if (tk::as_int64(tk::call_method(self, "hasIolink"_n, port)) <= 0)
        tk::raise_pellisk<"IOLinkException">(tk::integer<1>(), iodd);
}

}  // namespace

namespace SimMasterCore {

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx, py::handle,
                py::handle iodd, py::handle) {
    tk::call_method(self, "checkValid"_n);
    require_iolink(self, port, iodd);
    return tk::call_method(sim_dev(self, port), "read"_n, index, subIdx);
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle, py::handle iodd) {
    tk::call_method(self, "checkValid"_n);
    require_iolink(self, port, iodd);
    return tk::call_method(sim_dev(self, port), "write"_n, index, subIdx, data);
}

py::object readProcessData(py::handle self, py::handle ports, py::handle, py::handle) {
    return device_reads(self, ports, "readProcessData"_n, zero_byte_array);
}

py::object readDigitalInput(py::handle self, py::handle ports, py::handle) {
    return device_reads(self, ports, "readDigitalInput"_n, zero);
}

py::object readSioInput(py::handle self, py::handle ports, py::handle) {
    return device_reads(self, ports, "readSioInput"_n, zero);
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle) {
    tk::call_method(self, "checkValid"_n);
    bool islist = list_or_tuple(pdOut);
    py::list answers;
    Py_ssize_t i = 0;
    for (py::handle port : parse_ports(self, ports, pdOut)) {
        if (has_device(self, port)) {
            // Element i itself: a short list fails here, it is not repeated.
            py::object value = islist ? tk::steal(PySequence_GetItem(pdOut.ptr(), i))
                                      : py::reinterpret_borrow<py::object>(pdOut);
            answers.append(tk::call_method(sim_dev(self, port), "transferProcessData"_n, value));
        } else {
            answers.append(zero_byte_array());
        }
        ++i;
    }
    return shaped(self, answers, ports);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle) {
    tk::call_method(self, "checkValid"_n);
    bool islist = list_or_tuple(pdOut);
    Py_ssize_t length = islist ? length_of(pdOut) : 0;
    py::object image = get(self, "pdOut"_n);
    py::list answers;
    Py_ssize_t i = 0;
    for (py::handle port : parse_ports(self, ports, pdOut)) {
        set_entry(image, port, extract(self, pdOut, i++, islist, length));
        answers.append(zero());
    }
    return shaped(self, answers, ports);
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle) {
    tk::call_method(self, "checkValid"_n);
    py::object image = get(self, "pdOut"_n);
    py::object modes = get(self, "_cfgPortMode"_n);
    py::object outBytes = get(self, "_cfgPdOutBytes"_n);
    py::object sioIn = master_enum("Mode"_n, "SIO_INPUT"_n);
    py::object sioOut = master_enum("Mode"_n, "SIO_OUTPUT"_n);
    py::list answers;
    for (py::handle port : parse_ports(self, ports)) {
        py::object data = entry(image, port);
        py::object mode = entry(modes, port);
        py::object n = tk::compare(mode, sioIn, Py_EQ)    ? zero()
                       : tk::compare(mode, sioOut, Py_EQ) ? py::object(py::int_(1))
                                                          : entry(outBytes, port);
        if (tk::truthy(n)) {
            py::object cut = tk::steal(PySlice_New(nullptr, n.ptr(), nullptr));
            answers.append(tk::steal(PyObject_GetItem(data.ptr(), cut.ptr())));
        } else {
            answers.append(tk::steal(PyBytes_FromStringAndSize("\0", 1)));
        }
    }
    return shaped(self, answers, ports);
}

py::object _writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle,
                               py::handle sioIn) {
    tk::call_method(self, "checkValid"_n);
    bool islist = is_list(value);
    Py_ssize_t length = islist ? length_of(value) : 0;
    bool sio = tk::truthy(sioIn);
    py::object target = get(self, sio ? "pdOut"_n : "_digitalOutput"_n);
    Py_ssize_t i = 0;
    for (py::handle port : parse_ports(self, ports)) {
        py::object v = tk::steal(PyNumber_Long(extract(self, value, i++, islist, length).ptr()));
        if (sio)  // two bytes, most significant first
            v = tk::call_method(v, "to_bytes"_n, tk::integer<2>(), "big"_n);
        set_entry(target, port, v);
    }
    return zero();
}

py::object _getWriteDigitalOutput(py::handle self, py::handle ports, py::handle, py::handle sioIn) {
    tk::call_method(self, "checkValid"_n);
    bool sio = tk::truthy(sioIn);
    py::object source = get(self, sio ? "pdOut"_n : "_digitalOutput"_n);
    py::object fromBytes =
        get(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)), "from_bytes"_n);
    py::list answers;
    for (py::handle port : parse_ports(self, ports)) {
        py::object v = entry(source, port);
        if (sio)
            v = tk::call(fromBytes, v, "big"_n);
        answers.append(v);
    }
    return shaped(self, answers, ports);
}

py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    return tk::call_method(self, "_writeDigitalOutput"_n, ports, value, stat);
}

py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return tk::call_method(self, "_writeDigitalOutput"_n, ports, value, stat, Py_True);
}

py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_getWriteDigitalOutput"_n, ports, stat);
}

py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_getWriteDigitalOutput"_n, ports, stat, Py_True);
}

void setReadProcessData(py::handle self, py::handle ports, py::handle pdIn, py::handle invalid) {
    tk::call_method(self, "checkValid"_n);
    bool many = ports.is_none() || is_list(ports);
    // Process data goes one value per port only for a list of values that are
    // not all numbers (a list of numbers is one value: its bytes).
    bool pdList =
        many && is_list(pdIn) && !tk::truthy(tk::call(tk::pellisk<"is_int_list">(), pdIn));
    bool invList = many && is_list(invalid);
    Py_ssize_t pdLen = pdList ? length_of(pdIn) : 0;
    Py_ssize_t invLen = invList ? length_of(invalid) : 0;
    Py_ssize_t i = 0;
    for (py::handle port : parse_ports(self, ports)) {
        Py_ssize_t at = i++;
        py::object dev = device_or_null(self, port);
        if (!dev)
            continue;
        tk::call_method(dev, "setReadProcessData"_n, extract(self, pdIn, at, pdList, pdLen),
                        extract(self, invalid, at, invList, invLen));
    }
}

void _setReadDigitalInput(py::handle self, py::handle ports, py::handle value, py::handle sio) {
    tk::call_method(self, "checkValid"_n);
    bool islist = (ports.is_none() || is_list(ports)) && is_list(value);
    Py_ssize_t length = islist ? length_of(value) : 0;
    py::handle member = tk::truthy(sio) ? "setReadSioInput"_n : "setReadDigitalInput"_n;
    Py_ssize_t i = 0;
    for (py::handle port : parse_ports(self, ports)) {
        Py_ssize_t at = i++;
        py::object dev = device_or_null(self, port);
        if (!dev)
            continue;
        tk::call_method(dev, member, extract(self, value, at, islist, length));
    }
}

void setReadDigitalInput(py::handle self, py::handle ports, py::handle value) {
    tk::call_method(self, "_setReadDigitalInput"_n, ports, value, Py_False);
}

void setReadSioInput(py::handle self, py::handle ports, py::handle value) {
    tk::call_method(self, "_setReadDigitalInput"_n, ports, value, Py_True);
}

void setBlobRead(py::handle self, py::handle port, py::handle bid, py::handle data) {
    tk::call_method(self, "checkValid"_n);
    tk::call_method(tk::call_method(self, "getSimDevices"_n, port), "setBlobRead"_n, bid, data);
}

py::object getBlobWritten(py::handle self, py::handle port, py::handle bid) {
    tk::call_method(self, "checkValid"_n);
    return tk::call_method(tk::call_method(self, "getSimDevices"_n, port), "getBlobWritten"_n, bid);
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
