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
    if (tk::truthy(tk::call_method(self, tk::name<"isSinglePortRet">(), values, ports)))
        return values[0];
    return values;
}

// Mode.inactive() of a cached mode; a plain integer is inactive when it is 0.
bool inactive(py::handle mode) {
    if (py::object test = tk::optional_attr(mode, tk::name<"inactive">()))
        return tk::truthy(tk::call(test));
    return tk::compare(mode, tk::integer<0>(), Py_EQ);
}

py::object cached_mode(py::handle self, py::handle port) {
    return tk::item(tk::get(self, tk::name<"_portModes">()), port);
}

bool port_service(py::handle adr) {
    return tk::truthy(tk::call_method(adr, tk::name<"startswith">(), tk::name<"pin2">()));
}

py::str pd_service_address(py::handle base, py::handle adr, bool read) {
    return read ? tk::concat({base, tk::str_of(adr), tk::name<"/getdata">()})
                : tk::concat({base, tk::str_of(adr)});
}

// The value of the port at `position` (extractData of the master core).
py::object value_at(py::handle values, long position, bool perPort, py::handle length) {
    return tk::call_method(attr<"IoddMasterDriver">(), tk::name<"extractData">(), values,
                           py::int_(position), py::bool_(perPort), length);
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

}  // namespace

namespace IfmMasterDriver {

// ------------------------------------------------------------ process data

py::object _readProcessData(py::handle self, py::handle ports, py::handle, py::handle adr,
                            py::handle noLock, py::handle) {
    ifm::check_ports(self, ports);
    bool many = several(ports);
    py::list out;
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), ports)) {
        if (inactive(cached_mode(self, port))) {
            out.append(tk::steal(PyByteArray_FromStringAndSize(nullptr, 0)));
            continue;
        }
        py::str service = pd_service_address(ifm::dev_adr(port), adr, true);
        py::object value;
        try {
            value = ifm::read_value(self, service, stat_of(self, port), noLock);
        } catch (py::error_already_set& e) {
            if (!many || !e.matches(tk::pellisk<"HalvexException">()))
                throw;
            out.append(py::none());
            continue;
        }
        out.append(ifm::reply_hex(value, tk::get(self, tk::name<"_commAddr">()), service, true));
    }
    return shaped(self, out, ports);
}

py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle) {
    ifm::check_ports(self, ports);
    bool perPort = PyList_Check(pdOut.ptr()) || PyTuple_Check(pdOut.ptr());
    py::int_ length(perPort ? tk::length(pdOut) : 0);
    long position = 0;
    py::list out;
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), ports, pdOut)) {
        if (inactive(cached_mode(self, port))) {
            out.append(tk::integer<503>());
        } else {
            py::object value = checked_bytes(value_at(pdOut, position, perPort, length));
            tk::call_method(self, tk::name<"_setTlgValueStr">(),
                            pd_service_address(ifm::dev_adr(port), tk::name<"pdout">(), false),
                            stat_of(self, port), ifm::hex_of(value));
            out.append(tk::integer<0>());
        }
        ++position;
    }
    return shaped(self, out, ports);
}

py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    return tk::call_method(self, tk::name<"_readProcessData">(), ports, stat, tk::name<"pdin">(),
                           noLock);
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, tk::name<"_readProcessData">(), ports, stat, tk::name<"pdout">());
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    return tk::call_method(self, tk::name<"_writeProcessData">(), ports, pdOut, stat);
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    py::object read = tk::call_method(self, tk::name<"readProcessData">(), ports, stat);
    tk::call_method(self, tk::name<"writeProcessData">(), ports, pdOut, stat);
    return read;
}

// ------------------------------------------------------------ pin 2 and SIO levels

py::object _readDigitalInput(py::handle self, py::handle ports, py::handle, py::handle adr) {
    ifm::check_ports(self, ports);
    bool pin2 = port_service(adr);
    bool many = several(ports);
    py::list out;
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), ports)) {
        py::object base = pin2 ? ifm::port_adr(port) : ifm::dev_adr(port);
        py::str service = pd_service_address(base, adr, true);
        py::object value;
        try {
            value = ifm::read_value(self, service, stat_of(self, port), Py_False);
        } catch (py::error_already_set& e) {
            if (!many || !e.matches(tk::pellisk<"HalvexException">()))
                throw;
            out.append(py::none());
            continue;
        }
        if (!pin2)
            value =
                tk::item(ifm::reply_hex(value, tk::get(self, tk::name<"_commAddr">()), service), 0);
        out.append(value);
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
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), ports, value)) {
        py::object stat = stat_of(self, port);
        py::object number =
            tk::steal(PyNumber_Long(value_at(value, position++, perPort, length).ptr()));
        if (pin2) {
            tk::call_method(self, tk::name<"_setTlgValue">(),
                            pd_service_address(ifm::port_adr(port), adr, false), stat, number);
            continue;
        }
        std::optional<std::int64_t> level = tk::int_value(number);
        if (!level || *level < 0 || *level > 255)
            tk::raise_builtin(PyExc_ValueError, "bytes must be in range(0, 256)");
        char byte = static_cast<char>(*level);
        tk::call_method(self, tk::name<"_setTlgValueStr">(),
                        pd_service_address(ifm::dev_adr(port), adr, false), stat,
                        ifm::hex_of(py::bytes(&byte, 1)));
    }
    return py::none();
}

