// TmgMasterDriver: port count, port modes, the port configuration read and
// write and the mode record of a port.
#include "vendor_drivers/tmg/codec/tmg_port.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

// PyList_SET_ITEM takes over a reference, so one is created per slot. All slots share the same
// object, which suits the None, False and 0 used here; a mutable value would be shared between the
// ports.
py::list repeat(py::handle value, Py_ssize_t n) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, Py_NewRef(value.ptr()));
    return out;
}

// An empty mode counts as not activated, and the truth test keeps the method from being called on
// None.
bool activated(py::handle mode) {
    return tk::truthy(mode) && tk::truthy(tk::call_method(mode, "activated"_n));
}

// The get-port-config exchange for a port byte; its payload behind the port byte.
py::object read_config(py::handle self, py::handle port, py::handle stat, py::handle noLock) {
    // The port may also be a DI/O number from _getDioPort: getPortConfig uses this exchange for
    // both pins of a port, with the same stat and lock choice.
    Bytes request = tmg::frame(tmg::code::kGetConfig, request_byte(port, "port"));
    Exchange x;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, request, stat, x);
    check_reply_port(self, port, r.port);
    return r.data;
}

// The mode of a member, or a value without a raw entry refused.
void refuse_without_entry(py::handle self, py::handle mode, py::handle raw) {
    if (!raw.is_none())
        return;
    // The message names the enum member, or shows the value itself if it has no name.
    py::object name = tk::optional_attr(mode, "name"_n);
    tk::raise_pellisk<"NotSupportedError">(
        tk::concat({"Setting mode \""_n, tk::str_of(name ? name : tk::borrow(mode)),
                    "\" not supported by this master: "_n, tk::str_of(address(self))}));
}

}  // namespace

namespace TmgMasterDriver {

// Derives the number of ports from the process data blocks the master returns and sizes the
// per-port state to match. It returns None; the result is left in numPorts.
py::object _getNumPorts(py::handle self, py::handle options) {
    py::object stat = stat_of(self, py::int_(-1));
    py::object blocks = tk::call_method_kw<"pdSel">(
        self, "_readProcessData"_n, {py::none(), stat, tk::integer<10>()}, {tk::integer<0>()});
    // Each port has two blocks, one for C/Q and one for DI/O, so 16 blocks mean 8 ports. The
    // division rounds down, and a single block counts as no port.
    Py_ssize_t count = tk::length(blocks) / 2;
    if (count == 0) {
        // The option portDetectionFailure decides what happens when nothing was detected:
        // "exception" raises, while a missing option counts as "warning" and goes on with 16
        // ports.
        if (!options.is_none() && tk::truthy(options) &&
            tk::compare(tk::call_method(options, "get"_n, "portDetectionFailure"_n, "warning"_n),
                        "exception"_n, Py_EQ))
            tk::raise_pellisk<"MasterMalfunctionException">(self);
        py::object master = tk::borrow(""_n);
        py::object info = tk::get(self, "_masterInfo"_n);
        if (!info.is_none() && tk::truthy(info))
            master = tk::concat({tk::str_of(tk::item(info, "Product Name"_n)), ", fw "_n,
                                 tk::str_of(tk::item(info, "Firmware Version"_n))});
        count = 16;
        log("warning"_n,
            "Failed to detect number of ports. Either a master firmware not supporting "
            "port number detection or master is malfunctioning. In case of a "
            "malfunction (function failure), please restart the master. Otherwise "
            "please report Master: %s. Setting ports to default number: %s."_n,
            {master, tk::integer<16>()});
    }
    py::int_ n(count);
    log("debug"_n, "%s: %s ports detected"_n, {address(self), n});
    // An unchanged count leaves the lists and the state in them alone. A different count replaces
    // them all below, so modes and inspection levels remembered up to then are lost.
    if (tk::compare(tk::get(self, "numPorts"_n), n, Py_EQ))
        return py::none();
    py::handle none = Py_None;
    tk::set(self, "numPorts"_n, n);
    tk::set(self, "_portsActivated"_n, repeat(Py_False, count));
    tk::set(self, "_portModes"_n, repeat(none, count));
    tk::set(self, "_dioModes"_n, repeat(none, count));
    // Twice as long as the other lists, which matches the numbering of _getDioPort: for 8 ports,
    // entries 8 to 15 are those of the DI/O pins.
    tk::set(self, "_status"_n, repeat(tk::integer<0>(), 2 * count));
    tk::set(self, "_inspLevels"_n, repeat(none, count));
    return py::none();
}

// Reads the configuration of each port into _portModes, _dioModes and _portsActivated, and returns
// whether at least one port is in OPERATE. The lists need numPorts entries, so _getNumPorts has to
// size them first.
py::object _readPortModes(py::handle self) {
    Py_ssize_t n = PyNumber_AsSsize_t(tk::get(self, "numPorts"_n).ptr(), nullptr);
    // -1 is also the error value of PyNumber_AsSsize_t, so it counts as a failure only together
    // with a pending Python error.
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    py::object operate = mode_enum().attr("OPERATE"_n);
    bool any = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::int_ port(i);
        py::object cfg = tk::call_method(self, "getPortConfig"_n, port);
        py::object cq = tk::item(cfg, "modeCQ"_n);
        tk::set_item(tk::get(self, "_portModes"_n), port, cq);
        tk::set_item(tk::get(self, "_dioModes"_n), port, tk::item(cfg, "modeDIO"_n));
        bool active = tk::compare(cq, operate, Py_EQ);
        tk::set_item(tk::get(self, "_portsActivated"_n), port, flag(active));
        any = any || active;
    }
    return py::bool_(any);
}

