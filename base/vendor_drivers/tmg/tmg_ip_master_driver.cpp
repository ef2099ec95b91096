// TmgIpMasterDriver, TmgIpMasterCommands: a TMG master on the network: connect
// handshake and its refresh, disconnect, the transport hooks over the base
// driver's socket, data storage, events, streaming, text form and commands.
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr double kRefreshAfter = 60.0;  // seconds without an accepted connect or event poll

void stamp(py::handle self) {
    tk::set_item(tk::get(base_of(self), tk::name<"lastConnTime">()), address(self), now());
}

// The connect frame exchanged; whether the master accepted it. Inside a call
// that holds the socket lock (noLock) the frame and the stamp go without it.
bool send_connect(py::handle self, bool noLock) {
    Buffer tool(tk::get(attr<"TmgIpBaseDriver">(), tk::name<"_dtool">()));
    py::object reply = tk::call_method_kw<"raiseErr", "noLock">(
        base_of(self), tk::name<"_processTMG">(),
        {address(self), bytes(tmg::connect_request(tool.view())), master_stat(self)},
        {py::handle(Py_False), flag(noLock)});
    py::object payload = tk::item(reply, 0);
    bool ok = false;
    if (!payload.is_none()) {
        Buffer p(payload);
        ok = !p.view().empty() && p.view()[0] == 0;
    }
    if (ok) {
        if (noLock) {
            stamp(self);
        } else {
            tk::Hold hold(tk::get(self, tk::name<"_commThreadLock">()));
            stamp(self);
        }
    }
    return ok;
}

void refresh(py::handle self, bool noLock) {
    py::object last =
        tk::optional_item(tk::get(base_of(self), tk::name<"lastConnTime">()), address(self));
    static PyObject* after = PyFloat_FromDouble(kRefreshAfter);
    py::object dt = last ? since(last) : tk::borrow(after);
    if (tk::compare(dt, after, Py_LT))
        return;
    log(tk::name<"debug">(), tk::name<"VAV-OD: %s: sending connection refresh (%.1f s)">(),
        {address(self), dt});
    send_connect(self, noLock);
}

// The event checking counter of the base driver, changed in one step.
void count_suspension(py::handle self, long delta) {
    py::object base = base_of(self);
    py::object n = tk::get(base, tk::name<"_eventCheckDisabled">());
    tk::set(base, tk::name<"_eventCheckDisabled">(),
            tk::steal(PyNumber_Add(n.ptr(), py::int_(delta).ptr())));
}

}  // namespace

