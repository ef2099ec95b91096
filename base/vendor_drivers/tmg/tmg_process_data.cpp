// TmgMasterDriver: process data in and out of one, several or all ports, the
// output read back from the master, the validity of the output, pin 2 (DI/O)
// and the SIO state of C/Q, and the per-port status byte.
#include "driver_base/transports/usb/reconnect_mark.h"
#include "vendor_drivers/tmg/codec/tmg_pd.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <memory>
#include <vector>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr long kPdValid = 8;  // SensorStatus.SS_PDVALID

// One port number: an int, a float or another number that converts to int.
bool is_number(py::handle obj) {
    return PyLong_Check(obj.ptr()) || PyFloat_Check(obj.ptr()) || PyIndex_Check(obj.ptr());
}

long long as_long(py::handle obj) { return tk::as_int64(tk::steal(PyNumber_Long(obj.ptr()))); }

Py_ssize_t num_ports(py::handle self) { return as_long(tk::get(self, "numPorts"_n)); }

[[noreturn]] void malformed(View payload) {
    driver_error("Malformed process data: " + tmg::hex(payload, " "));
}

// A value of one pin or port: an integer becomes one byte.
py::object one_byte(py::handle value) {
    if (!PyLong_Check(value.ptr()))
        return tk::borrow(value);
    const std::uint8_t b = request_byte(value, "value");
    return bytes(View(&b, 1));
}

py::object call_read(py::handle self, py::handle ports, py::handle stat, long code, long pdSel) {
    return tk::call_method_kw<"pdSel">(self, "_readProcessData"_n, {ports, stat, py::int_(code)},
                                       {py::int_(pdSel)});
}

py::object call_write(py::handle self, py::handle ports, py::handle value, py::handle stat,
                      long code, long pdSel) {
    return tk::call_method(self, "_writeProcessData"_n, ports, value, stat, py::int_(code),
                           py::int_(pdSel));
}

py::object call_write_all(py::handle self, py::handle portsPd, py::handle pdOut, py::handle portsDo,
                          py::handle dOut, py::handle stat, long code, long pdSel) {
    return tk::call_method(self, "_writeProcessDataAll"_n, portsPd, pdOut, portsDo, dOut, stat,
                           py::int_(code), py::int_(pdSel));
}

bool multi_ports(py::handle self, py::handle ports) {
    return tk::truthy(tk::call_method(self, "_isMultiPorts"_n, ports));
}

// None stands for every port, as a list.
py::object all_if_none(py::handle self, py::handle ports) {
    if (!ports.is_none())
        return tk::borrow(ports);
    return tk::steal(PySequence_List(tk::range(0, num_ports(self)).ptr()));
}

}  // namespace

namespace TmgMasterDriver {

py::object _parsePdPorts(py::handle self, py::handle ports, py::handle pdSel) {
    if (!is_number(ports))
        return py::int_(tmg::kAllPorts);
    py::object port = tk::steal(PyNumber_Long(ports.ptr()));
    if (tk::compare(pdSel, tk::integer<2>(), Py_EQ))
        return tk::call_method(self, "_getDioPort"_n, port);
    return port;
}

py::object _readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle code,
                            py::handle pdSel, py::handle noLock) {
    py::object port = tk::call_method(self, "_parsePdPorts"_n, ports, pdSel);
    const std::uint8_t p = request_byte(port, "port");
    py::object st = tk::borrow(stat);
    if (stat.is_none() || !tk::truthy(stat))
        st = stat_of(self, p < tmg::kAllPorts ? py::object(port) : py::object(py::int_(-1)));
    Bytes request = tmg::frame(request_byte(code, "code"), p);
    Exchange x;
    x.raiseErr = false;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, request, st, x);
    if (r.refused())
        raise_negative(address(self), request, r.code, Py_None);
    py::object decoded;
    try {
        decoded = tk::call_method(self, "_processPdIn"_n, r.data, port, code);
    } catch (py::error_already_set& e) {
        // A reply that does not hold together: cut where no frame ends.
        if (e.matches(tk::pellisk<"DriverException">()))
            tk::quietly([&] { abandon_stream(self); });
        throw;
    }
    return _processPDret(ports, decoded, pdSel);
}

py::object _processPdIn(py::handle self, py::handle ret, py::handle port, py::handle code) {
    Buffer buf(ret);
    const View v = buf.view();
    const bool in = tk::compare(code, tk::integer<tmg::code::kPdIn>(), Py_EQ);
    if (!tk::compare(port, tk::integer<tmg::kAllPorts>(), Py_EQ)) {
        if (!in)
            return bytes(v);
        if (tk::compare(port, tk::get(self, "numPorts"_n), Py_LT)) {
            if (v.empty())
                malformed(v);
            tk::set_item(tk::get(self, "_status"_n), port, py::int_(v.back()));
        }
        return bytes(v.empty() ? v : v.first(v.size() - 1));
    }
    tmg::BlockList list = tmg::blocks(v);
    py::object status = tk::get(self, "_status"_n);
    const Py_ssize_t entries = tk::length(status);
    const bool storing = in && entries > 0;
    if (storing && (list.cut || static_cast<Py_ssize_t>(list.blocks.size()) > entries))
        malformed(v);
    py::list result(list.blocks.size());
    for (std::size_t k = 0; k < list.blocks.size(); ++k) {
        View block = v.subspan(list.blocks[k].offset, list.blocks[k].length);
        if (in) {
            if (storing)
                tk::set_item(status, py::int_(k), py::int_(block.empty() ? 0 : block.back()));
            if (!block.empty())
                block = block.first(block.size() - 1);
        }
        PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(k), bytes(block).release().ptr());
    }
    return result;
}

