// IfmMasterDriver: process data, the pin-2 digital values and SIO levels
// port by port, and multi-data reads of several ports in one request.
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

// Whether a caller named ports in several-ports mode (none or any sequence).
bool several(py::handle ports) {
    return tk::truthy(tk::call(tk::pellisk<"is_list_none">(), ports));
}

py::object shaped(py::handle self, py::list values, py::handle ports) {
    if (tk::truthy(tk::call_method(self, "isSinglePortRet"_n, values, ports)))
        return values[0];
    return values;
}

// Mode.inactive() of a cached mode; a plain integer is inactive when it is 0.
bool inactive(py::handle mode) {
    if (py::object test = tk::optional_attr(mode, "inactive"_n))
        return tk::truthy(tk::call(test));
    return tk::compare(mode, tk::integer<0>(), Py_EQ);
}

py::object cached_mode(py::handle self, py::handle port) {
    return tk::item(tk::get(self, "_portModes"_n), port);
}

bool port_service(py::handle adr) {
    return tk::truthy(tk::call_method(adr, "startswith"_n, "pin2"_n));
}

py::str pd_service_address(py::handle base, py::handle adr, bool read) {
    return read ? tk::concat({base, tk::str_of(adr), "/getdata"_n})
                : tk::concat({base, tk::str_of(adr)});
}

// The value of the port at `position` (extractData of the master core).
py::object value_at(py::handle values, long position, bool perPort, py::handle length) {
    return tk::call_method(attr<"IoddMasterDriver">(), "extractData"_n, values, py::int_(position),
                           py::bool_(perPort), length);
}

py::object checked_bytes(py::handle value) {
    if (!PyBytes_Check(value.ptr()) && !PyByteArray_Check(value.ptr()) &&
        !PyMemoryView_Check(value.ptr()))
        tk::raise_builtin(PyExc_TypeError, "process data must be bytes, bytearray or memoryview");
    return tk::borrow(value);
}

py::object func_bits(py::handle func, py::handle mask) {
    return tk::steal(PyNumber_And(func.ptr(), mask.ptr()));
}
py::object multi_func(py::handle name) { return tk::get(attr<"MultiDataFunc">(), name); }

// One port's value of a read of `service`, the reply made the caller's value
// by form(r, value) in its exchange; a port the master refuses gives None when
// several are read.
template <class Form>
py::object port_value(py::handle self, py::handle port, py::handle service, py::handle noLock,
                      bool many, Form&& form) {
    return ifm::judged(self, service, [&](const ifm::Reply& r) -> py::object {
        py::object value;
        try {
            value = ifm::read_value(self, service, stat_of(self, port), noLock);
        } catch (py::error_already_set& e) {
            if (!many || !e.matches(tk::pellisk<"HalvexException">()))
                throw;
            return py::none();
        }
        return form(r, value);
    });
}

}  // namespace

namespace IfmMasterDriver {

// ------------------------------------------------------------ process data

py::object _readProcessData(py::handle self, py::handle ports, py::handle, py::handle adr,
                            py::handle noLock, py::handle) {
    ifm::check_ports(self, ports);
    bool many = several(ports);
    py::list out;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, ports)) {
        if (inactive(cached_mode(self, port))) {
            out.append(tk::steal(PyByteArray_FromStringAndSize(nullptr, 0)));
            continue;
        }
        py::str service = pd_service_address(ifm::dev_adr(port), adr, true);
        out.append(
            port_value(self, port, service, noLock, many,
                       [](const ifm::Reply& r, py::handle value) { return r.hex(value, true); }));
    }
    return shaped(self, out, ports);
}

py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle) {
    ifm::check_ports(self, ports);
    bool perPort = PyList_Check(pdOut.ptr()) || PyTuple_Check(pdOut.ptr());
    py::int_ length(perPort ? tk::length(pdOut) : 0);
    long position = 0;
    py::list out;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, ports, pdOut)) {
        if (inactive(cached_mode(self, port))) {
            out.append(tk::integer<503>());
        } else {
            py::object value = checked_bytes(value_at(pdOut, position, perPort, length));
            tk::call_method(self, "_setTlgValueStr"_n,
                            pd_service_address(ifm::dev_adr(port), "pdout"_n, false),
                            stat_of(self, port), ifm::hex_of(value));
            out.append(tk::integer<0>());
        }
        ++position;
    }
    return shaped(self, out, ports);
}

py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    return tk::call_method(self, "_readProcessData"_n, ports, stat, "pdin"_n, noLock);
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_readProcessData"_n, ports, stat, "pdout"_n);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    return tk::call_method(self, "_writeProcessData"_n, ports, pdOut, stat);
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    py::object read = tk::call_method(self, "readProcessData"_n, ports, stat);
    tk::call_method(self, "writeProcessData"_n, ports, pdOut, stat);
    return read;
}

// ------------------------------------------------------------ pin 2 and SIO levels

py::object _readDigitalInput(py::handle self, py::handle ports, py::handle, py::handle adr) {
    ifm::check_ports(self, ports);
    bool pin2 = port_service(adr);
    bool many = several(ports);
    py::list out;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, ports)) {
        py::object base = pin2 ? ifm::port_adr(port) : ifm::dev_adr(port);
        py::str service = pd_service_address(base, adr, true);
        out.append(port_value(self, port, service, Py_False, many,
                              [&](const ifm::Reply& r, py::handle value) {
                                  if (pin2)  // a level, as it came
                                      return r.integer(value, {});
                                  return tk::item(r.hex(value), 0);
                              }));
    }
    return shaped(self, out, ports);
}

