// RestMasterDriver: process data, pin-2 and C/Q levels (one resource per port
// and direction, with read-once caches of what a read brought along), and
// the streaming hooks (timed sampling only).
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

#include <array>

namespace velmora::vendor {

namespace {

py::object master_class() { return attr<"IoddMasterDriver">(); }

// A level of a reply ("cqValue", "iqValue") as the integer 0 or 1: a boolean,
// or a number 0 or 1; missing or null is 0.
py::object level(const rest::Reply& r, py::handle reply, py::handle key, const char* name) {
    py::object value = tk::optional_item(reply, key);
    if (!value || value.is_none())
        return py::reinterpret_borrow<py::object>(tk::integer<0>());
    double number = -1;
    if (PyLong_Check(value.ptr()))
        number = tk::int_value(value).value_or(-1);
    else if (PyFloat_Check(value.ptr()))
        number = PyFloat_AS_DOUBLE(value.ptr());
    if (number != 0 && number != 1)
        r.wrong(name, "a level");
    return py::reinterpret_borrow<py::object>(number == 1 ? tk::integer<1>() : tk::integer<0>());
}

// The reply's "iolink" object, or "ioLink" of the published form.
py::object iolink_of(py::handle reply) {
    py::object iolink = tk::optional_item(reply, "iolink"_n);
    if (!iolink)
        iolink = tk::optional_item(reply, "ioLink"_n);
    return iolink ? iolink : py::none();
}

py::str pd_adr(py::handle port, bool wr) {
    return py::str(rest::device_adr(port) + "processdata/" + (wr ? "setdata" : "getdata") +
                   "/value" + rest::kFormat);
}

}  // namespace

namespace RestMasterDriver {

py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle) {
    return _readProcessData(self, ports, stat, tk::integer<0>(), Py_False, Py_False);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    return _writeProcessData(self, ports, pdOut, py::none(), tk::get(self, "_pdOutValid"_n), stat,
                             py::none());
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    py::object read = tk::call_method(self, "readProcessData"_n, ports, stat);
    tk::call_method(self, "writeProcessData"_n, ports, pdOut, stat);
    return read;
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    return _readProcessData(self, ports, stat, tk::integer<0>(), Py_True, Py_False);
}

py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return _readProcessData(self, ports, stat, tk::integer<1>(), Py_False, Py_False);
}

py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    py::object none = py::none();
    return _writeProcessData(self, ports, none, value, none, stat, none);
}

py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return _readProcessData(self, ports, stat, tk::integer<1>(), Py_True, Py_False);
}

py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return _readProcessData(self, ports, stat, tk::integer<0>(), Py_False, Py_True);
}

py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    return _writeProcessData(self, ports, value, py::none(), tk::get(self, "_pdOutValid"_n), stat,
                             Py_True);
}

py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return _readProcessData(self, ports, stat, tk::integer<0>(), Py_True, Py_True);
}

py::object _readProcessData(py::handle self, py::handle ports, py::handle, py::handle mode,
                            py::handle wr, py::handle sio) {
    korrin::master::check_ports(self, ports);
    py::list list = tk::steal(PySequence_List(tk::call_method(self, "_parsePorts"_n, ports).ptr()));
    bool single = tk::truthy(tk::call_method(master_class(), "isSinglePortRet"_n, list, ports));
    bool out = tk::truthy(wr), cq = tk::truthy(sio);
    long long m = tk::as_int64(mode);
    bool selected = m >= 0 && m <= 2;
    py::object cache = tk::get(self, out ? "_cqIqOutStates"_n : "_cqIqInStates"_n);
    auto shape = [&](py::list values) -> py::object {
        return single ? py::object(values[0]) : py::object(std::move(values));
    };

    // Served from what an earlier read brought along; C/Q reads always ask.
    if (selected && !cq) {
        py::object stored = tk::item(cache, static_cast<Py_ssize_t>(m));
        py::list values;
        for (py::handle p : list) {
            py::object v = tk::item(stored, p);
            if (v.is_none())
                break;
            values.append(v);
        }
        if (values.size() == list.size()) {
            for (py::handle p : list)
                tk::set_item(stored, p, py::none());
            return shape(std::move(values));
        }
    }

    std::array<py::list, 3> results;
    std::array<py::object, 3> stores;
    for (Py_ssize_t i = 0; i < 3; ++i)
        stores[static_cast<std::size_t>(i)] = tk::item(cache, i);
    for (py::handle p : list) {
        py::str adr = pd_adr(p, out);
        py::object valid = py::none();
        py::object data, pin;
        rest::judged(self, adr, [&](const rest::Reply& r) {
            py::object reply = r.object(rest::get_tlg(self, adr, stat_of(self, p)));
            py::object iolink = iolink_of(reply);
            if (!iolink.is_none() && tk::truthy(iolink)) {
                r.object(iolink, "iolink");
                if (cq)
                    tk::raise_pellisk<"NotAvailableException">(tk::concat(
                        {tk::str_of(address_of(self)), " port "_n, tk::str_of(p), " SIO input"_n}));
                valid = r.need(iolink, "valid"_n, "iolink");
                if (!PyBool_Check(valid.ptr()))
                    r.wrong("iolink.valid", "a boolean");
                py::bytes value = r.bytes(r.need(iolink, "value"_n, "iolink"), "iolink.value");
                data = tk::steal(PyByteArray_FromObject(value.ptr()));
            } else {
                py::object level_ = level(r, reply, "cqValue"_n, "cqValue");
                data =
                    cq ? level_
                       : tk::steal(PyByteArray_FromObject(level_.attr("to_bytes")(1, "big").ptr()));
            }
            pin = level(r, reply, "iqValue"_n, "iqValue");
        });
        std::array<py::object, 3> got{data, pin, valid};
        for (std::size_t k = 0; k < 3; ++k) {
            results[k].append(got[k]);
            // The C/Q level of a C/Q read is not what the process-data reads keep.
            bool keep = !(k == 0 && cq) && !(selected && static_cast<long long>(k) == m);
            tk::set_item(stores[k], p, keep ? got[k] : py::none());
        }
    }
    if (!selected)
        return py::make_tuple(shape(results[0]), shape(results[1]), shape(results[2]));
    return shape(results[static_cast<std::size_t>(m)]);
}