// Reports the present state of a port as a dict. Other methods test its texts: "io-link" in
// ActualMode for a running port, and "none" in MasterCycleTime for a port without communication.
// Changing either text breaks those tests.
py::object getMode(py::handle self, py::handle port, py::handle noLock) {
    own_port(self, port);
    Bytes request = tmg::frame(tmg::code::kGetMode, request_byte(port, "port"));
    Exchange x;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, request, stat_of(self, port), x);
    check_reply_port(self, port, r.port);
    Buffer data(r.data);
    tmg::ModeReply m = tmg::mode_reply(data.view());

    py::object cycle = tk::borrow("none"_n);
    py::object text;
    try {
        // Too short a reply raises inside the try, so it ends as the mode "unknown" in the record
        // and not as an error for the caller.
        if (!m.raw)
            tk::raise_builtin(PyExc_IndexError, "index out of range");
        py::object mode = _cqFromRaw(py::int_(*m.raw), tk::integer<0>(), address(self), port);
        // Every activated mode is reported as "io-link", whatever its enum name is; the others
        // appear under their name in lower case.
        if (tk::truthy(tk::call_method(mode, "activated"_n))) {
            text = tk::borrow("io-link"_n);
            // If the cycle time is missing or cannot be parsed, the handler replaces the "io-link"
            // set above with "unknown", and cycle keeps its "none". A record with "io-link"
            // therefore always went through a successful parse.
            if (!m.cycle)
                tk::raise_builtin(PyExc_IndexError, "index out of range");
            cycle = tk::call_method(attr<"Korrin">(), "parseCycleTime"_n, py::int_(*m.cycle));
        } else {
            text = tk::call_method(tk::get(mode, "name"_n), "lower"_n);
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        text = tk::borrow("unknown"_n);
    }
    // An inactive port reports 0 for both ids, whatever the reply contains, so callers that test
    // DeviceID > 0 skip it.
    bool inactive = tk::compare(text, "inactive"_n, Py_EQ);
    py::dict record;
    record["DeviceID"_n] = inactive ? py::object(py::int_(0)) : int_from_be(m.did);
    record["VendorID"_n] = py::int_(inactive ? 0 : m.vid);
    record["MasterCycleTime"_n] = cycle;
    record["ActualMode"_n] = text;
    return record;
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    own_port(self, port);
    // cqModeOnly makes getPortConfig leave out the DI/O readout and the getMode call, neither of
    // which is needed for this one field.
    py::object cfg = tk::call_method_kw<"cqModeOnly">(self, "getPortConfig"_n, {port, noLock},
                                                      {py::handle(Py_True)});
    return tk::item(cfg, "modeCQ"_n);
}

