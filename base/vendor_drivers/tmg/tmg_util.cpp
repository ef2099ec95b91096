// Helpers shared by the TMG member bodies.
#include "vendor_drivers/frame_log.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor::tmgutil {

Buffer::Buffer(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) == 0)
        return;
    PyErr_Clear();
    owner_ = tk::steal(PyBytes_FromObject(obj.ptr()));
    if (PyObject_GetBuffer(owner_.ptr(), &view_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
}

Buffer::~Buffer() { PyBuffer_Release(&view_); }

py::object frame_bytes(py::handle data) {
    if (!PyUnicode_Check(data.ptr()))
        return tk::borrow(data);
    py::handle bytes_type(reinterpret_cast<PyObject*>(&PyBytes_Type));
    return tk::call_method(bytes_type, "fromhex"_n, data);
}

py::bytes bytes(View data) {
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                               static_cast<Py_ssize_t>(data.size())));
}

std::uint64_t unsigned_field(py::handle value, std::size_t width) {
    py::object number = tk::steal(PyNumber_Index(value.ptr()));
    if (tk::compare(number, tk::integer<0>(), Py_LT))
        tk::raise_builtin(PyExc_OverflowError, "can't convert negative int to unsigned");
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || (width < 8 && static_cast<unsigned long long>(v) >> (8 * width)))
        tk::raise_builtin(PyExc_OverflowError, "int too big to convert");
    return static_cast<std::uint64_t>(v);
}

std::uint64_t request_field(py::handle value, std::uint64_t max, const char* what) {
    py::object number = tk::steal(PyNumber_Index(value.ptr()));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || v < 0 || static_cast<unsigned long long>(v) > max)
        value_error(std::string(what) + " must be 0 to " + std::to_string(max) + ", not " +
                    std::string(tk::str_of(number)));
    return static_cast<std::uint64_t>(v);
}

py::object int_from_be(View data) {
    if (data.size() <= 8)
        return tk::steal(PyLong_FromUnsignedLongLong(tmg::be(data, 0, data.size())));
    py::handle int_type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return tk::call_method(int_type, "from_bytes"_n, bytes(data), "big"_n);
}

py::object int_from_le(View data) {
    if (data.size() <= 8)
        return tk::steal(PyLong_FromUnsignedLongLong(tmg::le(data, 0, data.size())));
    py::handle int_type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return tk::call_method(int_type, "from_bytes"_n, bytes(data), "little"_n);
}

void driver_error(const std::string& message) { driver_error(to_str(message)); }

void driver_error(py::handle message) { tk::raise_pellisk<"DriverException">(message); }

void value_error(const std::string& message) { tk::raise_builtin(PyExc_ValueError, message); }

py::object exchange_logger() {
    py::object logger = tk::api_logger();
    if (!logger || !tk::logs(logger, "debugSendRecv"_n))
        return py::object();
    return logger;
}

// ------------------------------------------------------------- exchanges

namespace {

// The default waits of the transports' _processTMG.
py::handle usb_wait() {
    static PyObject* wait = PyFloat_FromDouble(kTmgUsbWait);
    return wait;
}
py::handle ip_wait() {
    static PyObject* wait = PyFloat_FromDouble(kTmgIpWait);
    return wait;
}

}  // namespace

