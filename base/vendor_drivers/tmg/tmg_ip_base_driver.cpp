// TmgIpCommDriver, TmgIpBaseDriver: the family "VAV-OD": construction, options,
// discovery and its hooks, blink, master info and the creation of master
// drivers (the datagram exchange is in tmg_ip_exchange.cpp).
#include "driver_base/master/idle_master.h"
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

constexpr long kMasterPort = 1999;
constexpr long kBindPort = 2000;
constexpr long kBalluffVendor = 888;

py::object discovery_request(py::handle self) {
    Buffer payload(tk::get(self, "_discovery"_n));
    return bytes(tmg::discovery_request(payload.view()));
}

bool use_basic_driver(py::handle options) {
    py::object flag = tk::call_method(options, "get"_n, "useBasicDriver"_n, py::handle(Py_False));
    return tk::truthy(flag);
}

// "A.B.C" of the characters of a text.
py::object dotted(py::handle text) { return tk::call_method("."_n, "join"_n, text); }

py::object utf8(View data) {
    return tk::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(data.data()),
                                          static_cast<Py_ssize_t>(data.size()), "strict"));
}

// The time-out and other operating-system errors of a master that does not
// answer, as CouldNotOpenMasterException naming the address.
[[noreturn]] void could_not_open(py::error_already_set& e, py::handle address, bool named) {
    py::object text = tk::str_of(e.value());
    if (named)
        text = tk::concat({text, " ("_n, tk::str_of(address), ")"_n});
    tk::raise_from(tk::call(tk::pellisk<"CouldNotOpenMasterException">(), text), e.value());
}

}  // namespace

namespace TmgIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"TmgCommDriver">(self);
    return py::none();
}

}  // namespace TmgIpCommDriver

namespace TmgIpBaseDriver {

py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::set(self, "_active"_n, Py_False);
    py::object cls = tk::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
    if (tk::truthy(tk::call_method(registry(), "checkBaseDriverActive"_n, cls)))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::str_of(tk::call_method(self, "driverName"_n)), " already active."_n}));
    tk::set(self, "_readBuffer"_n, py::dict());
    tk::set(self, "_tmgAborted"_n, py::set());   // masters being disconnected
    tk::set(self, "minEventcheckTime"_n, py::float_(1.0));
    tk::set(self, "_lastEventCheckTime"_n, now());
    tk::set(self, "_eventCheckDisabled"_n, tk::integer<0>());
    tk::set(self, "lastConnTime"_n, py::dict());
    tk::set(self, "_discoverRetries"_n, tk::integer<3>());
    tk::set(self, "_sendRetries"_n, tk::integer<4>());
    tk::set(self, "_recvRetries"_n, tk::integer<2>());
    tk::call_method(attr<"UdpBaseDriver">(), "__init__"_n, self, tk::integer<kMasterPort>(),
                    driverPaths, opts, portNumbering);
    tk::call_method(attr<"HttpBaseDriver">(), "__init__"_n, self, driverPaths, opts, portNumbering);
    tk::set(self, "_version"_n, text<"1.6.11">());
    tk::set(self, "_build"_n, text<"0008">());
    tk::set(self, "_datum"_n, text<"2024/03/14">());
    init_base<"TmgIpCommDriver">(self);
    try {
        tk::call_method(self, "initUdp"_n, tk::integer<kBindPort>());
        tk::set(self, "_active"_n, Py_True);
        tk::call_method(self, "refreshOptions"_n, opts);
        tk::call_method(registry(), "addBaseDriver"_n, self);
    } catch (py::error_already_set&) {
        // A driver that never came up gives port 2000 back at once.
        tk::quietly([&] { close(self); });
        throw;
    }
    return py::none();
}

py::object close(py::handle self) {
    // The HTTP close comes first: it cuts off the exchanges waiting for an
    // answer, then removes the family (masters, devices, streams) while the
    // socket and the pools are still open; both close whatever it raised.
    tk::Steps steps;
    steps.run([&] { tk::call_method(attr<"HttpBaseDriver">(), "close"_n, self); });
    steps.run([&] { tk::call_method(attr<"UdpBaseDriver">(), "close"_n, self); });
    steps.rethrow();
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    tk::call_method(attr<"IoddBaseDriver">(), "refreshOptions"_n, self, opts);
    tk::call_method(attr<"EthBaseDriver">(), "refreshOptions"_n, self, opts);
    if (py::object timeout = tk::optional_item(opts, "timeout"_n)) {
        tk::set(self, "_udpTimeout"_n, timeout);
        tk::Hold hold(tk::get(self, "_threadLock"_n));
        py::object udp = tk::get(self, "_udp"_n);
        if (!udp.is_none())
            tk::call_method(udp, "settimeout"_n, timeout);
    }
    if (py::object timeout = tk::optional_item(opts, "httpTimeout"_n))
        tk::set(self, "_httpTimeout"_n, timeout);
    if (py::object retries = tk::optional_item(opts, "discoverRetries"_n)) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (tk::compare(n, tk::integer<1>(), Py_LT))
            n = tk::borrow(tk::integer<1>());
        tk::set(self, "_discoverRetries"_n, n);
    }
    return py::none();
}