// Reads the stored configuration of a port and, unless cqModeOnly is set, its DI/O mode and a
// status. It is more than a query: _portModes, _dioModes and the cached inspection level are
// refreshed on the way.
py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly) {
    own_port(self, port);
    py::object stat = stat_of(self, port);
    py::object data = read_config(self, port, stat, noLock);
    Buffer buf(data);
    std::optional<tmg::PortSetting> cfg = tmg::port_config(buf.view());
    if (!cfg)
        driver_error("Port not available"_n);
    py::object addr = address(self);
    py::object modeCQ = _cqFromRaw(py::int_(cfg->mode), py::int_(cfg->detail), addr, port);
    tk::set_item(tk::get(self, "_portModes"_n), port, modeCQ);

    const bool cqOnly = tk::truthy(cqModeOnly);
    py::object modeDIO = py::none();
    if (!cqOnly) {
        // The DI/O pin is read under its own number, such as 10 for port 2 of 8, but the mode is
        // logged and stored under the plain port.
        py::object dioPort = tk::call_method(self, "_getDioPort"_n, port);
        py::object pin = read_config(self, dioPort, stat, noLock);
        Buffer pinBuf(pin);
        std::optional<tmg::PortSetting> p = tmg::pin_config(pinBuf.view());
        if (!p)
            driver_error("Port not available"_n);
        modeDIO = _dioFromRaw(py::int_(p->mode), py::int_(p->detail), addr, port);
        tk::set_item(tk::get(self, "_dioModes"_n), port, modeDIO);
    }
    py::object master = attr<"IoddMasterDriver">();
    py::object insp = master.attr("InspectionLevel"_n)(py::int_(cfg->insp));
    py::object ds = master.attr("DataStorageCfg"_n)(py::int_(cfg->ds));
    py::int_ vid(cfg->vid), did(cfg->did);
    // Done with cqModeOnly too, because the values come from the first exchange.
    tk::call_method(self, "_setCachedInspLevel"_n, port, insp, vid, did);

    py::object status = py::none();
    if (!cqOnly) {
        py::object mode = tk::call_method(self, "getMode"_n, port, noLock);
        // A port that is not activated is always "ok". An activated one needs a DeviceID above 0
        // and a cycle time; otherwise the status is "failed", though the configuration itself was
        // read.
        bool ok = true;
        if (activated(modeCQ))
            ok = tk::compare(tk::item(mode, "DeviceID"_n), tk::integer<0>(), Py_GT) &&
                 !tk::compare(tk::item(mode, "MasterCycleTime"_n), "none"_n, Py_EQ);
        status = tk::borrow(ok ? "ok"_n : "failed"_n);
    }
    py::dict record;
    record["modeCQ"_n] = modeCQ;
    record["modeDIO"_n] = modeDIO;
    // setPortConfig turns this text back into a number by removing the dot and reading the rest as
    // hexadecimal. A change of format has to be made in both places.
    record["iolRev"_n] = to_str(tmg::iol_rev_text(cfg->iol_rev));
    record["DS"_n] = ds;
    record["inspLevel"_n] = insp;
    record["vid"_n] = vid;
    record["did"_n] = did;
    record["inBytes"_n] = py::int_(cfg->in_bytes);
    record["outBytes"_n] = py::int_(cfg->out_bytes);
    record["status"_n] = status;
    return record;
}