py::object _writeDigitalOutput(py::handle self, py::handle ports, py::handle value, py::handle,
                               py::handle adr) {
    ifm::check_ports(self, ports);
    bool perPort = tk::truthy(tk::call(tk::pellisk<"is_list">(), value));
    py::int_ length(perPort ? tk::length(value) : 0);
    bool pin2 = port_service(adr);
    long position = 0;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, ports, value)) {
        py::object stat = stat_of(self, port);
        py::object number =
            tk::steal(PyNumber_Long(value_at(value, position++, perPort, length).ptr()));
        if (pin2) {
            tk::call_method(self, "_setTlgValue"_n,
                            pd_service_address(ifm::port_adr(port), adr, false), stat, number);
            continue;
        }
        std::optional<std::int64_t> level = tk::int_value(number);
        if (!level || *level < 0 || *level > 255)
            tk::raise_builtin(PyExc_ValueError, "bytes must be in range(0, 256)");
        char byte = static_cast<char>(*level);
        tk::call_method(self, "_setTlgValueStr"_n,
                        pd_service_address(ifm::dev_adr(port), adr, false), stat,
                        ifm::hex_of(py::bytes(&byte, 1)));
    }
    return py::none();
}

py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_readDigitalInput"_n, ports, stat);
}
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_readDigitalInput"_n, ports, stat, "pin2out"_n);
}
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    return tk::call_method(self, "_writeDigitalOutput"_n, ports, value, stat);
}
py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_readDigitalInput"_n, ports, stat, "pdin"_n);
}
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "_readDigitalInput"_n, ports, stat, "pdout"_n);
}
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return tk::call_method(self, "_writeDigitalOutput"_n, ports, value, stat, "pdout"_n);
}

// ------------------------------------------------------------ multi-data

py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args) {
    py::object spec =
        tk::item(tk::call_method(attr<"IoddMasterDriver">(), "_getMultiDataPort"_n, func, args), 0);
    ifm::check_ports(self, spec);
    py::object kind = func_bits(func, multi_func("RW_MASK"_n));
    bool pd = tk::compare(kind, multi_func("READ_PROCESS_DATA"_n), Py_EQ);
    bool di = tk::compare(kind, multi_func("READ_DIGITAL_INPUT"_n), Py_EQ);
    py::list adrs;
    for (py::handle port : tk::call_method(self, "_parsePorts"_n, spec)) {
        if (pd)
            adrs.append(tk::concat({ifm::dev_adr(port), "pdin"_n}));
        else if (di)
            adrs.append(tk::concat({ifm::port_adr(port), "pin2in"_n}));
        else
            tk::raise_pellisk<"DriverException">(
                "Function not supported for multi data by this master"_n);
    }
    return py::make_tuple(adrs, globalColl);
}

py::object readMultiData(py::handle self, py::handle coll, py::handle) {
    py::object stat = master_stat(self);
    py::list adrs;
    for (py::handle entry : coll)
        tk::call_method(adrs, "extend"_n, tk::item(entry, 1));
    py::object mask = multi_func("RW_MASK"_n);
    py::object pdKind = multi_func("READ_PROCESS_DATA"_n);
    py::object diKind = multi_func("READ_DIGITAL_INPUT"_n);
    py::object device = multi_func("DEVICE"_n);
    py::object raw = multi_func("RAW"_n);
    py::dict result;
    // The reply is judged whole (every value present and of its form).
    ifm::judged(self, "/getdatamulti"_n, [&](const ifm::Reply& r) {
        py::object values = tk::call_method(self, "_getTlgMulti"_n, adrs, stat);
        for (py::handle entry : coll) {
            py::object func = tk::item(entry, 0);
            py::object prepared = tk::item(entry, 1);
            py::object kind = func_bits(func, mask);
            bool pd = tk::compare(kind, pdKind, Py_EQ);
            bool di = tk::compare(kind, diKind, Py_EQ);
            bool toDevice =
                tk::truthy(func_bits(func, device)) && !tk::truthy(func_bits(func, raw));
            for (py::handle adr : prepared) {
                py::object value = r.need(values, adr);
                py::handle key;
                if (pd) {
                    key = "processData"_n;
                    value = r.hex(value, true);
                } else if (di) {
                    key = "digitalInput"_n;
                    value = r.integer(value, tk::utf8_text(adr).value_or(""));  // a level
                } else {
                    tk::raise_pellisk<"NotImplementedYet">();
                }
                if (toDevice) {
                    py::object dev = tk::item(entry, 2);
                    if (pd) {
                        py::dict kw;
                        kw["data"] = value;
                        value = tk::steal(PyObject_Call(tk::get(dev, "_readProcessData"_n).ptr(),
                                                        py::tuple().ptr(), kw.ptr()));
                    }
                }
                py::object list = tk::optional_item(result, key);
                if (!list) {
                    list = py::list();
                    result[key] = list;
                }
                tk::call_method(list, "append"_n, value);
            }
        }
    });
    for (py::handle key : py::list(result.attr("keys")())) {
        py::object list = result[key];
        if (tk::length(list) == 1)
            result[key] = tk::item(list, 0);
    }
    return result;
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
