// ZelvoBaseDriver, ZelvoIpCommDriver and ZelvoIpBaseDriver: the family's one
// UDP socket, its options, discovery, the master-info reader and the command
// helpers. The exchange itself (send, the receive demultiplexer) is in
// zelvo_ip_exchange.cpp.
#include "driver_base/master/idle_master.h"
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

namespace velmora::vendor {

namespace {

namespace zelvo = zelvoutil::zelvo;

// Runs the one socket that the UDP masters of the family share. Construction prepares the state
// tables, sets up the socket, applies the options and then registers the driver; getMaster opens
// masters on it. Commands pass from _writeCmd to _writeCmdEx, which builds the datagram with
// _genCmd and picks the locked or the lock-free exchange, and _processCmdRet then handles the
// reply. Discovery sends a fixed datagram and reads the identity of an answering address with the
// same commands.
constexpr long kPort = 5010;
constexpr double kTimeout = 2.1;
constexpr long kRetries = 3;

// A retry count of the options: an integer, at least 1; absent: unchanged.
void set_retries(py::handle self, py::handle options, py::handle key, py::handle name) {
    py::object value = tk::optional_item(options, key);
    if (!value)
        return;
    // PyNumber_Long also takes a string such as "4" and cuts 2.9 down to 2; a 0 or -5 is then
    // raised to 1. A value that cannot be converted raises before the attribute is set, so the old
    // count stays.
    py::object count = tk::steal(PyNumber_Long(value.ptr()));
    if (tk::compare(count, tk::integer<1>(), Py_LT))
        count = py::reinterpret_borrow<py::object>(tk::integer<1>());
    tk::set(self, name, count);
}

// The identity commands: the data of the reply.
py::object command_data(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                        py::handle noLock) {
    return ZelvoIpBaseDriver::_writeCmd(self, address, cmd, stat, zelvoutil::empty_bytes(), noLock);
}

// Turns the null object of a missing key into None, because a null handle cannot be put into a
// Python tuple.
py::object entry(py::handle record, py::handle key) {
    py::object value = tk::optional_item(record, key);
    return value ? value : py::none();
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
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    // False before the base constructor and the check below run, so a driver refused there is not
    // left marked as active.
    tk::set(self, "_active"_n, Py_False);
    tk::call_method(attr<"IoddBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering);
    // Asked with the type of self, so a subclass is looked up as its own class. It comes before
    // initUdp, so a refused driver does not get as far as setting up port 5010.
    if (tk::truthy(tk::call_method(registry(), "checkBaseDriverActive"_n,
                                   py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))))) {
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    }
    // The loop makes a new dict for each name, so no two tables share one. Tables such as _pdIn
    // and _streamDiscard are keyed by master address, which keeps the masters on the one socket
    // apart.
    for (py::handle name : {"_readBuffer"_n, "_hasConnErr"_n, "lastConnTime"_n, "_pdIn"_n,
                            "_streamDiscard"_n, "_pdSampleTimeMs"_n, "_masterThreadLocks"_n,
                            "_lastEventCheckTime"_n, "_eventCheckDisabled"_n})
        tk::set(self, name, py::dict());
    init_base<"ZelvoIpCommDriver">(self);
    tk::call_method(attr<"UdpBaseDriver">(), "__init__"_n, self, py::int_(kPort), driverPaths, opts,
                    portNumbering, py::float_(kTimeout));
    tk::set(self, "_version"_n, "1.9.2"_n);
    tk::set(self, "_build"_n, "0001"_n);
    tk::set(self, "_datum"_n, "2026/02/02"_n);
    tk::call_method(self, "initUdp"_n, py::int_(kPort));
    try {
        tk::set(self, "_active"_n, Py_True);
        // The defaults must come before refreshOptions, which changes only the counts that the
        // options name: with receiveRetries 5 alone, the other two stay at 3.
        for (py::handle name : {"_discoverRetries"_n, "_sendRetries"_n, "_recvRetries"_n})
            tk::set(self, name, py::int_(kRetries));
        tk::call_method(self, "refreshOptions"_n, opts);
        // Registered last, so the registry does not hand out a driver whose options are not
        // applied yet.
        tk::call_method(registry(), "addBaseDriver"_n, self);
    } catch (py::error_already_set&) {
        // A driver that is not registered gives its socket back.
        tk::set(self, "_active"_n, Py_False);
        py::object udp = tk::get(self, "_udp"_n);
        if (!udp.is_none()) {
            tk::close_quietly(udp);
            // refreshOptions compares _udp with None before using it, so a closed socket must not
            // stay in the attribute.
            tk::set(self, "_udp"_n, Py_None);
        }
        throw;
    }
    return py::none();
}

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = tk::call_method(self, "getOptions"_n, options);
    return korrin::master::open_in_place(self, address, [&]() -> py::object {
        try {
            return tk::call(attr<"ZelvoIpMasterDriver">(), self, target, opts, connect);
        } catch (py::error_already_set& e) {
            // Only a timeout, meaning a master that did not answer, becomes
            // CouldNotOpenMasterException, with the timeout's text as its message. Other errors
            // leave unchanged.
            if (!e.matches(PyExc_TimeoutError))
                throw;
            // raise inside the handler, without from: the cause stays the context
            tk::raise_from(
                tk::call(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value())),
                e.value(), false);
        }
    });
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle noLock) {
    py::object info = tk::call_method(self, "_getMasterInfo"_n, address, stat, Py_None, noLock);
    // An address is registered only after it has delivered its info. An exception from the read
    // skips this step as well.
    if (tk::truthy(info))
        tk::call_method(self, "_registerMasterIp"_n, address);
    return info;
}

