// ZelvoBaseDriver, ZelvoIpCommDriver and ZelvoIpBaseDriver: the family's one
// UDP socket, its options, discovery, the master-info reader and the command
// helpers. The exchange itself (send, the receive demultiplexer) is in
// zelvo_ip_exchange.cpp.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

namespace velmora::vendor {

namespace {

namespace zf = zv::zf;

constexpr long kPort = 5010;
constexpr double kTimeout = 2.1;
constexpr long kRetries = 3;

py::object registry() { return attr<"IoddBaseDriver">().attr(tk::name<"commonDrivers">()); }

// A retry count of the options: an integer, at least 1; absent: unchanged.
void set_retries(py::handle self, py::handle options, py::handle key, py::handle name) {
    py::object value = tk::optional_item(options, key);
    if (!value)
        return;
    py::object count = tk::steal(PyNumber_Long(value.ptr()));
    if (tk::compare(count, tk::integer<1>(), Py_LT))
        count = py::reinterpret_borrow<py::object>(tk::integer<1>());
    tk::set(self, name, count);
}

// The identity commands: the data of the reply.
py::object command_data(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                        py::handle noLock) {
    return ZelvoIpBaseDriver::_writeCmd(self, address, cmd, stat, zv::empty_bytes(), noLock);
}

py::object entry(py::handle record, py::handle key) {
    py::object value = tk::optional_item(record, key);
    return value ? value : py::none();
}

// `raise cls(str(cause))` inside the handler of cause: the cause stays the context.
[[noreturn]] void raise_from(py::handle cls, py::error_already_set& cause) {
    py::object exc = cls(tk::str_of(cause.value()));
    PyException_SetContext(exc.ptr(), cause.value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

}  // namespace

namespace ZelvoBaseDriver {

py::object discoveryBlink(py::handle, py::handle) { not_supported(); }

}  // namespace ZelvoBaseDriver

namespace ZelvoIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    return py::none();
}

}  // namespace ZelvoIpCommDriver

namespace ZelvoIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    tk::set(self, tk::name<"_active">(), Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), tk::name<"__init__">(), self, driverPaths, opts,
                    portNumbering);
    if (tk::truthy(tk::call_method(registry(), tk::name<"checkBaseDriverActive">(),
                                   py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))))) {
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::str_of(tk::call_method(self, tk::name<"driverName">())),
                              tk::name<" already active.">()}));
    }
    for (py::handle name : {tk::name<"_readBuffer">(), tk::name<"_hasConnErr">(),
                            tk::name<"lastConnTime">(), tk::name<"_pdIn">(),
                            tk::name<"_streamDiscard">(), tk::name<"_pdSampleTimeMs">(),
                            tk::name<"_masterThreadLocks">(), tk::name<"_lastEventCheckTime">(),
                            tk::name<"_eventCheckDisabled">()})
        tk::set(self, name, py::dict());
    init_base<"ZelvoIpCommDriver">(self);
    tk::call_method(attr<"UdpBaseDriver">(), tk::name<"__init__">(), self, py::int_(kPort),
                    driverPaths, opts, portNumbering, py::float_(kTimeout));
    tk::set(self, tk::name<"_version">(), tk::name<"1.9.2">());
    tk::set(self, tk::name<"_build">(), tk::name<"0001">());
    tk::set(self, tk::name<"_datum">(), tk::name<"2026/02/02">());
    tk::call_method(self, tk::name<"initUdp">(), py::int_(kPort));
    try {
        tk::set(self, tk::name<"_active">(), Py_True);
        for (py::handle name : {tk::name<"_discoverRetries">(), tk::name<"_sendRetries">(),
                                tk::name<"_recvRetries">()})
            tk::set(self, name, py::int_(kRetries));
        tk::call_method(self, tk::name<"refreshOptions">(), opts);
        tk::call_method(registry(), tk::name<"addBaseDriver">(), self);
    } catch (py::error_already_set&) {
        // A driver that is not registered gives its socket back.
        tk::set(self, tk::name<"_active">(), Py_False);
        py::object udp = tk::get(self, tk::name<"_udp">());
        if (!udp.is_none()) {
            tk::call_method(udp, tk::name<"close">());
            tk::set(self, tk::name<"_udp">(), Py_None);
        }
        throw;
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object opts = tk::call_method(self, tk::name<"getOptions">(), options);
    try {
        return tk::call(attr<"ZelvoIpMasterDriver">(), self, target, opts, connect);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TimeoutError))
            throw;
        raise_from(tk::pellisk<"CouldNotOpenMasterException">(), e);
    }
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object info =
        tk::call_method(self, tk::name<"_getMasterInfo">(), address, stat, Py_None, noLock);
    if (tk::truthy(info))
        tk::call_method(self, tk::name<"_registerMasterIp">(), address);
    return info;
}