namespace TmgIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"TmgMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect);
    stamp(self);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (cls.ptr() == attr<"TmgIpMasterDriver">().ptr()) {
        tk::set(self, tk::name<"webVersion">(), py::float_(2.0));
        tk::set(self, tk::name<"commands">(), cls.attr(tk::name<"TmgIpMasterCommands">())(self));
    }
    connect_or_probe(self, options, connect);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    py::object addr = address(self);
    if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::name<"Master ">(), tk::str_of(addr), tk::name<" already connected.">()}));
    py::object start = now();
    vavod::resume_exchanges(base_of(self), addr);
    tk::call_method(tk::get(base_of(self), tk::name<"_readBuffer">()), tk::name<"pop">(), addr,
                    py::none());
    if (!tk::truthy(tk::call_method(self, tk::name<"_sendConnectCmd">())))
        driver_error(tk::name<"Failed to connect">());
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">());
    if (info.is_none() || !tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::name<"Balluff master not found at ">(), tk::str_of(addr)}));
    const bool probe = tk::truthy(check);
    if (!probe) {
        if (!tk::truthy(tk::get(self, tk::name<"numPorts">()))) {
            tk::call_method(self, tk::name<"_getNumPorts">(), options);
            tk::call_method(self, tk::name<"_readPortModes">());
        }
        if (tk::truthy(activatePorts))
            tk::call_method(self, tk::name<"_activatePorts">(), py::none(), options);
    }
    tk::call_method(registry(), tk::name<"addActiveMasterDriver">(), addr, self);
    if (!probe)
        tk::call_method(self, tk::name<"_connectStat">(), since(start));
    tk::set(self, tk::name<"_connected">(), Py_True);
    if (!probe) {
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        tk::call_method(self, tk::name<"_setupEventTimer">());
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, tk::name<"_connected">()); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    py::object addr = address(self);
    const bool conn = tk::truthy(tk::call_method(self, tk::name<"connected">()));
    if (!conn && !tk::truthy(removeDriverOrigin))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::name<"Master ">(), tk::str_of(addr), tk::name<" already disconnected.">()}));
    py::handle none = Py_None;
    // An exchange with this master waiting now ends at once.
    if (conn)
        vavod::abort_exchanges(base_of(self), addr);
    tk::call_method_kw<"checkOnly">(self, tk::name<"_disconnectMaster">(), {options, force},
                                    {py::handle(Py_True)});
    tk::call_method(self, tk::name<"_disconnectDefault">(), none, options, check);
    {
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        tk::call_method(tk::get(base_of(self), tk::name<"_pdStreamBuffer">()), tk::name<"pop">(),
                        addr, none);
    }
    tk::set(self, tk::name<"_connected">(), Py_False);
    tk::call_method(self, tk::name<"_disconnectMaster">(), options, force, removeDriverOrigin);
    if (conn) {
        {
            // Once the exchanges under way have ended, the disconnect frame goes out.
            tk::Hold hold(tk::get(base_of(self), tk::name<"_threadLock">()));
            vavod::resume_exchanges(base_of(self), addr);
        }
        try {
            tk::call_method_kw<"raiseErr">(
                base_of(self), tk::name<"_processTMG">(),
                {addr, bytes(tmg::frame(tmg::code::kDisconnect, 0)), master_stat(self)},
                {py::handle(Py_False)});
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            log(tk::name<"debug">(), tk::name<"VAV-OD: failed to disconnect (error %s)">(),
                {e.value()});
        }
    }
    return py::none();
}

py::object getMasterInfo(py::handle self) {
    py::object info = tk::call_method(base_of(self), tk::name<"getMasterInfo">(), address(self),
                                      master_stat(self));
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object _sendConnectCmd(py::handle self) { return py::bool_(send_connect(self, false)); }

py::object _checkRefreshConnection(py::handle self) {
    refresh(self, false);
    return py::none();
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, tk::name<"_activatePortsEx">(), ports, options, tk::name<"auto">(),
                           noLock);
}

// ------------------------------------------------------------ transport

py::object _processTMGmsg(py::handle, py::handle ret, py::handle confCode, py::handle) {
    return tk::call_method(attr<"TmgIpBaseDriver">(), tk::name<"_processTMGmsg">(), ret, confCode,
                           py::handle(Py_True));
}

py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle, py::handle noLock) {
    // A refresh due inside a call that holds the socket lock goes without it.
    if (tk::truthy(noLock))
        refresh(self, true);
    else
        tk::call_method(self, tk::name<"_checkRefreshConnection">());
    return tk::call_method(base_of(self), tk::name<"_processTMG">(), address(self), data, stat,
                           confCode, wait, raiseErr, errStr, iodd, py::handle(Py_True), noLock);
}

py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait) {
    return tk::call_method(base_of(self), tk::name<"_sendTMGdata">(), address(self), data, wait);
}

// The frame alone, as the TMG logic takes it; the base driver's receive also
// gives the sender.
py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream) {
    return tk::item(
        tk::call_method(base_of(self), tk::name<"_recvTMG">(), address(self), stat, readStream), 0);
}

// ----------------------------------------------------------- data storage

// The older container layout, whatever the firmware.
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    own_port(self, port);
    return get_data_storage(self, port, iodd, tk::get(self, tk::name<"_commThreadLock">()), false);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    own_port(self, port);
    set_data_storage(self, port, iodd, tk::get(self, tk::name<"_commThreadLock">()), false,
                     {vid, did, chksum, indexList, dsdata, ds0});
    return py::none();
}