py::object _getMasterInfo(py::handle self, py::handle address, py::handle stat, py::handle,
                          py::handle noLock) {
    // The first of five exchanges, one for each value. If one raises, the rest are not sent and
    // _masterInfo keeps its earlier content. The serial number is passed on as the reply's data,
    // the other four as decoded text.
    py::object serial =
        command_data(self, address, tk::integer<zelvo::kSerialNumber>(), stat, noLock);
    py::object product =
        _readCmdStr(self, address, tk::integer<zelvo::kProductName>(), stat, noLock);
    py::object vendor = _readCmdStr(self, address, tk::integer<zelvo::kVendorName>(), stat, noLock);
    py::object stack =
        _readCmdStr(self, address, tk::integer<zelvo::kStackVersion>(), stat, noLock);
    py::object firmware =
        _readCmdStr(self, address, tk::integer<zelvo::kFirmwareVersion>(), stat, noLock);
    py::dict info =
        zelvoutil::master_info(address, serial, product, vendor, firmware, stack, Py_None);
    // One slot for the whole driver: it holds the info of the master read last, so code that deals
    // with several masters has to use the returned value.
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    const auto& datagram = zelvo::discovery_datagram();
    py::bytes udp = zelvoutil::to_bytes(zelvo::View(datagram.data(), datagram.size()));
    return tk::call_method(self, "_udpDiscover"_n, udp, address, options, match);
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    // The Ethernet options; that class hands on to IoddBaseDriver's own first.
    tk::call_method(attr<"EthBaseDriver">(), "refreshOptions"_n, self, opts);
    // Without a timeout in the options, both the stored value and the socket stay as they are.
    if (py::object timeout = tk::optional_item(opts, "timeout"_n)) {
        tk::set(self, "_udpTimeout"_n, timeout);
        // Fetching the socket and setting its timeout happen under one lock, so other holders of
        // that lock cannot replace the socket in between. The lock is released at the end of this
        // block, before the retry counts are set.
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        py::object udp = tk::get(self, "_udp"_n);
        if (!udp.is_none())
            tk::call_method(udp, "settimeout"_n, timeout);
    }
    set_retries(self, opts, "discoverRetries"_n, "_discoverRetries"_n);
    set_retries(self, opts, "sendRetries"_n, "_sendRetries"_n);
    set_retries(self, opts, "receiveRetries"_n, "_recvRetries"_n);
    return py::none();
}