Reply process(py::handle self, py::handle frame, py::handle stat, const Exchange& x) {
    // The transports' own bodies run directly; an override is called by name
    // with keywords, so its own default wait applies.
    bool unbound = false;
    py::object found = tk::steal(tk::detail::find_method(self, "_processTMG"_n, unbound));
    py::object result;
    if (tk::is_own<&TmgUsbSerialMasterDriver::_processTMG>(found, unbound))
        result = TmgUsbSerialMasterDriver::_processTMG(self, frame, stat, x.confCode, usb_wait(),
                                                       flag(x.raiseErr), x.errStr, x.iodd,
                                                       flag(x.retPort), x.noLock);
    else if (tk::is_own<&TmgIpMasterDriver::_processTMG>(found, unbound))
        result = TmgIpMasterDriver::_processTMG(self, frame, stat, x.confCode, ip_wait(),
                                                flag(x.raiseErr), x.errStr, x.iodd, flag(x.retPort),
                                                x.noLock);
    else
        result = tk::call_method_kw<"confCode", "raiseErr", "errStr", "iodd", "retPort", "noLock">(
            self, "_processTMG"_n, {frame, stat},
            {x.confCode, flag(x.raiseErr), x.errStr, x.iodd, flag(x.retPort), x.noLock});
    if (PyTuple_CheckExact(result.ptr()) && PyTuple_GET_SIZE(result.ptr()) == 3)
        return {tk::borrow(PyTuple_GET_ITEM(result.ptr(), 0)),
                tk::borrow(PyTuple_GET_ITEM(result.ptr(), 1)),
                tk::borrow(PyTuple_GET_ITEM(result.ptr(), 2))};
    py::tuple t = tk::steal(PySequence_Tuple(result.ptr()));
    if (t.size() != 3)
        tk::raise_builtin(PyExc_ValueError, "_processTMG gives (data, code, port)");
    return {t[0], t[1], t[2]};
}

void check_reply_port(py::handle self, py::handle port, py::handle rport) {
    tk::call_own<"_checkPortRet", &TmgMasterDriver::_checkPortRet>(self, port, rport);
}

void raise_negative(py::handle addr, py::handle request, py::handle tail, py::handle iodd) {
    Buffer req(request), err(tail);
    const View r = req.view(), e = err.view();
    std::optional<std::uint8_t> port;
    if (r.size() > 4)
        port = r[4];
    switch (tmg::negative(e, port)) {
        case tmg::Negative::MasterError:
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Unexpected master error code "_n, tk::str_of(addr), ": "_n,
                            tk::str_of(py::int_(e[2]))}));
        case tmg::Negative::Unexpected:
            tk::raise_pellisk<"DriverException">(tk::concat(
                {"Unexpected response "_n, tk::str_of(addr), ": "_n, to_str(tmg::hex(e, "."))}));
        case tmg::Negative::IoLinkError: break;
    }
    tk::raise_pellisk<"IOLinkException">(py::make_tuple(e[2], e[3]), iodd);
}

void raise_negative(py::handle addr, const Bytes& request, py::handle tail, py::handle iodd) {
    raise_negative(addr, bytes(request), tail, iodd);
}

py::object check_confirmation(py::handle ret, py::handle confCode, py::handle retPort) {
    // The class of this module, found once; its member is looked up at each call.
    static const py::handle cls = attr<"TmgIpBaseDriver">().release();
    bool unbound = false;
    py::object found = tk::steal(tk::detail::find_method(cls, "_processTMGmsg"_n, unbound));
    // A static member is found as the function itself, not bound.
    if (tk::is_own<&TmgIpBaseDriver::_processTMGmsg>(found, true))
        return TmgIpBaseDriver::_processTMGmsg(ret, confCode, retPort);
    return tk::call(found, ret, confCode, retPort);
}

py::object expected_code(py::handle request, py::handle confCode) {
    if (confCode.is_none()) {
        Buffer req(request);
        if (req.view().size() < tmg::kHeader)
            driver_error(tmg::too_short_text(req.view()));
        return py::int_(req.view()[3]);
    }
    if (PyUnicode_Check(confCode.ptr())) {
        Buffer codes(frame_bytes(confCode));
        if (codes.view().empty())
            value_error("confCode names no code");
        return py::int_(codes.view()[0]);
    }
    return tk::borrow(confCode);
}

void own_ports(py::handle self, py::handle ports, bool fromEnd) {
    if (fromEnd) {
        korrin::master::check_ports(self, ports);
        return;
    }
    if (ports.is_none())
        return;
    if (!PyLong_Check(ports.ptr()) && is_list(ports)) {
        for (py::handle port : py::iter(ports))
            own_port(self, port);
        return;
    }
    own_port(self, ports);
}