py::object _processPDret(py::handle ports, py::handle retPD, py::handle pdSel) {
    const long long sel = tk::as_int64(pdSel);
    const bool single = is_number(ports);
    if (!single && !ports.is_none()) {
        // A port list: the elements of the listed ports, pin 2 from the second half.
        const Py_ssize_t n = tk::length(retPD) / 2;
        py::list out;
        for (py::handle p : py::iter(tk::borrow(ports))) {
            Py_ssize_t i = as_long(p) + (sel == 2 ? n : 0);
            py::object e = tk::item(retPD, i);
            if (sel == 2 || sel == 3) {
                Buffer b(e);
                e = b.view().empty() ? py::none() : int_from_le(b.view());
            }
            out.append(e);
        }
        return out;
    }
    if (single) {
        if (sel != 2 && sel != 3)
            return tk::borrow(retPD);
        Buffer b(retPD);
        return b.view().empty() ? py::none() : py::object(py::int_(b.view()[0]));
    }
    if (sel == 0)
        return tk::borrow(retPD);
    const Py_ssize_t size = tk::length(retPD), n = size / 2;
    if (sel != 2)
        return tk::steal(PySequence_GetSlice(retPD.ptr(), 0, n));
    py::list out;
    for (Py_ssize_t i = size - n; i < size; ++i) {
        Buffer b(tk::item(retPD, i));
        out.append(py::int_(b.view().empty() ? 0 : b.view()[0]));
    }
    return out;
}

py::object _writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat,
                             py::handle code, py::handle pdSel) {
    const bool islist = is_list(pdOut);
    const Py_ssize_t n = islist ? tk::length(pdOut) : 0;
    const long long sel = tk::as_int64(pdSel);
    const bool all = tk::compare(ports, tk::integer<tmg::kAllPorts>(), Py_EQ);
    const bool limited =
        is_list(ports) ||
        (is_number(ports) && tk::compare(ports, tk::integer<tmg::kAllPorts>(), Py_LT));
    const std::uint8_t command = request_byte(code, "code");
    py::object plist = tk::call_method(self, "_parsePorts"_n, ports, pdSel);
    py::list results;
    Py_ssize_t i = 0;
    for (py::handle entry : plist) {
        py::object port = tk::borrow(entry);
        if (sel == 2 && !all)
            port = tk::call_method(self, "_getDioPort"_n, port);
        py::object st = stat_or(self, stat, port);
        py::object value =
            tk::call_method(self, "extractData"_n, pdOut, py::int_(i), flag(islist), py::int_(n));
        if (sel >= 2)
            value = one_byte(value);
        Buffer data(value);
        if (limited && data.view().size() > tmg::kMaxPortData)
            driver_error("Process data length exceeded"_n);
        if (data.view().size() + 5 > tmg::kMaxFrame)
            value_error("process data of " + std::to_string(data.view().size()) +
                        " bytes does not fit a frame");
        Bytes request = tmg::frame(command, request_byte(port, "port"), data.view());
        Exchange x;
        x.raiseErr = false;
        py::object conf;
        if (command != tmg::code::kPdOut) {
            if (all)
                conf = py::make_tuple(code, tk::integer<tmg::code::kPdIn>());
            x.confCode = conf ? py::handle(conf) : py::handle(Py_None);
            x.retPort = true;
        }
        Reply r = process(self, request, st, x);
        if (r.refused())
            raise_negative(address(self), request, r.code, Py_None);
        if (command == tmg::code::kPdOut) {
            Buffer reply(r.data);
            results.append(reply.view().empty() ? py::none()
                                                : py::object(py::int_(reply.view()[0])));
        } else {
            results.append(r.data);
        }
        ++i;
    }
    if (tk::truthy(tk::call_method(self, "isSinglePortRet"_n, results, ports)))
        return results[0];
    return results;
}