// Passes the datagram through unchanged, with a flag that tells a discovery answer from other
// traffic on the socket.
py::object _processDiscoverRet(py::handle, py::handle data, py::handle) {
    zelvoutil::Bytes datagram(data);
    return py::make_tuple(data, py::bool_(zelvo::is_discovery_answer(datagram.view())));
}

py::object _readCmdStr(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle noLock) {
    py::object data = command_data(self, address, cmd, stat, noLock);
    // Decoding is strict: the bytes 5A 31 give "Z1", while a reply that is not valid UTF-8 raises
    // UnicodeDecodeError instead of yielding a damaged name.
    return tk::steal(PyUnicode_FromEncodedObject(data.ptr(), "utf-8", "strict"));
}

py::object _writeCmd(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                     py::handle value, py::handle noLock) {
    // The two None values stand for no ISDU request and no retry count of the caller's own.
    py::object reply = _writeCmdEx(self, address, cmd, stat, value, noLock, Py_None, Py_None);
    return ZelvoMasterDriver::_processCmdRet(reply, cmd);
}

py::object _writeCmdEx(py::handle self, py::handle address, py::handle cmd, py::handle stat,
                       py::handle value, py::handle noLock, py::handle rwIsdu, py::handle retries) {
    py::object udp = ZelvoMasterDriver::_genCmd(cmd, value);
    // noLock is for callers that already hold the lock, as the stream poll does. Both paths take
    // the same datagram and arguments and differ only in the locking.
    if (tk::truthy(noLock))
        return _sendRcvNoLock(self, address, udp, stat, cmd, rwIsdu, retries);
    return _sendRcv(self, address, udp, stat, cmd, rwIsdu, retries);
}

py::object _processMasterEventsState(py::handle self, py::handle mode, py::handle code,
                                     py::handle instance, py::handle address, py::handle port) {
    auto per_address = [&](py::handle table) {
        py::object flags = tk::optional_item(table, address);
        if (!flags) {
            // The new dict is stored as well as returned, so flags set in it during this event are
            // found again at the next event from the same address.
            flags = py::dict();
            tk::set_item(table, address, flags);
        }
        return flags;
    };
    py::object wrong = per_address(tk::get(self, "_wrongDevice"_n));
    py::object lost = per_address(tk::get(self, "_lostDevice"_n));
    return ZelvoMasterDriver::_processMasterZelvoEventsState(mode, code, instance, address, port,
                                                             wrong, lost);
}

py::object _processDiscoverData(py::handle self, py::handle, py::handle addr, py::handle) {
    tk::call_method(self, "_clearBuffer"_n, Py_False);
    py::object info;
    try {
        // The last argument is noLock: the commands go out without taking the lock, which is left
        // to the caller. Going through getMasterInfo also registers the address when the info
        // arrives.
        info = tk::call_method(self, "getMasterInfo"_n, addr, Py_None, Py_True);
    } catch (py::error_already_set& e) {
        // A master that answered the discovery but not the info commands is logged and yields
        // None, so one silent address does not raise. Other errors do.
        if (!e.matches(PyExc_TimeoutError))
            throw;
        zelvoutil::log("warning"_n, "Failed connection to %s %s: %s (try reconnect WiFi)"_n,
                       tk::call_method(self, "driverName"_n), addr, e.value());
        return py::none();
    }
    // The nine fields are told apart by position alone, so their order must stay. A key that the
    // info lacks gives None in its place.
    return py::make_tuple(entry(info, "MAC Address"_n), entry(info, "Firmware Version"_n),
                          entry(info, "Vendor ID"_n), entry(info, "Device ID"_n),
                          entry(info, "Application Tag"_n), entry(info, "Vendor Name"_n),
                          entry(info, "Product Name"_n), entry(info, "Product Code"_n),
                          entry(info, "Serial Number"_n));
}

// Does nothing for this family and ignores both arguments; a hardware stream ends through the
// master's streamProcessDataStopCmd.
py::object _checkAndStopStreaming(py::handle, py::handle) { return py::none(); }
py::object driverName() { return text<"zelvo-IP">(); }
py::object getMasterDriverType() { return attr<"ZelvoIpMasterDriver">(); }

}  // namespace ZelvoIpBaseDriver

}  // namespace velmora::vendor
