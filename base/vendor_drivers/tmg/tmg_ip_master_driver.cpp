// TmgIpMasterDriver, TmgIpMasterCommands: a TMG master on the network: connect
// handshake and its refresh, disconnect, the transport hooks over the base
// driver's socket, data storage, events, streaming, text form and commands.
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"
#include "vendor_drivers/port_device.h"
#include "driver_base/master/disconnect.h"
#include "toolkit/blocking.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr double kRefreshAfter = 60.0;  // seconds without an accepted connect or event poll

void stamp(py::handle self) {
    tk::set_item(tk::get(base_of(self), "lastConnTime"_n), address(self), now());
}

// The connect frame exchanged; whether the master accepted it. Inside a call
// that holds the socket lock (noLock) the frame and the stamp go without it.
bool send_connect(py::handle self, bool noLock) {
    Buffer tool(tk::get(attr<"TmgIpBaseDriver">(), "_dtool"_n));
    py::object reply = tk::call_method_kw<"raiseErr", "noLock">(
        base_of(self), "_processTMG"_n,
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
            tk::Hold hold(tk::get(self, "_commThreadLock"_n));
            stamp(self);
        }
    }
    return ok;
}

// `base`, `addr`: the master's base driver and address.
void refresh(py::handle self, py::handle base, py::handle addr, bool noLock) {
    py::object last = tk::optional_item(tk::get(base, "lastConnTime"_n), addr);
    static PyObject* after = PyFloat_FromDouble(kRefreshAfter);
    py::object dt;
    if (last && PyFloat_CheckExact(last.ptr())) {
        const double quiet = tk::wall_time() - PyFloat_AS_DOUBLE(last.ptr());
        if (quiet < kRefreshAfter)
            return;
        dt = tk::steal(PyFloat_FromDouble(quiet));
    } else {
        dt = last ? since(last) : tk::borrow(after);
        if (tk::compare(dt, after, Py_LT))
            return;
    }
    log("debug"_n, "VAV-OD: %s: sending connection refresh (%.1f s)"_n, {addr, dt});
    send_connect(self, noLock);
}

void refresh(py::handle self, bool noLock) { refresh(self, base_of(self), address(self), noLock); }

// The event checking counter of the base driver, changed in one step.
void count_suspension(py::handle self, long delta) {
    py::object base = base_of(self);
    py::object n = tk::get(base, "_eventCheckDisabled"_n);
    tk::set(base, "_eventCheckDisabled"_n, tk::steal(PyNumber_Add(n.ptr(), py::int_(delta).ptr())));
}

// A disconnect's own steps; a master that was connected gets the disconnect
// frame once it is unregistered.
struct VavodSteps : korrin::master::DisconnectSteps {
    // An exchange with this master waiting now ends at once.
    void wake(const korrin::master::Disconnect& d) {
        if (d.connected)
            vavod::abort_exchanges(base_of(d.self), address(d.self));
    }
    void close(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            tk::Hold hold(tk::get(d.self, "_threadLock"_n));
            tk::call_method(tk::get(base_of(d.self), "_pdStreamBuffer"_n), "pop"_n, address(d.self),
                            Py_None);
        });
        steps.run([&] { tk::set(d.self, "_connected"_n, Py_False); });
    }
    void after(const korrin::master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] { drop_http_pool(d.self); });  // the web pages' connections
        if (!d.connected)
            return;
        steps.run([&] {
            py::object addr = address(d.self);
            {
                // Once the exchanges under way have ended, the disconnect frame goes out.
                tk::Hold hold(tk::get(base_of(d.self), "_threadLock"_n));
                vavod::resume_exchanges(base_of(d.self), addr);
            }
            try {
                tk::call_method_kw<"raiseErr">(
                    base_of(d.self), "_processTMG"_n,
                    {addr, bytes(tmg::frame(tmg::code::kDisconnect, 0)), master_stat(d.self)},
                    {py::handle(Py_False)});
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                log("debug"_n, "VAV-OD: failed to disconnect (error %s)"_n, {e.value()});
            }
        });
    }
};

}  // namespace

namespace TmgIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    tk::call_method(attr<"TmgMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"IpMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    stamp(self);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (cls.ptr() == attr<"TmgIpMasterDriver">().ptr()) {
        tk::set(self, "webVersion"_n, py::float_(2.0));
        tk::set(self, "commands"_n, cls.attr("TmgIpMasterCommands"_n)(self));
    }
    connect_or_probe(self, options, connect);
    return py::none();
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    py::object addr = address(self);
    if (tk::truthy(tk::call_method(self, "connected"_n)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Master "_n, tk::str_of(addr), " already connected."_n}));
    py::object start = now();
    vavod::resume_exchanges(base_of(self), addr);
    tk::call_method(tk::get(base_of(self), "_readBuffer"_n), "pop"_n, addr, py::none());
    if (!tk::truthy(tk::call_method(self, "_sendConnectCmd"_n)))
        driver_error("Failed to connect"_n);
    py::object info = tk::call_method(self, "getMasterInfo"_n);
    if (info.is_none() || !tk::truthy(info))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Balluff master not found at "_n, tk::str_of(addr)}));
    const bool probe = tk::truthy(check);
    if (!probe) {
        if (!tk::truthy(tk::get(self, "numPorts"_n))) {
            tk::call_method(self, "_getNumPorts"_n, options);
            tk::call_method(self, "_readPortModes"_n);
        }
        if (tk::truthy(activatePorts))
            tk::call_method(self, "_activatePorts"_n, py::none(), options);
    }
    tk::call_method(registry(), "addActiveMasterDriver"_n, addr, self);
    if (!probe)
        tk::call_method(self, "_connectStat"_n, since(start));
    tk::set(self, "_connected"_n, Py_True);
    if (!probe) {
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        tk::call_method(self, "_setupEventTimer"_n);
    }
    return py::none();
}

py::object connected(py::handle self) { return tk::get(self, "_connected"_n); }

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
                                      VavodSteps{});
}