py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle dOut,
                             py::handle valid, py::handle, py::handle sio) {
    struct Source {
        py::handle value;
        bool list = false;
        py::object length = py::int_(0);
    };
    auto source = [](py::handle value) {
        Source s{value};
        s.list = rest::is_list(value);
        if (s.list)
            s.length = py::int_(tk::length(value));
        return s;
    };
    korrin::master::check_ports(self, ports);
    Source pd = source(pdOut), pin = source(dOut), ok = source(valid);
    auto entry = [](const Source& s, Py_ssize_t i) {
        return tk::call_method(master_class(), "extractData"_n, s.value, py::int_(i),
                               py::bool_(s.list), s.length);
    };
    py::object list = tk::call_method(self, "_parsePorts"_n, ports, pdOut);
    if (ports.is_none())  // one port per entry of a list of process data
        for (py::handle p : list)
            korrin::master::check_port(self, p);
    py::object out = tk::get(self, "_cqIqOutStates"_n);
    py::list codes;
    Py_ssize_t i = 0;
    for (py::handle p : list) {
        py::dict body;
        if (!pdOut.is_none()) {
            py::object value = entry(pd, i);
            bool iolink = !tk::truthy(sio);
            if (sio.is_none())
                iolink = rest::activated(tk::item(tk::get(self, "_portModes"_n), p));
            if (iolink) {
                py::dict record;
                record["valid"] = py::bool_(tk::truthy(entry(ok, i)));
                record["value"] = rest::byte_values(value);
                body["iolink"] = record;
            } else {
                body["cqValue"] = tk::call_method(master_class(), "getBoolValue"_n, value);
            }
            tk::set_item(tk::item(out, Py_ssize_t(0)), p, py::none());
            tk::set_item(tk::item(out, Py_ssize_t(2)), p, py::none());
        }
        if (!dOut.is_none()) {
            body["iqValue"] = py::bool_(tk::truthy(entry(pin, i)));
            tk::set_item(tk::item(out, Py_ssize_t(1)), p, py::none());
        }
        try {
            rest::get_tlg(self, py::str(rest::device_adr(p) + "processdata/value"),
                          stat_of(self, p), body);
            codes.append(tk::integer<0>());
        } catch (py::error_already_set& e) {
            codes.append(rest::refusal_code(e));
        }
        ++i;
    }
    if (tk::truthy(tk::call_method(master_class(), "isSinglePortRet"_n, codes, ports)))
        return codes[0];
    return codes;
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    korrin::master::check_ports(self, port);
    if (tk::truthy(tk::call_method(self, "hasConnectionError"_n)))
        return py::none();
    py::object valid =
        _readProcessData(self, port, py::none(), tk::integer<2>(), Py_False, Py_False);
    return py::bool_(!tk::truthy(valid));
}

// ------------------------------------------------------------- streaming

py::object getStreamingSpec(py::handle) {
    py::object system = tk::call(attr<"platform">().attr("system"_n));
    bool windows = PyUnicode_Check(system.ptr()) &&
                   PyUnicode_CompareWithASCIIString(system.ptr(), "Windows") == 0;
    return py::make_tuple(2147483647, 1, -1, windows ? 50 : 3);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    py::object spec = tk::call_method(self, "getStreamingSpec"_n);
    py::object setup =
        tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, tk::item(spec, Py_ssize_t(1)),
                        tk::item(spec, Py_ssize_t(0)), tk::item(spec, Py_ssize_t(2)),
                        tk::item(spec, Py_ssize_t(3)), timedSampling);
    if (!tk::truthy(tk::item(setup, Py_ssize_t(2))))
        tk::raise_pellisk<"NotSupportedError">(text<"REST: only SW streaming available">());
    py::object period = tk::steal(PyNumber_Multiply(tk::item(setup, Py_ssize_t(0)).ptr(),
                                                    tk::item(setup, Py_ssize_t(1)).ptr()));
    return py::make_tuple(-1, period);
}

py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