py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), ports, stat);
}
py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), ports, stat,
                           tk::name<"pin2out">());
}
py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    return tk::call_method(self, tk::name<"_writeDigitalOutput">(), ports, value, stat);
}
py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), ports, stat, tk::name<"pdin">());
}
py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, tk::name<"_readDigitalInput">(), ports, stat, tk::name<"pdout">());
}
py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return tk::call_method(self, tk::name<"_writeDigitalOutput">(), ports, value, stat,
                           tk::name<"pdout">());
}

// ------------------------------------------------------------ multi-data

py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args) {
    py::object spec = tk::item(
        tk::call_method(attr<"IoddMasterDriver">(), tk::name<"_getMultiDataPort">(), func, args),
        0);
    ifm::check_ports(self, spec);
    py::object kind = func_bits(func, multi_func(tk::name<"RW_MASK">()));
    bool pd = tk::compare(kind, multi_func(tk::name<"READ_PROCESS_DATA">()), Py_EQ);
    bool di = tk::compare(kind, multi_func(tk::name<"READ_DIGITAL_INPUT">()), Py_EQ);
    py::list adrs;
    for (py::handle port : tk::call_method(self, tk::name<"_parsePorts">(), spec)) {
        if (pd)
            adrs.append(tk::concat({ifm::dev_adr(port), tk::name<"pdin">()}));
        else if (di)
            adrs.append(tk::concat({ifm::port_adr(port), tk::name<"pin2in">()}));
        else
            tk::raise(tk::pellisk<"DriverException">(),
                      tk::name<"Function not supported for multi data by this master">());
    }
    return py::make_tuple(adrs, globalColl);
}

py::object readMultiData(py::handle self, py::handle coll, py::handle) {
    py::object stat = master_stat(self);
    py::list adrs;
    for (py::handle entry : coll)
        tk::call_method(adrs, tk::name<"extend">(), tk::item(entry, 1));
    py::object values = tk::call_method(self, tk::name<"_getTlgMulti">(), adrs, stat);

    py::object mask = multi_func(tk::name<"RW_MASK">());
    py::object pdKind = multi_func(tk::name<"READ_PROCESS_DATA">());
    py::object diKind = multi_func(tk::name<"READ_DIGITAL_INPUT">());
    py::object device = multi_func(tk::name<"DEVICE">());
    py::object raw = multi_func(tk::name<"RAW">());
    py::dict result;
    for (py::handle entry : coll) {
        py::object func = tk::item(entry, 0);
        py::object prepared = tk::item(entry, 1);
        py::object kind = func_bits(func, mask);
        bool pd = tk::compare(kind, pdKind, Py_EQ);
        bool di = tk::compare(kind, diKind, Py_EQ);
        bool toDevice = tk::truthy(func_bits(func, device)) && !tk::truthy(func_bits(func, raw));
        for (py::handle adr : prepared) {
            py::object value = tk::item(values, adr);
            py::handle key;
            if (pd) {
                key = tk::name<"processData">();
                value = ifm::reply_hex(value, tk::get(self, tk::name<"_commAddr">()),
                                       tk::name<"/getdatamulti">(), true);
            } else if (di) {
                key = tk::name<"digitalInput">();
            } else {
                tk::raise_pellisk<"NotImplementedYet">();
            }
            if (toDevice) {
                py::object dev = tk::item(entry, 2);
                if (pd) {
                    py::dict kw;
                    kw["data"] = value;
                    value =
                        tk::steal(PyObject_Call(tk::get(dev, tk::name<"_readProcessData">()).ptr(),
                                                py::tuple().ptr(), kw.ptr()));
                }
            }
            py::object list = tk::optional_item(result, key);
            if (!list) {
                list = py::list();
                result[key] = list;
            }
            tk::call_method(list, tk::name<"append">(), value);
        }
    }
    for (py::handle key : py::list(result.attr("keys")())) {
        py::object list = result[key];
        if (tk::length(list) == 1)
            result[key] = tk::item(list, 0);
    }
    return result;
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