py::object getMasterInfo(py::handle self) {
    py::object info =
        tk::call_method(base_of(self), "getMasterInfo"_n, address(self), master_stat(self));
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object _sendConnectCmd(py::handle self) { return py::bool_(send_connect(self, false)); }

py::object _checkRefreshConnection(py::handle self) {
    refresh(self, false);
    return py::none();
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, "auto"_n, noLock);
}

// ------------------------------------------------------------ transport

py::object _processTMGmsg(py::handle, py::handle ret, py::handle confCode, py::handle) {
    return tk::call_method(attr<"TmgIpBaseDriver">(), "_processTMGmsg"_n, ret, confCode,
                           py::handle(Py_True));
}

py::object _processTMG(py::handle self, py::handle data, py::handle stat, py::handle confCode,
                       py::handle wait, py::handle raiseErr, py::handle errStr, py::handle iodd,
                       py::handle, py::handle noLock) {
    py::object base = base_of(self), addr = address(self);
    // A refresh due inside a call that holds the socket lock goes without it.
    if (tk::truthy(noLock))
        refresh(self, base, addr, true);
    else
        tk::call_own_or<"_checkRefreshConnection", &_checkRefreshConnection>(
            self, [&](py::handle) { refresh(self, base, addr, false); });
    return tk::call_own<"_processTMG", &TmgIpBaseDriver::_processTMG>(
        base, addr, data, stat, confCode, wait, raiseErr, errStr, iodd, py::handle(Py_True),
        noLock);
}

py::object _sendTMGdata(py::handle self, py::handle data, py::handle wait) {
    return tk::call_method(base_of(self), "_sendTMGdata"_n, address(self), data, wait);
}

// The frame alone, as the TMG logic takes it; the base driver's receive also
// gives the sender.
py::object _recvTMG(py::handle self, py::handle stat, py::handle readStream) {
    return tk::item(tk::call_method(base_of(self), "_recvTMG"_n, address(self), stat, readStream),
                    0);
}

// ----------------------------------------------------------- data storage

// The older container layout, whatever the firmware.
py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    own_port(self, port);
    return get_data_storage(self, port, iodd, tk::get(self, "_commThreadLock"_n), false);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    own_port(self, port);
    set_data_storage(self, port, iodd, tk::get(self, "_commThreadLock"_n), false,
                     {vid, did, chksum, indexList, dsdata, ds0});
    return py::none();
}

py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd) {
    py::object chunk =
        tk::call_method(attr<"TmgMasterDriver">(), "_genDataStorageChunk"_n, port, cnt, data);
    return tk::item(tk::call_method_kw<"iodd", "noLock">(self, "_processTMG"_n, {chunk, stat},
                                                         {iodd, py::handle(Py_True)}),
                    0);
}

// ----------------------------------------------------------------- events

py::object readEvent(py::handle self, py::handle port, py::handle) {
    if (!port.is_none())
        own_port(self, port);
    py::object pair = tk::call_method(base_of(self), "readEvent"_n, address(self), port);
    return tk::call_method(self, "_processDioEvent"_n, tk::item(pair, 0), tk::item(pair, 1));
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (!port.is_none())
        own_port(self, port);
    return tk::call_method(base_of(self), "getStatusEventAvailable"_n, address(self), port,
                           tk::get(self, "numPorts"_n));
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
    py::object retries = tk::get(self, "_retries"_n);
    const long long n = tk::as_int64(retries);
    for (long long i = 0; i < n; ++i) {
        py::object found = tk::call_method(base_of(self), "discover"_n, addr);
        if (tk::truthy(found))
            return found;
    }
    tk::raise_pellisk<"DriverException">(tk::concat(
        {"Failed to get master for "_n, tk::str_of(addr),
         ". Please increase connectRetries parameter (actual: "_n, tk::str_of(retries), ")"_n}));
}

// --------------------------------------------------------------- streaming