py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd) {
    py::object chunk = tk::call_method(attr<"TmgMasterDriver">(),
                                       tk::name<"_genDataStorageChunk">(), port, cnt, data);
    return tk::item(
        tk::call_method_kw<"iodd", "noLock">(self, tk::name<"_processTMG">(), {chunk, stat},
                                             {iodd, py::handle(Py_True)}),
        0);
}

// ----------------------------------------------------------------- events

py::object readEvent(py::handle self, py::handle port, py::handle) {
    if (!port.is_none())
        own_port(self, port);
    py::object pair = tk::call_method(base_of(self), tk::name<"readEvent">(), address(self), port);
    return tk::call_method(self, tk::name<"_processDioEvent">(), tk::item(pair, 0),
                           tk::item(pair, 1));
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (!port.is_none())
        own_port(self, port);
    return tk::call_method(base_of(self), tk::name<"getStatusEventAvailable">(), address(self),
                           port, tk::get(self, tk::name<"numPorts">()));
}

py::object disableEventChecking(py::handle self) {
    count_suspension(self, 1);
    return py::none();
}

py::object enableEventChecking(py::handle self) {
    count_suspension(self, -1);
    return py::none();
}

py::object getIoddMasterBridge(py::handle self) {
    py::object addr = address(self);
    py::object retries = tk::get(self, tk::name<"_retries">());
    const long long n = tk::as_int64(retries);
    for (long long i = 0; i < n; ++i) {
        py::object found = tk::call_method(base_of(self), tk::name<"discover">(), addr);
        if (tk::truthy(found))
            return found;
    }
    tk::raise_pellisk<"DriverException">(
        tk::concat({tk::name<"Failed to get master for ">(), tk::str_of(addr),
                    tk::name<". Please increase connectRetries parameter (actual: ">(),
                    tk::str_of(retries), tk::name<")">()}));
}

// --------------------------------------------------------------- streaming

// The stop and its confirmation exchanged under the socket lock, as every
// request is: stream frames before the confirmation go to the stream's queue,
// which the finishing read empties without reading the socket (a read there
// would take the reply of another thread's exchange).
py::object streamProcessDataStopCmd(py::handle self) {
    py::object port = tk::get(self, tk::name<"_pdPort">());
    Bytes request = tmg::frame(tmg::code::kStreamStart, request_byte(port, "port"));
    py::object base = base_of(self), addr = address(self);
    if (vavod::exchanges_aborted(base, addr)) {
        // The stop of a disconnect: no exchange with the master any more, the
        // stop goes out all the same.
        vavod::send_unanswered(base, addr, bytes(request));
        tk::set(self, tk::name<"_pdStreamEnd">(), Py_True);
        return py::none();
    }
    try {
        tk::call_method_kw<"confCode", "raiseErr">(
            base, tk::name<"_processTMG">(), {addr, bytes(request), stat_of(self, port)},
            {tk::integer<tmg::code::kStreamStart>(), py::handle(Py_False)});
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::set(self, tk::name<"_pdStreamEnd">(), Py_True);
        throw;
    }
    tk::set(self, tk::name<"_pdStreamEnd">(), Py_True);
    return py::none();
}

py::object _hasData(py::handle self) {
    py::object base = base_of(self);
    py::object queue =
        tk::optional_item(tk::get(base, tk::name<"_pdStreamBuffer">()), address(self));
    if (queue && !tk::truthy(tk::call_method(queue, tk::name<"empty">()))) {
        py::object frame = tk::call_method(queue, tk::name<"get_nowait">());
        return py::make_tuple(tk::length(frame), frame);
    }
    py::object stat = stat_of(self, tk::get(self, tk::name<"_pdPort">()));
    // The stream timer holds the socket lock; the stop that drains a cancelled
    // stream does not, and reads only when the socket is free.
    py::object timer = tk::get(self, tk::name<"_pdTimer">());
    const bool stopping = !timer.is_none() && tk::truthy(tk::get(timer, tk::name<"cancelled">()));
    py::object got;
    if (stopping) {
        // The stop's exchange took the frames up to its confirmation: the
        // stream ends with the queue.
        if (tk::truthy(tk::get(self, tk::name<"_pdStreamEnd">())))
            return py::make_tuple(0, py::bytes());
        py::object lock = tk::get(self, tk::name<"_commThreadLock">());
        if (!tk::truthy(tk::call_method(lock, tk::name<"acquire">(), py::handle(Py_False))))
            return py::make_tuple(0, py::bytes());
        try {
            got = vavod::receive(base, address(self), stat, true, true);
        } catch (tk::forced_unwind&) {
            throw;
        } catch (...) {
            tk::release(lock);
            throw;
        }
        tk::release(lock);
    } else {
        got = vavod::receive(base, address(self), stat, true, true);
    }
    py::object data = got.is_none() ? py::object(py::bytes()) : tk::item(got, 0);
    return py::make_tuple(tk::length(data), data);
}

