// TurckIpMasterDriver: on-request (ISDU) access through the master's ISDU
// object, the port identification, direct parameter page 1 and the device
// identification of the ports.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/codec/turck_objects.h"

namespace velmora::vendor {

using namespace turckutil;

namespace {

[[noreturn]] void io_link_error(int code, py::handle iodd) {
    tk::raise_pellisk<"IOLinkException">(py::int_(code), iodd);
}

[[noreturn]] void unknown_error() {
    tk::raise_pellisk<"DriverException">("Unknown error, please contact support"_n);
}

[[noreturn]] void underrun(Span data) {
    raise_with_bytes(tk::pellisk<"CommException">(), "Content length underrrun: "_n, data);
}

py::object read_direction() {
    static PyObject* id = py::bytes("\x03", 1).release().ptr();
    return tk::borrow(id);
}

py::object write_direction() {
    static PyObject* id = py::bytes("\x02", 1).release().ptr();
    return tk::borrow(id);
}

// Ten master cycles of the port in seconds; none for an unknown or invalid cycle.
double poll_pause(py::handle self, py::handle port) {
    py::object cycle = port_item(tk::get(self, "_masterCycleTimes"_n), port);
    double ms = cycle.is_none() ? 0.0 : PyFloat_AsDouble(cycle.ptr());
    if (PyErr_Occurred())
        throw py::error_already_set();
    return ms > 0 ? ms / 100.0 : 0.0;
}

// Parameter bytes as identification text: every NUL removed, UTF-8.
py::object ident_text(py::handle data) {
    ByteView view(data);
    turck::Bytes kept;
    for (std::uint8_t b : view.span())
        if (b)
            kept.push_back(b);
    return utf8(kept);
}

}  // namespace

namespace TurckIpMasterDriver {

// The steps of a parameter access, by name: the own bodies run directly where
// nothing overrides them.
namespace {

py::object isdu_read_back(py::handle self, py::handle gom, py::handle port, py::handle index,
                          py::handle subIdx, py::handle iodd) {
    return tk::call_own_or<"_readBack", &_readBack>(
        self,
        [](py::handle s, py::handle g, py::handle p, py::handle i, py::handle si, py::handle io) {
            return _readBack(s, g, p, i, si, io, Py_False);
        },
        gom, port, index, subIdx, iodd);
}

py::object isdu_write_gom(py::handle self, py::handle gom, py::handle data) {
    return tk::call_own_or<"_writeGom", &_writeGom>(
        self,
        [](py::handle s, py::handle g, py::handle d) {
            return _writeGom(s, g, d, Py_None, tk::integer<0>());
        },
        gom, data);
}

py::object isdu_read_gom(py::handle self, py::handle gom) {
    return tk::call_own_or<"_readGom", &_readGom>(
        self,
        [](py::handle s, py::handle g) {
            return _readGom(s, g, Py_None, tk::integer<0>(), Py_False, Py_False);
        },
        gom);
}

}  // namespace

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    check_port(self, port);
    double t0 = tk::wall_time();
    py::object result;
    {
        tk::Hold hold(tk::get(self, "_isduLock"_n));
        if (tk::compare(index, tk::integer<2>(), Py_LE)) {
            py::tuple ident = tk::steal(
                PySequence_Tuple(tk::call_method(self, "readIdent"_n, port, noLock).ptr()));
            if (ident.size() != 4)
                tk::raise_builtin(PyExc_ValueError, "readIdent gives four values");
            py::object vendor = ident[0], device = ident[1], cycle = ident[2];
            if (!tk::truthy(vendor) || !tk::truthy(device) || cycle.is_none())
                io_link_error(0x1000, iodd);
            tk::set_item(tk::get(self, "_masterCycleTimes"_n), port, cycle);
        }
        py::handle gom = isdu_object();
        tk::call_own<"_setRead", &_setRead>(self, gom, port, index, subIdx, iodd);
        result = isdu_read_back(self, gom, port, index, subIdx, iodd);
    }
    charge(stat, t0);
    return result;
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    check_port(self, port);
    double t0 = tk::wall_time();
    py::object header = _rwIdent(port, index, subIdx, write_direction());
    py::object request;
    {
        ByteView head(header), value(data);
        turck::Bytes raw(head.span().begin(), head.span().end());
        raw.insert(raw.end(), value.span().begin(), value.span().end());
        request = bytes_of(raw);
    }
    {
        tk::Hold hold(tk::get(self, "_isduLock"_n));
        py::object reply = isdu_write_gom(self, isdu_object(), request);
        if (tk::truthy(reply))
            unknown_error();
        isdu_read_back(self, isdu_object(), port, index, subIdx, iodd);
    }
    charge(stat, t0);
    return tk::borrow(tk::integer<0>());
}

py::object _setRead(py::handle self, py::handle gom, py::handle port, py::handle index,
                    py::handle subIdx, py::handle) {
    py::object request = _rwIdent(port, index, subIdx, read_direction());
    py::object reply = isdu_write_gom(self, gom, request);
    if (tk::truthy(reply))
        unknown_error();
    return py::none();
}

py::object _readBack(py::handle self, py::handle gom, py::handle port, py::handle index,
                     py::handle subIdx, py::handle iodd, py::handle errNone) {
    double pause = poll_pause(self, port);
    long long attempts = int_attr(self, "_readRetries"_n);
    py::object answer = py::bytes();
    for (long long i = 0; i < attempts; ++i) {
        if (i > 0 && pause > 0)
            tk::sleep(pause);
        answer = isdu_read_gom(self, gom);
        if (tk::truthy(answer))
            break;
    }
    ByteView view(answer);
    turck::ReadBack r = turck::read_back(view.span(), static_cast<unsigned>(tk::as_int64(port)),
                                         static_cast<unsigned>(tk::as_int64(index)),
                                         static_cast<unsigned>(tk::as_int64(subIdx)));
    if (r.kind == turck::Answer::Data)
        return bytes_of(r.data);
    if (tk::truthy(errNone))
        return py::none();
    switch (r.kind) {
        case turck::Answer::Underrun: underrun(view.span());
        case turck::Answer::NotRecognised:
            tk::raise_pellisk<"DriverException">(tk::concat(
                {"Failed to read ISDU port "_n, tk::str_of(port), ", index "_n, tk::str_of(index),
                 ", subIdx "_n, tk::str_of(subIdx), ": returned "_n, printable(answer)}));
        default: io_link_error(r.code, iodd);
    }
}

py::object readIdent(py::handle self, py::handle port, py::handle) {
    check_port(self, port);
    py::bytes payload =
        read_object(self, gom<0x0E, 0x00, 0x3C>(), stat_of(self, port), port, false);
    ByteView view(payload);
    turck::PortIdent id = turck::port_ident(view.span());
    if (!id.complete)
        underrun(view.span());
    py::object cycle =
        tk::item(tk::call_method(attr<"Korrin">(), "parseCycleTimeMs"_n, py::int_(id.cycle)), 0);
    return py::make_tuple(py::int_(id.vendor), py::int_(id.device), cycle, utf8(id.text));
}

py::object readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                     py::handle noLock) {
    py::object result = tk::call_method(attr<"IoddMasterDriver">(), "readPage1"_n, self, port, iodd,
                                        noneIfException, noLock);
    py::object lengths = tk::get(self, "pdInLen"_n);
    if (!lengths.is_none())
        tk::set_item(lengths, port, tk::item(result, 1));
    return result;
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    check_ports(self, ports);
    py::list list = parse_ports(self, ports);
    py::object api = attr<"Pellisk">().attr("CommonDriverManager"_n).attr("iodd"_n);
    py::object apiLogger = tk::get(api, "_logger"_n);
    py::object log = logger.is_none() ? apiLogger : tk::borrow(logger);
    py::object indexes = tk::borrow(identIndexes);
    if (PyObject* it = PyObject_GetIter(identIndexes.ptr())) {
        Py_DECREF(it);
    } else {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        py::list one;
        one.append(identIndexes);
        indexes = one;
    }
    py::object configs = tk::call_method(self, "getPortConfigs"_n);
    py::object address = tk::get(self, "address"_n);
    py::object master = attr<"IoddMasterDriver">();
    py::list result;
    for (py::handle port : list) {
        py::dict record;
        py::object mode = tk::item(tk::item(configs, port), "modeCQ"_n);
        if (tk::truthy(tk::call_method(mode, "activated"_n))) {
            bool gotData = false;
            for (py::handle index : indexes) {
                py::object var = tk::call_method(api, "_getIndexVar"_n, index);
                if (!tk::truthy(var))
                    continue;
                py::object name = tk::call_method(master, "getIdentName"_n, index, var);
                py::object value;
                try {
                    tk::call_method(log, "rw"_n, "reading index %s"_n, index);
                    py::object data = tk::call_method(self, "read"_n, port, index, tk::integer<0>(),
                                                      stat_of(self, port), api);
                    gotData = gotData || tk::truthy(data);
                    value = ident_text(data);
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_Exception))
                        throw;
                    tk::call_method(apiLogger, "debug"_n,
                                    "%s, port %s: read device info index %s: %s"_n, address, port,
                                    index, e.value());
                    if (tk::compare(index, tk::integer<16>(), Py_EQ) ||
                        tk::compare(index, tk::integer<18>(), Py_EQ))
                        break;
                    value = py::none();
                }
                record[name] = value;
            }
            if (!gotData)
                record = py::dict();
        }
        result.append(record);
    }
    if (tk::length(result) == 1 && !PyList_Check(ports.ptr()))
        return tk::item(result, 0);
    return result;
}

py::object _isPortActive(py::handle self, py::handle port, py::handle noLock) {
    py::object ident = tk::call_method(self, "readIdent"_n, port, noLock);
    bool active = tk::truthy(tk::item(ident, 3));
    return py::make_tuple(py::bool_(active), tk::item(ident, 1),
                          active ? text<"OK">() : text<"not connected">());
}

py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle, py::handle,
                                         py::handle, py::handle, py::handle noLock) {
    tk::call_method(self, "readIdent"_n, port, noLock);
    return tk::borrow(tk::integer<0>());
}

py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}
py::object dataStorageCommand(py::handle, py::handle, py::handle, py::handle) { not_supported(); }

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
