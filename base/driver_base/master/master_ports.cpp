// Master driver core: port arguments and per-port results, the cached port
// state, the multi-port forms of the port configuration and the checks of
// device presence and wrong devices.
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"
#include "driver_base/master/port_check.h"

#include <string>

namespace velmora::korrin {

using tk::call_method;

namespace {

long num_ports(py::handle self) { return master::as_long(get(self, "numPorts"_n)); }

py::list port_range(long count) {
    py::list ports;
    for (long p = 0; p < count; ++p)
        ports.append(py::int_(p));
    return ports;
}

// int(p), with -numPorts <= p < 0 counted from the end.
py::object port_number(py::handle p, long n) {
    py::object v = tk::steal(PyNumber_Long(p.ptr()));
    int overflow = 0;
    long x = PyLong_AsLongAndOverflow(v.ptr(), &overflow);
    if (x == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (!overflow && x < 0 && x >= -n)
        return py::int_(x + n);
    return v;
}

// `first, second, *rest = entry`, with the interpreter's unpacking errors.
py::list unpack_at_least_two(py::handle entry) {
    PyObject* it = PyObject_GetIter(entry.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        tk::raise_builtin(PyExc_TypeError, std::string("cannot unpack non-iterable ") +
                                               Py_TYPE(entry.ptr())->tp_name + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::list items = tk::steal(PySequence_List(iter.ptr()));
    if (items.size() < 2)
        tk::raise_builtin(PyExc_ValueError,
                          "not enough values to unpack (expected at least 2, got " +
                              std::to_string(items.size()) + ")");
    return items;
}

bool has_bits(py::handle func, py::handle mask) {
    return tk::truthy(tk::steal(PyNumber_And(func.ptr(), mask.ptr())));
}

// The masked code of a multi-data function: READ (4) or WRITE (8) for
// parameter access, whether through a port or a device.
bool is_parameter_access(py::handle func) {
    py::object masked = tk::steal(PyNumber_And(func.ptr(), tk::integer<252>().ptr()));
    return tk::compare(masked, tk::integer<4>(), Py_EQ) ||
           tk::compare(masked, tk::integer<8>(), Py_EQ);
}

py::object no_check() {
    return get(get(master::master_class(), "InspectionLevel"_n), "NO_CHECK"_n);
}

// Entry `port` of the cache list `name`; a missing entry is read through
// getPortConfig, which refreshes the caches it can.
py::object cached(py::handle self, py::handle name, py::handle port) {
    master::check_port(self, port);
    py::object entry = tk::item(get(self, name), port);
    if (!entry.is_none())
        return entry;
    call_method(self, "getPortConfig"_n, port);
    return tk::item(get(self, name), port);
}

// OSError and the pool's give-up and read time-out: the master is unreachable.
bool is_unreachable(py::error_already_set& e) {
    if (e.matches(PyExc_OSError))
        return true;
    return e.matches(mod("urllib3.exceptions", "MaxRetryError")) ||
           e.matches(mod("urllib3.exceptions", "ReadTimeoutError"));
}

}  // namespace

namespace IoddMasterDriver {

// ---------------------------------------------------------- port lists

py::object _getPorts(py::handle self, py::handle onlyConnected) {
    long n = num_ports(self);
    if (onlyConnected.is_none())
        return port_range(n);
    py::object table = call_method(master::registry(), "getPorts"_n, get(self, "address"_n));
    py::list connected = tk::steal(PySequence_List(table.ptr()));
    if (tk::truthy(onlyConnected))
        return connected;
    py::list others;
    for (long p = 0; p < n; ++p) {
        py::int_ port(p);
        int found = PySequence_Contains(connected.ptr(), port.ptr());
        if (found < 0)
            throw py::error_already_set();
        if (!found)
            others.append(port);
    }
    return others;
}

py::object _isMultiPorts(py::handle self, py::handle ports) {
    if (num_ports(self) <= 1)
        return py::bool_(false);
    if (ports.is_none())
        return py::bool_(true);
    return py::bool_(tk::is_list(ports) && py::len(ports) > 1);
}

py::object _parsePorts(py::handle self, py::handle ports, py::handle data) {
    long n = num_ports(self);
    if (ports.is_none())
        return port_range(PyList_Check(data.ptr()) ? static_cast<long>(py::len(data)) : n);
    py::list parsed;
    if (tk::is_list(ports)) {
        for (py::handle p : py::iter(py::reinterpret_borrow<py::object>(ports)))
            parsed.append(port_number(p, n));
    } else {
        parsed.append(port_number(ports, n));
    }
    return parsed;
}

py::object _isMultiPortVar(py::handle coll) {
    py::list keys;
    for (py::handle entry : py::iter(py::reinterpret_borrow<py::object>(coll))) {
        py::list items = unpack_at_least_two(entry);
        py::object func = items[0];
        if (!is_parameter_access(func))
            continue;
        py::object key;
        if (has_bits(func, tk::integer<1>())) {
            key = py::int_(-1);
        } else {
            if (items.size() < 3)
                tk::raise_builtin(PyExc_IndexError, "list index out of range");
            key = items[2];
        }
        int found = PySequence_Contains(keys.ptr(), key.ptr());
        if (found < 0)
            throw py::error_already_set();
        if (!found)
            keys.append(key);
    }
    return py::bool_(keys.size() > 1);
}

py::object _getMultiDataPort(py::handle func, py::handle args) {
    py::object first = tk::steal(PySequence_GetItem(args.ptr(), 0));
    if (!has_bits(func, tk::integer<1>()))
        return py::make_tuple(first, py::none());
    py::object port = tk::item(get(first, "port"_n), tk::integer<1>());
    py::list ports;
    ports.append(port);
    return py::make_tuple(ports, first);
}

py::object isSinglePortRet(py::handle ret, py::handle ports) {
    if (py::len(ret) != 1)
        return py::bool_(false);
    return py::bool_(PyLong_Check(ports.ptr()) || PyFloat_Check(ports.ptr()));
}

py::object extractData(py::handle data, py::handle index, py::handle islist, py::handle length) {
    if (!tk::truthy(islist))
        return py::reinterpret_borrow<py::object>(data);
    if (tk::compare(index, length, Py_LT))
        return tk::item(data, index);
    return tk::item(data, py::int_(-1));
}

py::object getBoolValue(py::handle val) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(val.ptr())) {
        bytes = PyBytes_AS_STRING(val.ptr());
        size = PyBytes_GET_SIZE(val.ptr());
    } else if (PyByteArray_Check(val.ptr())) {
        bytes = PyByteArray_AS_STRING(val.ptr());
        size = PyByteArray_GET_SIZE(val.ptr());
    } else {
        return py::bool_(tk::truthy(val));
    }
    for (Py_ssize_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return py::bool_(true);
    return py::bool_(false);
}

// ---------------------------------------------------- cached port state

py::object getCachedPortMode(py::handle self, py::handle port) {
    return cached(self, "_portModes"_n, port);
}

py::object getCachedDioMode(py::handle self, py::handle port) {
    return cached(self, "_dioModes"_n, port);
}

py::object getCachedInspectionLevel(py::handle self, py::handle port) {
    return cached(self, "_inspLevels"_n, port);
}

py::object _setCachedInspLevel(py::handle self, py::handle port, py::handle inspLevel,
                               py::handle vid, py::handle did) {
    if (inspLevel.is_none() || vid.is_none() || did.is_none())
        return py::none();
    py::object entry = tk::compare(inspLevel, no_check(), Py_EQ)
                           ? py::object(py::tuple())
                           : py::object(py::make_tuple(vid, did));
    py::object levels = get(self, "_inspLevels"_n);
    if (PyObject_SetItem(levels.ptr(), port.ptr(), entry.ptr()) < 0)
        throw py::error_already_set();
    return py::none();
}

py::object checkValidationCfg(py::handle inspLevel, py::handle vid, py::handle did) {
    if (tk::compare(inspLevel, no_check(), Py_NE) && (!tk::truthy(vid) || !tk::truthy(did)))
        tk::raise_builtin(PyExc_ValueError,
                          "No vendor and device ID specified along with \"compatible\" "
                          "inspection level");
    return py::none();
}

// ------------------------------------------------- multi-port forms

py::object getPortModes(py::handle self, py::handle ports) {
    master::check_ports(self, ports);
    py::object parsed = call_method(self, "_parsePorts"_n, ports);
    if (!ports.is_none() && !PyList_Check(ports.ptr()))
        return call_method(self, "getPortMode"_n, tk::item(parsed, tk::integer<0>()));
    py::list modes;
    for (py::handle port : py::iter(parsed))
        modes.append(call_method(self, "getPortMode"_n, port));
    return modes;
}

py::object setPortModes(py::handle self, py::handle ports, py::handle pinCQ, py::handle pinDIO,
                        py::handle dsCfg, py::handle iolVer, py::handle inspLevel, py::handle vid,
                        py::handle did, py::handle inBytes, py::handle outBytes) {
    master::check_ports(self, ports);
    py::object selection = call_method(self, "_parsePorts"_n, ports);
    py::list parsed = tk::steal(PySequence_List(selection.ptr()));
    if (parsed.empty())
        tk::raise_builtin(PyExc_IndexError, "no port selected");
    static PyObject* kwnames = py::make_tuple("lastPort"_n).release().ptr();
    py::object method = get(self, "setPortConfig"_n);
    std::size_t last = parsed.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        // inBytes and outBytes go right after pinDIO, as setPortConfig takes them.
        PyObject* args[] = {nullptr,      parsed[i].ptr(), pinCQ.ptr(),
                            pinDIO.ptr(), inBytes.ptr(),   outBytes.ptr(),
                            dsCfg.ptr(),  iolVer.ptr(),    inspLevel.ptr(),
                            vid.ptr(),    did.ptr(),       i == last ? Py_True : Py_False};
        tk::steal(PyObject_Vectorcall(method.ptr(), args + 1, 10 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                      kwnames));
    }
    return py::none();
}

// --------------------------------------------- device presence checks

py::object _hasIolink(py::handle mode) {
    long value = -1;
    if (PyLong_Check(mode.ptr())) {
        int overflow = 0;
        value = PyLong_AsLongAndOverflow(mode.ptr(), &overflow);
        if (value == -1 && PyErr_Occurred())
            throw py::error_already_set();
    } else if (PyFloat_Check(mode.ptr())) {
        double d = PyFloat_AS_DOUBLE(mode.ptr());
        if (d >= 0 && d <= 16 && d == static_cast<double>(static_cast<long>(d)))
            value = static_cast<long>(d);
    }
    switch (value) {
        case 6:  // PREOPERATE
        case 7:  // PREOPERATE_FALLBACK
            return py::int_(1);
        case 8:  // OPERATE
        case 9:  // OPERATE_FALLBACK
            return py::int_(2);
        default: return py::int_(0);
    }
}

py::object hasIolink(py::handle self, py::handle port) {
    master::check_port(self, port);
    if (!tk::truthy(get(self, "_connected"_n)))
        return py::int_(-1);
    py::object mode = tk::item(get(self, "_portModes"_n), port);
    if (mode.is_none())
        mode = call_method(self, "getPortMode"_n, port);
    return _hasIolink(mode);
}

py::object checkWrongDevice(py::handle self, py::handle port, py::handle vid, py::handle did) {
    master::check_port(self, port);
    if (tk::truthy(call_method(self, "_getWrongDeviceInfo"_n, port)))
        return py::bool_(true);
    py::object entry;
    try {
        entry = call_method(self, "getCachedInspectionLevel"_n, port);
    } catch (py::error_already_set& e) {
        if (!is_unreachable(e))
            throw;
        return py::bool_(false);
    }
    if (!tk::truthy(entry))
        return py::bool_(false);
    bool wrong = tk::compare(vid, tk::item(entry, tk::integer<0>()), Py_NE) ||
                 tk::compare(did, tk::item(entry, tk::integer<1>()), Py_NE);
    return py::bool_(wrong);
}

}  // namespace IoddMasterDriver
}  // namespace velmora::korrin