// --------------------------------------------------------------- text form

// The cached master info, read again when there is none and the master is not busy.
py::object repr(py::handle self) {
    return master_text(self, false, [](py::handle me, bool busy) {
        py::object info = tk::get(me, tk::name<"_masterInfo">());
        if (!busy && (info.is_none() || !tk::truthy(info)))
            info = tk::call_method(me, tk::name<"getMasterInfo">());
        return info;
    });
}

py::object driverName() {
    return tk::call_method(attr<"TmgIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getDriverType() { return attr<"TmgIp">(); }

}  // namespace TmgIpMasterDriver

namespace TmgIpMasterDriver::TmgIpMasterCommands {

py::object init(py::handle self, py::handle master) {
    tk::call_method(attr<"IoddMasterDriver">().attr(tk::name<"IpMasterCommands">()),
                    tk::name<"__init__">(), self, master);
    tk::set(self, tk::name<"_stat">(), stat_of(master, py::int_(-1)));
    return py::none();
}

py::object factoryReset(py::handle self, py::handle password) {
    py::object code = tk::get(self, tk::name<"_factoryResetCode">());
    if (!PyUnicode_Check(password.ptr()) || !tk::compare(password, code, Py_EQ))
        driver_error(tk::name<"Invalid factory reset password">());
    py::object master = tk::get(self, tk::name<"_master">());
    py::object info = tk::get(master, tk::name<"_masterInfo">());
    py::object mac;
    if (!info.is_none() && tk::truthy(info))
        mac = tk::optional_item(info, tk::name<"MAC Address">());
    if (!mac) {
        py::object known = tk::optional_attr(master, tk::name<"mac">());
        if (!known || known.is_none() || !tk::truthy(known)) {
            PyErr_SetObject(PyExc_KeyError, tk::name<"MAC Address">().ptr());
            throw py::error_already_set();
        }
        mac = known;
    }
    std::optional<Bytes> macBytes = tmg::mac_bytes(std::string(tk::str_of(mac)));
    if (!macBytes)
        value_error("MAC address is not six hexadecimal pairs: " + std::string(tk::str_of(mac)));
    Buffer discovery(tk::get(attr<"TmgIpBaseDriver">(), tk::name<"_discovery">()));
    tk::call_method(base_of(master), tk::name<"_sendTMG">(), address(master),
                    bytes(tmg::factory_reset_request(discovery.view(), *macBytes)),
                    tk::get(self, tk::name<"_stat">()));
    return py::none();
}

py::object setRTC(py::handle self) {
    py::object master = tk::get(self, tk::name<"_master">());
    py::object local = tk::call_method(attr<"time">(), tk::name<"localtime">(),
                                       tk::call_method(attr<"time">(), tk::name<"time">()));
    py::object value =
        tk::call_method(py::module_::import("calendar"), tk::name<"timegm">(), local);
    const bool big = tk::compare(tk::get(master, tk::name<"webVersion">()), py::float_(2.0), Py_GE);
    Bytes frame = tmg::set_clock_request(unsigned_field(value, 8), big);
    tk::call_method_kw<"raiseErr">(
        base_of(master), tk::name<"_processTMG">(),
        {address(master), bytes(frame), tk::get(self, tk::name<"_stat">())},
        {py::handle(Py_False)});
    return py::none();
}

}  // namespace TmgIpMasterDriver::TmgIpMasterCommands

}  // namespace velmora::vendor