// The stop and its confirmation exchanged under the socket lock, as every
// request is: stream frames before the confirmation go to the stream's queue,
// which the finishing read empties without reading the socket (a read there
// would take the reply of another thread's exchange).
py::object streamProcessDataStopCmd(py::handle self) {
    py::object port = tk::get(self, "_pdPort"_n);
    Bytes request = tmg::frame(tmg::code::kStreamStart, request_byte(port, "port"));
    py::object base = base_of(self), addr = address(self);
    if (vavod::exchanges_aborted(base, addr)) {
        // The stop of a disconnect: no exchange with the master any more, the
        // stop goes out all the same.
        vavod::send_unanswered(base, addr, bytes(request));
        tk::set(self, "_pdStreamEnd"_n, Py_True);
        return py::none();
    }
    try {
        tk::call_method_kw<"confCode", "raiseErr">(
            base, "_processTMG"_n, {addr, bytes(request), stat_of(self, port)},
            {tk::integer<tmg::code::kStreamStart>(), py::handle(Py_False)});
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::set(self, "_pdStreamEnd"_n, Py_True);
        throw;
    }
    tk::set(self, "_pdStreamEnd"_n, Py_True);
    return py::none();
}

py::object _hasData(py::handle self) {
    py::object base = base_of(self);
    py::object queue = tk::optional_item(tk::get(base, "_pdStreamBuffer"_n), address(self));
    if (queue && !tk::truthy(tk::call_method(queue, "empty"_n))) {
        py::object frame = tk::call_method(queue, "get_nowait"_n);
        return py::make_tuple(tk::length(frame), frame);
    }
    py::object stat = stat_of(self, tk::get(self, "_pdPort"_n));
    // The stream timer holds the socket lock; the stop that drains a cancelled
    // stream does not, and reads only when the socket is free.
    py::object timer = tk::get(self, "_pdTimer"_n);
    const bool stopping = !timer.is_none() && tk::truthy(tk::get(timer, "cancelled"_n));
    py::object got;
    if (stopping) {
        // The stop's exchange took the frames up to its confirmation: the
        // stream ends with the queue.
        if (tk::truthy(tk::get(self, "_pdStreamEnd"_n)))
            return py::make_tuple(0, py::bytes());
        py::object lock = tk::get(self, "_commThreadLock"_n);
        if (!tk::truthy(tk::call_method(lock, "acquire"_n, py::handle(Py_False))))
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
        py::object info = tk::get(me, "_masterInfo"_n);
        if (!busy && (info.is_none() || !tk::truthy(info)))
            info = tk::call_method(me, "getMasterInfo"_n);
        return info;
    });
}

py::object driverName() { return tk::call_method(attr<"TmgIpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"TmgIpBaseDriver">(); }
py::object getDriverType() { return attr<"TmgIp">(); }

}  // namespace TmgIpMasterDriver

namespace TmgIpMasterDriver::TmgIpMasterCommands {

py::object init(py::handle self, py::handle master) {
    tk::call_method(attr<"IoddMasterDriver">().attr("IpMasterCommands"_n), "__init__"_n, self,
                    master);
    tk::set(self, "_stat"_n, stat_of(master, py::int_(-1)));
    return py::none();
}

py::object factoryReset(py::handle self, py::handle password) {
    py::object code = tk::get(self, "_factoryResetCode"_n);
    if (!PyUnicode_Check(password.ptr()) || !tk::compare(password, code, Py_EQ))
        driver_error("Invalid factory reset password"_n);
    py::object master = tk::get(self, "_master"_n);
    py::object info = tk::get(master, "_masterInfo"_n);
    py::object mac;
    if (!info.is_none() && tk::truthy(info))
        mac = tk::optional_item(info, "MAC Address"_n);
    if (!mac) {
        py::object known = tk::optional_attr(master, "mac"_n);
        if (!known || known.is_none() || !tk::truthy(known)) {
            PyErr_SetObject(PyExc_KeyError, "MAC Address"_n.ptr());
            throw py::error_already_set();
        }
        mac = known;
    }
    std::optional<Bytes> macBytes = tmg::mac_bytes(std::string(tk::str_of(mac)));
    if (!macBytes)
        value_error("MAC address is not six hexadecimal pairs: " + std::string(tk::str_of(mac)));
    Buffer discovery(tk::get(attr<"TmgIpBaseDriver">(), "_discovery"_n));
    tk::call_method(base_of(master), "_sendTMG"_n, address(master),
                    bytes(tmg::factory_reset_request(discovery.view(), *macBytes)),
                    tk::get(self, "_stat"_n));
    return py::none();
}

py::object setRTC(py::handle self) {
    py::object master = tk::get(self, "_master"_n);
    py::object local =
        tk::call_method(attr<"time">(), "localtime"_n, tk::call_method(attr<"time">(), "time"_n));
    py::object value = tk::call_method(py::module_::import("calendar"), "timegm"_n, local);
    const bool big = tk::compare(tk::get(master, "webVersion"_n), py::float_(2.0), Py_GE);
    Bytes frame = tmg::set_clock_request(unsigned_field(value, 8), big);
    tk::call_method_kw<"raiseErr">(base_of(master), "_processTMG"_n,
                                   {address(master), bytes(frame), tk::get(self, "_stat"_n)},
                                   {py::handle(Py_False)});
    return py::none();
}

}  // namespace TmgIpMasterDriver::TmgIpMasterCommands

}  // namespace velmora::vendor