py::object _writeProcessDataAll(py::handle self, py::handle portsPd, py::handle pdOut,
                                py::handle portsDo, py::handle dOut, py::handle stat,
                                py::handle code, py::handle pdSel) {
    const Py_ssize_t n = num_ports(self);
    const bool byteValues = tk::as_int64(pdSel) >= 2;
    std::vector<py::object> values;  // kept alive for the views below
    std::vector<std::pair<py::handle, py::handle>> passes = {{portsPd, pdOut}, {portsDo, dOut}};
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        py::object plist = tk::call_method(self, "_parsePorts"_n, passes[pass].first);
        py::object vals = tk::borrow(passes[pass].second);
        if (!is_list(vals)) {
            py::list one;
            one.append(vals);
            vals = one;
        }
        const Py_ssize_t nv = tk::length(vals);
        for (Py_ssize_t p = 0; p < n; ++p) {
            py::int_ port(p);
            Py_ssize_t at = PySequence_Index(plist.ptr(), port.ptr());
            if (at < 0) {
                if (!PyErr_ExceptionMatches(PyExc_ValueError))
                    throw py::error_already_set();
                PyErr_Clear();
                values.push_back(py::bytes());
                continue;
            }
            py::object v = tk::item(vals, at < nv ? at : nv - 1);
            if (pass == 1 || byteValues)
                v = one_byte(v);
            values.push_back(v);
        }
    }
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::vector<View> views;
    for (const py::object& v : values) {
        buffers.push_back(std::make_unique<Buffer>(v));
        if (buffers.back()->view().size() > 255)
            value_error("a block holds at most 255 bytes, not " +
                        std::to_string(buffers.back()->view().size()));
        views.push_back(buffers.back()->view());
    }
    return call_write(self, tk::integer<tmg::kAllPorts>(), bytes(tmg::block_list(views)), stat,
                      tk::as_int64(code), tk::as_int64(pdSel));
}

// noLock from the stream timer: the caller holds _commThreadLock. That is a
// VAV-OD master's exchange lock (its base driver's socket lock); a TMG-USB
// master's exchanges take its _threadLock, so its read takes it, unless the
// master's reconnect on this thread holds it already.
py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    own_ports(self, ports, false);
    const bool held =
        tk::is_instance(self, attr<"TmgIpMasterDriver">()) || korrin::usb::reconnecting_here(self);
    return tk::call_method_kw<"noLock">(self, "_readProcessData"_n,
                                        {ports, stat, tk::integer<tmg::code::kPdIn>()},
                                        {held ? noLock : py::handle(Py_False)});
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    own_ports(self, ports, true);
    if (multi_ports(self, ports))
        return call_write_all(self, ports, pdOut, py::list(), Py_None, stat, tmg::code::kPdOut, 1);
    return call_write(self, all_if_none(self, ports), pdOut, stat, tmg::code::kPdOut, 1);
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    own_ports(self, ports, true);
    py::object reply;
    if (multi_ports(self, ports))
        reply = call_write_all(self, ports, pdOut, py::list(), Py_None, stat,
                               tmg::code::kPdTransfer, 1);
    else
        reply = call_write(self, all_if_none(self, ports), pdOut, stat, tmg::code::kPdTransfer, 1);
    py::handle in = tk::integer<tmg::code::kPdIn>();
    if (PyList_Check(reply.ptr())) {
        // One reply per listed port, each decoded as the reply of its own port.
        py::object plist = tk::call_method(self, "_parsePorts"_n, ports);
        py::list out;
        Py_ssize_t i = 0;
        for (py::handle payload : reply)
            out.append(tk::call_method(self, "_processPdIn"_n, payload, tk::item(plist, i++), in));
        return out;
    }
    py::object port = tk::call_method(self, "_parsePdPorts"_n, ports);
    py::object decoded = tk::call_method(self, "_processPdIn"_n, reply, port, in);
    return _processPDret(ports, decoded, tk::integer<1>());
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    own_ports(self, ports, false);
    return tk::call_method(self, "_readProcessData"_n, ports, stat,
                           tk::integer<tmg::code::kPdOutHeld>());
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    own_port(self, port);
    py::object status = tk::item(tk::get(self, "_status"_n), port);
    return py::bool_((as_long(status) & kPdValid) == 0);
}

py::object setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid) {
    own_port(self, port);
    py::object cmd = port_command(tk::truthy(pdValid) ? "PD_OUT_VALID"_n : "PD_OUT_INVALID"_n);
    return tk::call_method(self, "_setCommand"_n, port, cmd);
}

// ------------------------------------------------------ pin 2 and SIO

py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    own_ports(self, ports, false);
    return call_read(self, ports, stat, tmg::code::kPdIn, 2);
}

py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    own_ports(self, ports, true);
    if (multi_ports(self, ports))
        return call_write_all(self, py::list(), Py_None, ports, value, stat, tmg::code::kPdOut, 2);
    return call_write(self, all_if_none(self, ports), value, stat, tmg::code::kPdOut, 2);
}

py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "readDigitalInput"_n, ports, stat);
}

py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    own_ports(self, ports, false);
    return call_read(self, ports, stat, tmg::code::kPdIn, 3);
}

py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    own_ports(self, ports, true);
    if (multi_ports(self, ports))
        return call_write_all(self, ports, value, py::list(), Py_None, stat, tmg::code::kPdOut, 3);
    return call_write(self, all_if_none(self, ports), value, stat, tmg::code::kPdOut, 3);
}

py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::call_method(self, "readSioInput"_n, ports, stat);
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
