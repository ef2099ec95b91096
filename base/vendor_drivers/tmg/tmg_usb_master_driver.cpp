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

constexpr long kDsDisabled = 0, kDsEnabled = 128, kDsDownload = 130, kDsUploadDownload = 131;

py::object info_request() {
    static const py::object* request = new py::object(bytes(tmg::frame(tmg::code::kMasterInfo, 0)));
    return *request;
}

// Whether the cached firmware is 3.2.0 or later: its parts read as
// hexadecimal numbers, compared as a release version; false when unknown.
bool firmware_3_2(py::handle self) {
    try {
        py::object info = tk::get(self, tk::name<"_masterInfo">());
        if (info.is_none() || !tk::truthy(info))
            return false;
        py::object text = tk::item(info, tk::name<"Firmware Version">());
        if (text.is_none() || !tk::truthy(text))
            return false;
        py::list parts;
        for (py::handle part : tk::call_method(text, tk::name<"split">(), tk::name<".">()))
            parts.append(tk::str_of(tk::steal(PyLong_FromUnicodeObject(part.ptr(), 16))));
        py::object decimal = tk::call_method(tk::name<".">(), tk::name<"join">(), parts);
        py::object version =
            attr<"packaging">().attr(tk::name<"version">()).attr(tk::name<"Version">());
        return tk::compare(version(decimal), version(tk::name<"3.2.0">()), Py_GE);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return false;
    }
}

[[noreturn]] void not_supported_setting(py::handle self, py::handle what, py::handle member) {
    tk::raise_pellisk<"NotSupportedError">(
        tk::concat({what, tk::str_of(tk::get(member, tk::name<"name">())),
                    tk::name<"\" not supported by this master: ">(), tk::str_of(address(self))}));
}

// The container layout of the master's firmware: V3 from firmware 3.x on.
bool is_v3(py::handle self) {
    py::object info = tk::call_method(self, tk::name<"getMasterInfo">());
    py::object firmware = tk::item(info, tk::name<"Firmware Version">());
    return tk::truthy(
        tk::call_method(tk::str_of(firmware), tk::name<"startswith">(), tk::name<"3.">()));
}

py::object handle_of(py::handle self) {
    py::object handle = tk::get(self, tk::name<"handle">());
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
    tk::set(self, tk::name<"nextdata">(), py::bytes());
    tk::set(self, tk::name<"_recvBroken">(), Py_False);
    init_base<"TmgUsbCommDriver">(self);
    tk::call_method(attr<"TmgMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"UsbSerialMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect);
    py::object commands =
        attr<"TmgUsbSerialMasterDriver">().attr(tk::name<"TmgUsbMasterCommands">());
    tk::set(self, tk::name<"commands">(), commands(self));
    connect_or_probe(self, options, connect);
    return py::none();
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check) {
    own_port(self, port);
    py::object modes = mode_enum();
    if (!pinCQ.is_none())
        for (py::handle fallback : {tk::name<"OPERATE_FALLBACK">(),
                                    tk::name<"PREOPERATE_FALLBACK">(), tk::name<"FALLBACK">()})
            if (tk::compare(pinCQ, modes.attr(fallback), Py_EQ))
                not_supported_setting(self, tk::name<"Setting mode \"">(), pinCQ);
    const bool newer = firmware_3_2(self);
    if (!dsCfg.is_none()) {
        const long long ds = tk::as_int64(tk::steal(PyNumber_Long(dsCfg.ptr())));
        const bool accepted =
            ds == kDsDisabled ||
            (newer ? ds == kDsDownload || ds == kDsUploadDownload : ds == kDsEnabled);
        if (!accepted)
            not_supported_setting(self, tk::name<"Setting data storage config \"">(), dsCfg);
    }
    tk::call_method(attr<"TmgMasterDriver">(), tk::name<"setPortConfig">(), self, port, pinCQ,
                    pinDIO, inBytes, outBytes, dsCfg, iolVer, inspLevel, vid, did, lastPort, noLock,
                    check);
    sleep(py::float_(0.25));
    if (pinCQ.is_none())
        return py::none();
    py::object mode = tk::call_method(self, tk::name<"getPortMode">(), port, noLock);
    if (!tk::compare(mode, pinCQ, Py_EQ))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::name<"Could not set mode ">(), tk::str_of(tk::get(mode, tk::name<"name">())),
             tk::name<" to ">(), tk::str_of(tk::get(pinCQ, tk::name<"name">()))}));
    return py::none();
}