namespace {

// The master driver of a target: a Balluff master (vendor ID 888, from the
// record or asked of the master) unless the options ask for the basic driver.
py::object open_vavod_master(py::handle self, py::handle target, py::handle address,
                             py::handle opts, py::handle connect) {
    py::object family = tk::call_method(self, "getOptions"_n, opts);
    if (!use_basic_driver(family)) {
        try {
            py::object vid;
            if (tk::is_instance(target, attr<"IoddMasterBridge">()))
                vid = tk::get(target, "vendorId"_n);
            else
                vid = tk::item(tk::call_method(self, "getMasterInfo"_n, address, py::none()),
                               "Vendor ID"_n);
            if (tk::compare(vid, tk::integer<kBalluffVendor>(), Py_EQ)) {
                py::list names;
                names.append(text<"VAV-OD">());
                names.append(text<"Balluff">());
                py::object balluff =
                    tk::call_method(attr<"IoddBaseDriver">(), "getDriverOptions"_n, opts, names);
                if (!use_basic_driver(balluff))
                    return attr<"BalluffMasterDriver">()(self, target, balluff, connect);
            }
        } catch (py::error_already_set& e) {
            if (e.matches(PyExc_OSError))
                could_not_open(e, address, true);
            throw;
        }
    }
    try {
        return attr<"TmgIpMasterDriver">()(self, target, family, connect);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TimeoutError))
            could_not_open(e, address, false);
        throw;
    }
}

}  // namespace

py::object getMaster(py::handle self, py::handle target, py::handle options, py::handle connect) {
    py::object address = korrin::master::target_address(target);
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    return korrin::master::open_in_place(
        self, address, [&] { return open_vavod_master(self, target, address, opts, connect); });
}

py::object driverName() { return text<"VAV-OD">(); }
py::object getMasterDriverType() { return attr<"TmgIpMasterDriver">(); }

py::object isMasterEventCode(py::handle code) {
    return tk::call_method(attr<"TmgMasterDriver">(), "isMasterEventCode"_n, code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return tk::call_method(attr<"TmgMasterDriver">(), "getMasterEventName"_n, code, mode);
}

// ------------------------------------------------------------ discovery

py::object discover(py::handle self, py::handle address, py::handle options, py::handle match) {
    return tk::call_method(self, "_udpDiscover"_n, discovery_request(self), address, options,
                           match);
}

py::object _processDiscoverRet(py::handle self, py::handle data, py::handle addr) {
    Buffer buf(data);
    const tmg::Datagram kind = tmg::classify(buf.view());
    if (kind == tmg::Datagram::Event)
        tk::call_method(self, "_processEventTmg"_n, data, addr);
    if (kind == tmg::Datagram::Stream)
        return py::make_tuple(tk::item(tk::call_method(self, "_processStream"_n, addr, data), 0),
                              py::bool_(true));
    // Events are filed; what is no frame at all is skipped.
    const bool reply = kind == tmg::Datagram::Reply;
    return py::make_tuple(data, py::bool_(reply));
}

py::object _processDiscoverData(py::handle, py::handle data, py::handle, py::handle) {
    Buffer buf(data);
    std::optional<tmg::DiscoveryReply> reply = tmg::discovery_reply(buf.view());
    if (!reply)
        return py::none();
    py::object firmware, name;
    try {
        firmware = dotted(utf8(reply->firmware));
        name = utf8(reply->name);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_UnicodeDecodeError))
            throw;
        return py::none();
    }
    py::int_ vid(reply->vid), did(reply->did);
    py::object vendor = tk::call_method(attr<"IoddBaseDriver">(), "_vidToStr"_n, vid, "unknown"_n);
    py::object names = tk::call_method(attr<"CommonMasterDriver">(), "_didToNameCode"_n, vid, did);
    return py::make_tuple(to_str(reply->mac), firmware, vid, did, name, vendor, tk::item(names, 0),
                          tk::item(names, 1), py::none());
}

py::object discoveryBlink(py::handle self, py::handle target) {
    py::object address = tk::call_method(attr<"IoddBaseDriver">(), "_targetToAddress"_n, target);
    py::object stat = tk::call_method(self, "_getStat"_n, address, py::int_(-1));
    tk::call_method_kw<"raiseErr">(self, "_processTMG"_n,
                                   {address, bytes(tmg::frame(tmg::code::kBlink, 0)), stat},
                                   {py::handle(Py_False)});
    return py::none();
}

py::object getMasterInfo(py::handle self, py::handle address, py::handle stat) {
    py::object reply = tk::call_method_kw<"raiseErr">(
        self, "_processTMG"_n, {address, bytes(tmg::frame(tmg::code::kMasterInfo, 0)), stat},
        {py::handle(Py_False)});
    py::object payload = tk::item(reply, 0);
    if (payload.is_none())
        tk::raise_pellisk<"MasterException">(address, tk::item(reply, 1));
    py::object info =
        tk::call_method(attr<"TmgIpBaseDriver">(), "_getMasterInfo"_n, payload, address);
    tk::call_method(self, "_registerMasterIp"_n, address);
    return info;
}

}  // namespace TmgIpBaseDriver

}  // namespace velmora::vendor