// Completes the missing settings, checks them, sends the C/Q and then the DI/O configuration, and
// updates the cached state last. An error from one of the exchanges leaves the method before that
// last step.
py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check) {
    own_port(self, port);
    py::object cq = tk::borrow(pinCQ), in = tk::borrow(inBytes), out = tk::borrow(outBytes),
               ds = tk::borrow(dsCfg), insp = tk::borrow(inspLevel), v = tk::borrow(vid),
               d = tk::borrow(did);
    py::object iolRevID;
    // One None among these arguments causes a full read of the present configuration, and just the
    // missing values are taken from it. pinDIO is not included: None there means that the DI/O pin
    // is left as it is.
    const bool fill = pinCQ.is_none() || inBytes.is_none() || outBytes.is_none() ||
                      dsCfg.is_none() || iolVer.is_none() || inspLevel.is_none() || vid.is_none() ||
                      did.is_none();
    if (fill) {
        py::object cfg = tk::call_method(self, "getPortConfig"_n, port, noLock);
        auto fill_in = [&](py::object& value, py::handle key) {
            if (value.is_none())
                value = tk::item(cfg, key);
        };
        if (iolVer.is_none()) {
            // "1.1" becomes "11", which read with base 16 is 0x11, or 17: one half of the byte for
            // each part of the revision.
            py::object rev = tk::call_method(tk::item(cfg, "iolRev"_n), "replace"_n, "."_n, ""_n);
            iolRevID = tk::steal(PyLong_FromUnicodeObject(rev.ptr(), 16));
        }
        fill_in(cq, "modeCQ"_n);
        fill_in(in, "inBytes"_n);
        fill_in(out, "outBytes"_n);
        fill_in(ds, "DS"_n);
        fill_in(insp, "inspLevel"_n);
        fill_in(v, "vid"_n);
        fill_in(d, "did"_n);
    }
    // Still empty unless it was filled in from the configuration, so here iolVer was given by the
    // caller.
    if (!iolRevID)
        iolRevID = tk::steal(PyNumber_Long(iolVer.ptr()));
    tk::call_method(attr<"IoddMasterDriver">(), "checkValidationCfg"_n, insp, v, d);

    py::object raw = _cqToRaw(cq);
    // Both modes are looked up before the first frame goes out. An unsupported DI/O mode is
    // therefore refused while the C/Q side is still unchanged.
    refuse_without_entry(self, cq, tk::item(raw, 0));
    py::object dioRaw;
    if (!pinDIO.is_none()) {
        dioRaw = _dioToRaw(pinDIO);
        refuse_without_entry(self, pinDIO, tk::item(dioRaw, 0));
    }
    const bool active = activated(cq);
    if (active) {
        // An activated port with both lengths 0 gets 32 for each. If just one of them is 0, as
        // with 0 in and 4 out, the values are kept.
        if (tk::compare(in, tk::integer<0>(), Py_EQ) && tk::compare(out, tk::integer<0>(), Py_EQ))
            in = out = py::int_(32);
        // A revision of 0 is replaced by IOL_11, but only for an activated port; for other modes
        // the 0 is sent.
        if (tk::compare(iolRevID, tk::integer<0>(), Py_EQ))
            iolRevID = tk::steal(PyNumber_Long(
                attr<"IoddMasterDriver">().attr("IolVersion"_n).attr("IOL_11"_n).ptr()));
    }
    py::object stat = stat_of(self, port);
    py::object dsValue = tk::steal(PyNumber_Long(ds.ptr()));
    py::object inspValue = tk::steal(PyNumber_Long(insp.ptr()));
    // The table lookup gives (mode, detail), while _setPortConfig takes the detail first. Swapping
    // them would raise no error here, as both are plain numbers.
    py::object detail = tk::item(raw, 1), mode = tk::item(raw, 0);
    tk::call_method(self, "_setPortConfig"_n, port, stat, noLock, detail, mode, iolRevID, dsValue,
                    inspValue, v, d, in, out);
    if (!pinDIO.is_none()) {
        py::object dioPort = tk::call_method(self, "_getDioPort"_n, port);
        // For the DI/O pin just detail and mode are passed; the other settings come from the
        // defaults of _setPortConfig.
        tk::call_method(self, "_setPortConfig"_n, dioPort, stat, noLock, tk::item(dioRaw, 1),
                        tk::item(dioRaw, 0));
    }
    if (active) {
        // An accepted configuration does not prove that the port came up, so the mode is read
        // back. If it is not "io-link", the port is commanded to INACTIVE and then to IO_LINK
        // once. A refused command gives None and is not reported, and the mode is not read again
        // here.
        py::object rec = tk::call_method(self, "getMode"_n, port, noLock);
        if (!tk::compare(tk::item(rec, "ActualMode"_n), "io-link"_n, Py_EQ)) {
            log("warning"_n, "%s port %s IO-Link failed, try to revive"_n, {address(self), port});
            tk::call_method(self, "_setCommand"_n, port, port_command("INACTIVE"_n), noLock);
            tk::call_method(self, "_setCommand"_n, port, port_command("IO_LINK"_n), noLock);
        }
    }
    // Uses the completed values and not the raw arguments, so a mode or id taken from the present
    // configuration is remembered as well. Only pinDIO may still be None.
    tk::call_method(self, "_updatePortCfg"_n, port, cq, pinDIO, lastPort, noLock, check);
    tk::call_method(self, "_setCachedInspLevel"_n, port, insp, v, d);
    return py::none();
}

// Packs the settings into one frame and sends it. setPortConfig calls it once for the C/Q port
// and, if wanted, again with the DI/O number as the port, so port is not limited to values below
// numPorts.
py::object _setPortConfig(py::handle self, py::handle port, py::handle stat, py::handle noLock,
                          py::handle detail, py::handle mode, py::handle iolRevID, py::handle dsCfg,
                          py::handle inspLevel, py::handle vid, py::handle did, py::handle inBytes,
                          py::handle outBytes) {
    tmg::PortSetting s;
    // The second argument matches the width of the field in bytes. did has three, so its largest
    // value is 0xFFFFFF, and it is held in a 32-bit integer for lack of a 24-bit type. Converting
    // before the narrowing casts matters, because a cast alone would silently drop the upper bits.
    const auto p = static_cast<std::uint8_t>(unsigned_field(port, 1));
    s.detail = static_cast<std::uint8_t>(unsigned_field(detail, 1));
    s.mode = static_cast<std::uint8_t>(unsigned_field(mode, 1));
    s.iol_rev = static_cast<std::uint8_t>(unsigned_field(iolRevID, 1));
    s.ds = static_cast<std::uint8_t>(unsigned_field(dsCfg, 1));
    s.insp = static_cast<std::uint8_t>(unsigned_field(inspLevel, 1));
    s.vid = static_cast<std::uint16_t>(unsigned_field(vid, 2));
    s.did = static_cast<std::uint32_t>(unsigned_field(did, 3));
    s.in_bytes = static_cast<std::uint8_t>(unsigned_field(inBytes, 1));
    s.out_bytes = static_cast<std::uint8_t>(unsigned_field(outBytes, 1));
    Exchange x;
    x.retPort = true;
    x.errStr = "Failed to set port mode."_n;
    x.noLock = noLock;
    Reply r = process(self, tmg::set_port_config(p, s), stat, x);
    check_reply_port(self, port, r.port);
    return py::none();
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