py::object _getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle,
                          py::handle noLock) {
    py::object serial = command_data(self, address, tk::integer<zf::kSerialNumber>(), stat, noLock);
    py::object product = _readCmdStr(self, address, tk::integer<zf::kProductName>(), stat, noLock);
    py::object vendor = _readCmdStr(self, address, tk::integer<zf::kVendorName>(), stat, noLock);
    py::object stack = _readCmdStr(self, address, tk::integer<zf::kStackVersion>(), stat, noLock);
    py::object firmware =
        _readCmdStr(self, address, tk::integer<zf::kFirmwareVersion>(), stat, noLock);
    py::dict info = zv::master_info(address, serial, product, vendor, firmware, stack, Py_None);
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    const auto& datagram = zf::discovery_datagram();
    py::bytes udp = zv::to_bytes(zf::View(datagram.data(), datagram.size()));
    return tk::call_method(self, tk::name<"_udpDiscover">(), udp, address, options, match);
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict())
                                        : py::reinterpret_borrow<py::object>(options);
    // The Ethernet options; that class hands on to IoddBaseDriver's own first.
    tk::call_method(attr<"EthBaseDriver">(), tk::name<"refreshOptions">(), self, opts);
    if (py::object timeout = tk::optional_item(opts, tk::name<"timeout">())) {
        tk::set(self, tk::name<"_udpTimeout">(), timeout);
        tk::Hold hold(tk::get(self, tk::name<"_threadLock">()));
        py::object udp = tk::get(self, tk::name<"_udp">());
        if (!udp.is_none())
            tk::call_method(udp, tk::name<"settimeout">(), timeout);
    }
    set_retries(self, opts, tk::name<"discoverRetries">(), tk::name<"_discoverRetries">());
    set_retries(self, opts, tk::name<"sendRetries">(), tk::name<"_sendRetries">());
    set_retries(self, opts, tk::name<"receiveRetries">(), tk::name<"_recvRetries">());
    return py::none();
}

py::object _processDiscoverRet(py::handle, py::handle data, py::handle) {
    zv::Bytes datagram(data);
    return py::make_tuple(data, py::bool_(zf::is_discovery_answer(datagram.view())));
}

py::object _readCmdStr(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle noLock) {
    py::object data = command_data(self, address, cmd, stat, noLock);
    return tk::steal(PyUnicode_FromEncodedObject(data.ptr(), "utf-8", "strict"));
}

py::object _writeCmd(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                     py::handle value, py::handle noLock) {
    py::object reply = _writeCmdEx(self, address, cmd, stat, value, noLock, Py_None, Py_None);
    return ZelvoMasterDriver::_processCmdRet(reply, cmd);
}

py::object _writeCmdEx(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle value, py::handle noLock, py::handle rwIsdu,
                       py::handle retries) {
    py::object udp = ZelvoMasterDriver::_genCmd(cmd, value);
    if (tk::truthy(noLock))
        return _sendRcvNoLock(self, address, udp, stat, cmd, rwIsdu, retries);
    return _sendRcv(self, address, udp, stat, cmd, rwIsdu, retries);
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    auto per_address = [&](py::handle table) {
        py::object flags = tk::optional_item(table, address);
        if (!flags) {
            flags = py::dict();
            tk::set_item(table, address, flags);
        }
        return flags;
    };
    py::object wrong = per_address(tk::get(self, tk::name<"_wrongDevice">()));
    py::object lost = per_address(tk::get(self, tk::name<"_lostDevice">()));
    return ZelvoMasterDriver::_processMasterZelvoEventsState(mode, code, instance, address, port,
                                                             wrong, lost);
}

py::object _processDiscoverData(py::handle self, py::handle, py::handle addr, py::handle) {
    tk::call_method(self, tk::name<"_clearBuffer">(), Py_False);
    py::object info;
    try {
        info = tk::call_method(self, tk::name<"getMasterInfo">(), addr, Py_None, Py_True);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TimeoutError))
            throw;
        zv::log(tk::name<"warning">(),
                tk::name<"Failed connection to %s %s: %s (try reconnect WiFi)">(),
                tk::call_method(self, tk::name<"driverName">()), addr, e.value());
        return py::none();
    }
    return py::make_tuple(entry(info, tk::name<"MAC Address">()),
                          entry(info, tk::name<"Firmware Version">()),
                          entry(info, tk::name<"Vendor ID">()),
                          entry(info, tk::name<"Device ID">()),
                          entry(info, tk::name<"Application Tag">()),
                          entry(info, tk::name<"Vendor Name">()),
                          entry(info, tk::name<"Product Name">()),
                          entry(info, tk::name<"Product Code">()),
                          entry(info, tk::name<"Serial Number">()));
}

py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"zelvo-IP">(); }
py::object getMasterDriverType() { return attr<"ZelvoIpMasterDriver">(); }

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