void log(py::handle level, py::handle format, std::initializer_list<py::handle> args) {
    py::object logger = tk::api_logger();
    if (!logger)
        return;
    PyObject* stack[8];
    std::size_t n = 0;
    stack[n++] = logger.ptr();
    stack[n++] = format.ptr();
    for (py::handle a : args)
        stack[n++] = a.ptr();
    tk::steal(PyObject_VectorcallMethod(level.ptr(), stack, n, nullptr));
}

py::object mode_enum() { return attr<"IoddMasterDriver">().attr("Mode"_n); }
py::object dio_enum() { return attr<"IoddMasterDriver">().attr("DioMode"_n); }
py::object port_command(py::handle member) {
    return attr<"TmgMasterDriver">().attr("PortCommand"_n).attr(member);
}

// ------------------------------------------------- master life and transfers

void connect_or_probe(py::handle self, py::handle options, py::handle connect) {
    probe_and_close(
        connect,
        [&](py::handle check) {
            tk::call_method_kw<"check">(self, "connect"_n, {options}, {check});
        },
        [&] { close_probe(self, options); });
    tk::call_method(registry(), "addMasterDriver"_n, address(self), self);
}

namespace {

bool on_network(py::handle self) { return tk::is_instance(self, attr<"TmgIpMasterDriver">()); }

replies::Record& record_of(py::handle self, bool network, py::object& keep) {
    if (network)
        return network_record(base_of(self), address(self), keep);
    return usb_record(self, tk::get(self, "handle"_n), keep);
}

}  // namespace

replies::Record& replies_of(py::handle self, py::object& keep) {
    return record_of(self, on_network(self), keep);
}

void abandon_stream(py::handle self) {
    py::object keep;
    const bool network = on_network(self);
    replies::Record& r = record_of(self, network, keep);
    r.broken = !network;
    r.book.give_up(replies::now());
}

void give_up(py::handle self) {
    py::object keep;
    replies_of(self, keep).book.give_up(replies::now());
}

void answered(py::handle self) {
    py::object keep;
    replies_of(self, keep).book.answered();
}

void refused_reply(py::handle self, py::handle message) {
    tk::quietly([&] { abandon_stream(self); });
    driver_error(message);
}

Transfer::Transfer(py::handle self, py::handle lock) : self_(self), hold_(lock) {
    tk::call_method(self_, "disableEventChecking"_n);
}

Transfer::~Transfer() {
    if (!tk::holds_gil())  // a thread ended at exit: leave the master alone
        return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (PyObject* r = PyObject_CallMethodNoArgs(self_.ptr(), "enableEventChecking"_n.ptr()))
        Py_DECREF(r);
    else if (type)
        PyErr_Clear();
    else
        PyErr_WriteUnraisable(self_.ptr());
    PyErr_Restore(type, value, tb);
}

py::object master_text(py::handle self, bool undefAddress,
                       py::object (*info)(py::handle self, bool busy)) {
    const bool busy = tk::truthy(tk::call_method(tk::get(self, "_threadLock"_n), "locked"_n));
    py::dict record;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        record["IoddMasterDriver"_n] = "invalid"_n;
    } else {
        py::object masterInfo = info(self, busy);
        py::object ports = tk::get(self, "_portModes"_n);
        if (!ports.is_none() && tk::truthy(ports)) {
            py::list names;
            for (py::handle m : ports)
                names.append(m.is_none() ? py::object(py::none()) : tk::get(m, "name"_n));
            ports = names;
        }
        py::object undef = tk::pellisk<"undefIfNone">();
        py::dict master;
        master["address"_n] = undefAddress ? undef(address(self)) : address(self);
        master["driverInfo"_n] = undef(tk::call_method(self, "getDriverInfo"_n));
        master["masterInfo"_n] = undef(masterInfo);
        master["portInfo"_n] = undef(ports);
        master["connected"_n] = tk::call_method(self, "connected"_n);
        record["IoddMasterDriver"_n] = master;
    }
    return tk::call_method_kw<"indent", "ensure_ascii">(attr<"json">(), "dumps"_n, {record},
                                                        {tk::integer<4>(), py::handle(Py_False)});
}

}  // namespace velmora::vendor::tmgutil
