// TmgUsbCommDriver, TmgUsbSerialMasterDriver, TmgUsbMasterCommands, SensorStatus: member
// bodies but the frame transport (tmg_usb_transport.cpp): construction, the
// firmware rules of the port configuration, master info, events, data storage,
// the stream stop and the text form.
#include "vendor_drivers/tmg/codec/tmg_frame.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

// Configures ports, reads master info and events, and moves data storage for a TMG master on a USB
// serial port. Requests are built as TMG frames and leave through process() or the _sendTMG hooks,
// which share the port handle, the carried-over bytes in nextdata and a reply book. The firmware
// version steers two choices: setPortConfig reads it from the cached _masterInfo, while data
// storage asks getMasterInfo for it.
constexpr long kDsDisabled = 0, kDsEnabled = 128, kDsDownload = 130, kDsUploadDownload = 131;

// One request object, built on first use, serves both getMasterInfo and _checkUpdateEvents.
py::object info_request() {
    static const py::object* request = new py::object(bytes(tmg::frame(tmg::code::kMasterInfo, 0)));
    return *request;
}

// Whether the cached firmware is 3.2.0 or later: its parts read as
// hexadecimal numbers, compared as a release version; false when unknown.
bool firmware_3_2(py::handle self) {
    try {
        py::object info = tk::get(self, "_masterInfo"_n);
        if (info.is_none() || !tk::truthy(info))
            return false;
        py::object text = tk::item(info, "Firmware Version"_n);
        if (text.is_none() || !tk::truthy(text))
            return false;
        py::list parts;
        // Each part is read in base 16 and written back in decimal, so "3.1F" becomes "3.31" and
        // ranks above 3.2.0; without this step the Version parser would reject the letter.
        for (py::handle part : tk::call_method(text, "split"_n, "."_n))
            parts.append(tk::str_of(tk::steal(PyLong_FromUnicodeObject(part.ptr(), 16))));
        py::object decimal = tk::call_method("."_n, "join"_n, parts);
        py::object version = attr<"packaging">().attr("version"_n).attr("Version"_n);
        return tk::compare(version(decimal), version("3.2.0"_n), Py_GE);
    } catch (py::error_already_set& e) {
        // A missing key or an unreadable part counts as unknown firmware; KeyboardInterrupt and
        // SystemExit do not derive from Exception and pass through.
        if (!e.matches(PyExc_Exception))
            throw;
        return false;
    }
}

// The text in `what` ends with an opening quote that is closed here after the member's name, as
// in: Setting mode "FALLBACK" not supported by this master.
[[noreturn]] void not_supported_setting(py::handle self, py::handle what, py::handle member) {
    tk::raise_pellisk<"NotSupportedError">(
        tk::concat({what, tk::str_of(tk::get(member, "name"_n)),
                    "\" not supported by this master: "_n, tk::str_of(address(self))}));
}

// The container layout of the master's firmware: V3 from firmware 3.x on.
bool is_v3(py::handle self) {
    // getMasterInfo gives None while no port is open, so callers run handle_of first.
    py::object info = tk::call_method(self, "getMasterInfo"_n);
    py::object firmware = tk::item(info, "Firmware Version"_n);
    return tk::truthy(tk::call_method(tk::str_of(firmware), "startswith"_n, "3."_n));
}

py::object handle_of(py::handle self) {
    py::object handle = tk::get(self, "handle"_n);
    if (handle.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return handle;
}

}  // namespace

namespace TmgUsbCommDriver {

py::object init(py::handle self) {
    init_base<"UsbCommDriver">(self);
    init_base<"TmgCommDriver">(self);
    return py::none();
}

}  // namespace TmgUsbCommDriver