py::object getMasterInfo(py::handle self, py::handle noLock) {
    if (tk::get(self, tk::name<"handle">()).is_none())
        return py::none();
    Exchange x;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, info_request(), stat_of(self, py::int_(-1)), x);
    return tk::call_method(attr<"TmgIpBaseDriver">(), tk::name<"_getMasterInfo">(), r.data,
                           address(self));
}

// ------------------------------------------------------------ events

py::object readEvent(py::handle self, py::handle port, py::handle) {
    if (!port.is_none())
        own_port(self, port);
    py::object pair = tk::call_method(self, tk::name<"_readEventBuffer">(), port);
    return tk::call_method(self, tk::name<"_processDioEvent">(), tk::item(pair, 0),
                           tk::item(pair, 1));
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    if (!port.is_none())
        own_port(self, port);
    return tk::call_method(self, tk::name<"_getStatusEventAvailableFromBuffer">(), port);
}

py::object _checkUpdateEvents(py::handle self, py::handle) {
    if (!tk::compare(tk::get(self, tk::name<"_eventCheckDisabled">()), tk::integer<0>(), Py_EQ))
        return py::none();
    py::object quiet = since(tk::get(self, tk::name<"_lastEventCheckTime">()));
    if (tk::compare(quiet, tk::get(self, tk::name<"minEventcheckTime">()), Py_LT))
        return py::none();
    tk::call_method(self, tk::name<"_sendTMG">(), info_request(), stat_of(self, py::int_(-1)));
    return py::none();
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(tk::get(self, tk::name<"_lostDevice">()), tk::name<"get">(), port,
                           py::handle(Py_False));
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, tk::name<"_activatePortsEx">(), ports, options, tk::name<"auto">(),
                           noLock);
}

// ------------------------------------------------------- data storage

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    own_port(self, port);
    handle_of(self);
    return get_data_storage(self, port, iodd, tk::get(self, tk::name<"_threadLock">()),
                            is_v3(self));
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    own_port(self, port);
    handle_of(self);
    set_data_storage(self, port, iodd, tk::get(self, tk::name<"_threadLock">()), is_v3(self),
                     {vid, did, chksum, indexList, dsdata, ds0});
    return py::none();
}

py::object _setDataStorageChunk(py::handle self, py::handle port, py::handle cnt, py::handle data,
                                py::handle stat, py::handle iodd) {
    py::object chunk = tk::call_method(attr<"TmgMasterDriver">(),
                                       tk::name<"_genDataStorageChunk">(), port, cnt, data);
    if (!(tk::as_int64(cnt) & 0x80)) {
        tk::call_method(self, tk::name<"_sendTMGdata">(), chunk);
        return py::none();
    }
    Exchange x;
    x.iodd = iodd;
    x.retPort = true;
    x.noLock = Py_True;
    return process(self, chunk, stat, x).data;
}

py::object streamProcessDataStopCmd(py::handle self) {
    Bytes request = tmg::frame(tmg::code::kStreamStop,
                               request_byte(tk::get(self, tk::name<"_pdPort">()), "port"));
    tk::call_method(self, tk::name<"_sendTMGdata">(), bytes(request));
    return py::none();
}

// ------------------------------------------------------------ text form

// The master info read unless the master is busy; a failed read shows its error.
py::object repr(py::handle self) {
    return master_text(self, true, [](py::handle me, bool busy) {
        py::object info = py::none();
        if (!busy) {
            try {
                info = tk::call_method(me, tk::name<"getMasterInfo">());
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
    return tk::call_method(attr<"TmgUsbSerialBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TmgUsbSerialBaseDriver">(); }
py::object getDriverType() { return attr<"TmgUsbSerial">(); }

}  // namespace TmgUsbSerialMasterDriver

namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands {

py::object init(tk::Ctx ctx, py::handle self, py::handle master) {
    ctx.super(self).attr(tk::name<"__init__">())(master);
    return py::none();
}
py::object setTransparentMode(py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle, py::handle, py::handle, py::handle,
                              py::handle, py::handle) {
    tk::raise(tk::pellisk<"DriverException">(), text<"Transparent-Mode yet not supported">());
}

}  // namespace TmgUsbSerialMasterDriver::TmgUsbMasterCommands

namespace TmgUsbSerialMasterDriver::SensorStatus {

py::object repr(py::handle self) { return sensor_status_text(self); }

}  // namespace TmgUsbSerialMasterDriver::SensorStatus

}  // namespace velmora::vendor