namespace TmgUsbSerialMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    // The transport reads nextdata on every send and receive, so it has to exist before the first
    // exchange.
    tk::set(self, "nextdata"_n, py::bytes());
    init_base<"TmgUsbCommDriver">(self);
    tk::call_method(attr<"TmgMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"UsbSerialMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    py::object commands = attr<"TmgUsbSerialMasterDriver">().attr("TmgUsbMasterCommands"_n);
    tk::set(self, "commands"_n, commands(self));
    // Comes last so that the base initialisers have run and commands is set before a connection
    // can be made.
    connect_or_probe(self, options, connect);
    return py::none();
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check) {
    own_port(self, port);
    py::object modes = mode_enum();
    // With pinCQ None the mode is neither checked here nor read back at the end. The fallback
    // modes are refused before the base class setPortConfig is reached.
    if (!pinCQ.is_none())
        for (py::handle fallback : {"OPERATE_FALLBACK"_n, "PREOPERATE_FALLBACK"_n, "FALLBACK"_n})
            if (tk::compare(pinCQ, modes.attr(fallback), Py_EQ))
                not_supported_setting(self, "Setting mode \""_n, pinCQ);
    // Unknown firmware counts as older here, which selects the older set of data storage values
    // below.
    const bool newer = firmware_3_2(self);
    if (!dsCfg.is_none()) {
        const long long ds = tk::as_int64(tk::steal(PyNumber_Long(dsCfg.ptr())));
        // With firmware 3.2.0 the values 0, 130 and 131 pass and 128 is refused; with older or
        // unknown firmware 0 and 128 pass and 130 is refused.
        const bool accepted =
            ds == kDsDisabled ||
            (newer ? ds == kDsDownload || ds == kDsUploadDownload : ds == kDsEnabled);
        if (!accepted)
            not_supported_setting(self, "Setting data storage config \""_n, dsCfg);
    }
    tk::call_method(attr<"TmgMasterDriver">(), "setPortConfig"_n, self, port, pinCQ, pinDIO,
                    inBytes, outBytes, dsCfg, iolVer, inspLevel, vid, did, lastPort, noLock, check);
    sleep(py::float_(0.25));
    if (pinCQ.is_none())
        return py::none();
    // The mode is read back after the pause, and a mismatch raises DriverException naming first
    // the mode found, then the one requested.
    py::object mode = tk::call_method(self, "getPortMode"_n, port, noLock);
    if (!tk::compare(mode, pinCQ, Py_EQ))
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Could not set mode "_n, tk::str_of(tk::get(mode, "name"_n)), " to "_n,
                        tk::str_of(tk::get(pinCQ, "name"_n))}));
    return py::none();
}

py::object getMasterInfo(py::handle self, py::handle noLock) {
    // A closed port yields None here instead of the MasterNotConnectedException that handle_of
    // raises, so callers must expect both outcomes.
    if (tk::get(self, "handle"_n).is_none())
        return py::none();
    Exchange x;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, info_request(), stat_of(self, py::int_(-1)), x);
    return tk::call_method(attr<"TmgIpBaseDriver">(), "_getMasterInfo"_n, r.data, address(self));
}

// ------------------------------------------------------------ events

py::object readEvent(py::handle self, py::handle port, py::handle) {
    // A port of None skips the ownership check and is passed on as None to _readEventBuffer.
    if (!port.is_none())
        own_port(self, port);
    py::object pair = tk::call_method(self, "_readEventBuffer"_n, port);
    return tk::call_method(self, "_processDioEvent"_n, tk::item(pair, 0), tk::item(pair, 1));
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (!port.is_none())
        own_port(self, port);
    return tk::call_method(self, "_getStatusEventAvailableFromBuffer"_n, port);
}

py::object _checkUpdateEvents(py::handle self, py::handle) {
    if (!tk::compare(tk::get(self, "_eventCheckDisabled"_n), tk::integer<0>(), Py_EQ))
        return py::none();
    // receive() sets _lastEventCheckTime whenever it starts, so ordinary traffic also postpones
    // this check; a request goes out only after minEventcheckTime without a receive.
    py::object quiet = since(tk::get(self, "_lastEventCheckTime"_n));
    if (tk::compare(quiet, tk::get(self, "minEventcheckTime"_n), Py_LT))
        return py::none();
    // The reply is thrown away. The exchange is made because receive() files event frames that
    // arrive ahead of the reply into the event buffers.
    tk::call_method(self, "_sendTMG"_n, info_request(), stat_of(self, py::int_(-1)));
    return py::none();
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    // A port without an entry gives False, not None.
    return tk::call_method(tk::get(self, "_lostDevice"_n), "get"_n, port, py::handle(Py_False));
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, "auto"_n, noLock);
}

// ------------------------------------------------------- data storage

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    own_port(self, port);
    // Called only for its check: it raises on a closed port before is_v3 would try to read a
    // firmware version from None.
    handle_of(self);
    return get_data_storage(self, port, iodd, tk::get(self, "_threadLock"_n), is_v3(self));
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    own_port(self, port);
    handle_of(self);
    // The is_v3 argument is evaluated first, so its master info exchange is finished before the
    // storage transfer, which is given _threadLock, begins.
    set_data_storage(self, port, iodd, tk::get(self, "_threadLock"_n), is_v3(self),
                     {vid, did, chksum, indexList, dsdata, ds0});
    return py::none();
}

py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd) {
    py::object chunk =
        tk::call_method(attr<"TmgMasterDriver">(), "_genDataStorageChunk"_n, port, cnt, data);
    // Bit 0x80 of cnt marks the last chunk: 0x02 is sent and the call returns at once, while 0x82
    // goes on to wait for the confirmation.
    if (!(tk::as_int64(cnt) & 0x80)) {
        // Only the last chunk is confirmed.
        tk::call_method(self, "_sendTMGdata"_n, chunk);
        py::object keep;
        // Sending entered this chunk in the reply book as the request in flight. No reply will
        // come, so it is taken out again and later replies are not judged against it.
        replies_of(self, keep).book.forget_request();
        return py::none();
    }
    Exchange x;
    x.iodd = iodd;
    x.retPort = true;
    // Neither path takes _threadLock, so the caller must hold it across the whole run of chunks.
    x.noLock = Py_True;
    return process(self, chunk, stat, x).data;
}

py::object streamProcessDataStopCmd(py::handle self) {
    Bytes request =
        tmg::frame(tmg::code::kStreamStop, request_byte(tk::get(self, "_pdPort"_n), "port"));
    // Only the write is done here; no receive follows, so a return does not show that the master
    // confirmed the stop.
    tk::call_method(self, "_sendTMGdata"_n, bytes(request));
    return py::none();
}

// ------------------------------------------------------------ text form

// The master info read unless the master is busy; a failed read shows its error.
py::object repr(py::handle self) {
    return master_text(self, true, [](py::handle me, bool busy) {
        py::object info = py::none();
        if (!busy) {
            try {
                info = tk::call_method(me, "getMasterInfo"_n);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                info = tk::str_of(e.value());
            }
        }
        return info;
    });
}

py::object driverName() {
    return tk::call_method(attr<"TmgUsbSerialBaseDriver">(), "driverName"_n);
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"TmgUsbSerial">(); }

}  // namespace TmgUsbSerialMasterDriver

namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands {

py::object init(tk::Ctx ctx, py::handle self, py::handle master) {
    ctx.super(self).attr("__init__"_n)(master);
    return py::none();
}
// Ignores its arguments and raises DriverException on every call.
py::object setTransparentMode(py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle) {
    tk::raise_pellisk<"DriverException">(text<"Transparent-Mode yet not supported">());
}

}  // namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands

namespace TmgUsbSerialMasterDriver::SensorStatus {

py::object repr(py::handle self) { return sensor_status_text(self); }

}  // namespace TmgUsbSerialMasterDriver::SensorStatus

}  // namespace velmora::vendor
