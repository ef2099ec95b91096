// TmgMasterDriver: port count, port modes, the port configuration read and
// write and the mode record of a port.
#include "vendor_drivers/tmg/codec/tmg_port.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

py::list repeat(py::handle value, Py_ssize_t n) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, Py_NewRef(value.ptr()));
    return out;
}

bool activated(py::handle mode) {
    return tk::truthy(mode) && tk::truthy(tk::call_method(mode, tk::name<"activated">()));
}

// The get-port-config exchange for a port byte; its payload behind the port byte.
py::object read_config(py::handle self, py::handle port, py::handle stat, py::handle noLock) {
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
    py::object name = tk::optional_attr(mode, tk::name<"name">());
    tk::raise_pellisk<"NotSupportedError">(
        tk::concat({tk::name<"Setting mode \"">(), tk::str_of(name ? name : tk::borrow(mode)),
                    tk::name<"\" not supported by this master: ">(), tk::str_of(address(self))}));
}

}  // namespace

namespace TmgMasterDriver {

py::object _getNumPorts(py::handle self, py::handle options) {
    py::object stat = stat_of(self, py::int_(-1));
    py::object blocks =
        tk::call_method_kw<"pdSel">(self, tk::name<"_readProcessData">(),
                                    {py::none(), stat, tk::integer<10>()}, {tk::integer<0>()});
    Py_ssize_t count = tk::length(blocks) / 2;
    if (count == 0) {
        if (!options.is_none() && tk::truthy(options) &&
            tk::compare(tk::call_method(options, tk::name<"get">(),
                                        tk::name<"portDetectionFailure">(), tk::name<"warning">()),
                        tk::name<"exception">(), Py_EQ))
            tk::raise_pellisk<"MasterMalfunctionException">(self);
        py::object master = tk::borrow(tk::name<"">());
        py::object info = tk::get(self, tk::name<"_masterInfo">());
        if (!info.is_none() && tk::truthy(info))
            master = tk::concat({tk::str_of(tk::item(info, tk::name<"Product Name">())),
                                 tk::name<", fw ">(),
                                 tk::str_of(tk::item(info, tk::name<"Firmware Version">()))});
        count = 16;
        log(tk::name<"warning">(),
            tk::name<"Failed to detect number of ports. Either a master firmware not supporting "
                     "port number detection or master is malfunctioning. In case of a "
                     "malfunction (function failure), please restart the master. Otherwise "
                     "please report Master: %s. Setting ports to default number: %s.">(),
            {master, tk::integer<16>()});
    }
    py::int_ n(count);
    log(tk::name<"debug">(), tk::name<"%s: %s ports detected">(), {address(self), n});
    if (tk::compare(tk::get(self, tk::name<"numPorts">()), n, Py_EQ))
        return py::none();
    py::handle none = Py_None;
    tk::set(self, tk::name<"numPorts">(), n);
    tk::set(self, tk::name<"_portsActivated">(), repeat(Py_False, count));
    tk::set(self, tk::name<"_portModes">(), repeat(none, count));
    tk::set(self, tk::name<"_dioModes">(), repeat(none, count));
    tk::set(self, tk::name<"_status">(), repeat(tk::integer<0>(), 2 * count));
    tk::set(self, tk::name<"_inspLevels">(), repeat(none, count));
    return py::none();
}

py::object _readPortModes(py::handle self) {
    Py_ssize_t n = PyNumber_AsSsize_t(tk::get(self, tk::name<"numPorts">()).ptr(), nullptr);
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    py::object operate = mode_enum().attr(tk::name<"OPERATE">());
    bool any = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::int_ port(i);
        py::object cfg = tk::call_method(self, tk::name<"getPortConfig">(), port);
        py::object cq = tk::item(cfg, tk::name<"modeCQ">());
        tk::set_item(tk::get(self, tk::name<"_portModes">()), port, cq);
        tk::set_item(tk::get(self, tk::name<"_dioModes">()), port,
                     tk::item(cfg, tk::name<"modeDIO">()));
        bool active = tk::compare(cq, operate, Py_EQ);
        tk::set_item(tk::get(self, tk::name<"_portsActivated">()), port, flag(active));
        any = any || active;
    }
    return py::bool_(any);
}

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

    py::object cycle = tk::borrow(tk::name<"none">());
    py::object text;
    try {
        if (!m.raw)
            tk::raise_builtin(PyExc_IndexError, "index out of range");
        py::object mode = _cqFromRaw(py::int_(*m.raw), tk::integer<0>(), address(self), port);
        if (tk::truthy(tk::call_method(mode, tk::name<"activated">()))) {
            text = tk::borrow(tk::name<"io-link">());
            if (!m.cycle)
                tk::raise_builtin(PyExc_IndexError, "index out of range");
            cycle =
                tk::call_method(attr<"Korrin">(), tk::name<"parseCycleTime">(), py::int_(*m.cycle));
        } else {
            text = tk::call_method(tk::get(mode, tk::name<"name">()), tk::name<"lower">());
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        text = tk::borrow(tk::name<"unknown">());
    }
    bool inactive = tk::compare(text, tk::name<"inactive">(), Py_EQ);
    py::dict record;
    record[tk::name<"DeviceID">()] = inactive ? py::object(py::int_(0)) : int_from_be(m.did);
    record[tk::name<"VendorID">()] = py::int_(inactive ? 0 : m.vid);
    record[tk::name<"MasterCycleTime">()] = cycle;
    record[tk::name<"ActualMode">()] = text;
    return record;
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    own_port(self, port);
    py::object cfg = tk::call_method_kw<"cqModeOnly">(self, tk::name<"getPortConfig">(),
                                                      {port, noLock}, {py::handle(Py_True)});
    return tk::item(cfg, tk::name<"modeCQ">());
}

py::object getPortConfig(py::handle self, py::handle port, py::handle noLock,
                         py::handle cqModeOnly) {
    own_port(self, port);
    py::object stat = stat_of(self, port);
    py::object data = read_config(self, port, stat, noLock);
    Buffer buf(data);
    std::optional<tmg::PortSetting> cfg = tmg::port_config(buf.view());
    if (!cfg)
        driver_error(tk::name<"Port not available">());
    py::object addr = address(self);
    py::object modeCQ = _cqFromRaw(py::int_(cfg->mode), py::int_(cfg->detail), addr, port);
    tk::set_item(tk::get(self, tk::name<"_portModes">()), port, modeCQ);

    const bool cqOnly = tk::truthy(cqModeOnly);
    py::object modeDIO = py::none();
    if (!cqOnly) {
        py::object dioPort = tk::call_method(self, tk::name<"_getDioPort">(), port);
        py::object pin = read_config(self, dioPort, stat, noLock);
        Buffer pinBuf(pin);
        std::optional<tmg::PortSetting> p = tmg::pin_config(pinBuf.view());
        if (!p)
            driver_error(tk::name<"Port not available">());
        modeDIO = _dioFromRaw(py::int_(p->mode), py::int_(p->detail), addr, port);
        tk::set_item(tk::get(self, tk::name<"_dioModes">()), port, modeDIO);
    }
    py::object master = attr<"IoddMasterDriver">();
    py::object insp = master.attr(tk::name<"InspectionLevel">())(py::int_(cfg->insp));
    py::object ds = master.attr(tk::name<"DataStorageCfg">())(py::int_(cfg->ds));
    py::int_ vid(cfg->vid), did(cfg->did);
    tk::call_method(self, tk::name<"_setCachedInspLevel">(), port, insp, vid, did);

    py::object status = py::none();
    if (!cqOnly) {
        py::object mode = tk::call_method(self, tk::name<"getMode">(), port, noLock);
        bool ok = true;
        if (activated(modeCQ))
            ok = tk::compare(tk::item(mode, tk::name<"DeviceID">()), tk::integer<0>(), Py_GT) &&
                 !tk::compare(tk::item(mode, tk::name<"MasterCycleTime">()), tk::name<"none">(),
                              Py_EQ);
        status = tk::borrow(ok ? tk::name<"ok">() : tk::name<"failed">());
    }
    py::dict record;
    record[tk::name<"modeCQ">()] = modeCQ;
    record[tk::name<"modeDIO">()] = modeDIO;
    record[tk::name<"iolRev">()] = to_str(tmg::iol_rev_text(cfg->iol_rev));
    record[tk::name<"DS">()] = ds;
    record[tk::name<"inspLevel">()] = insp;
    record[tk::name<"vid">()] = vid;
    record[tk::name<"did">()] = did;
    record[tk::name<"inBytes">()] = py::int_(cfg->in_bytes);
    record[tk::name<"outBytes">()] = py::int_(cfg->out_bytes);
    record[tk::name<"status">()] = status;
    return record;
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle inBytes, py::handle outBytes, py::handle dsCfg,
                         py::handle iolVer, py::handle inspLevel, py::handle vid, py::handle did,
                         py::handle lastPort, py::handle noLock, py::handle check) {
    own_port(self, port);
    py::object cq = tk::borrow(pinCQ), in = tk::borrow(inBytes), out = tk::borrow(outBytes),
               ds = tk::borrow(dsCfg), insp = tk::borrow(inspLevel), v = tk::borrow(vid),
               d = tk::borrow(did);
    py::object iolRevID;
    const bool fill = pinCQ.is_none() || inBytes.is_none() || outBytes.is_none() ||
                      dsCfg.is_none() || iolVer.is_none() || inspLevel.is_none() || vid.is_none() ||
                      did.is_none();
    if (fill) {
        py::object cfg = tk::call_method(self, tk::name<"getPortConfig">(), port, noLock);
        auto fill_in = [&](py::object& value, py::handle key) {
            if (value.is_none())
                value = tk::item(cfg, key);
        };
        if (iolVer.is_none()) {
            py::object rev =
                tk::call_method(tk::item(cfg, tk::name<"iolRev">()), tk::name<"replace">(),
                                tk::name<".">(), tk::name<"">());
            iolRevID = tk::steal(PyLong_FromUnicodeObject(rev.ptr(), 16));
        }
        fill_in(cq, tk::name<"modeCQ">());
        fill_in(in, tk::name<"inBytes">());
        fill_in(out, tk::name<"outBytes">());
        fill_in(ds, tk::name<"DS">());
        fill_in(insp, tk::name<"inspLevel">());
        fill_in(v, tk::name<"vid">());
        fill_in(d, tk::name<"did">());
    }
    if (!iolRevID)
        iolRevID = tk::steal(PyNumber_Long(iolVer.ptr()));
    tk::call_method(attr<"IoddMasterDriver">(), tk::name<"checkValidationCfg">(), insp, v, d);

    py::object raw = _cqToRaw(cq);
    refuse_without_entry(self, cq, tk::item(raw, 0));
    py::object dioRaw;
    if (!pinDIO.is_none()) {
        dioRaw = _dioToRaw(pinDIO);
        refuse_without_entry(self, pinDIO, tk::item(dioRaw, 0));
    }
    const bool active = activated(cq);
    if (active) {
        if (tk::compare(in, tk::integer<0>(), Py_EQ) && tk::compare(out, tk::integer<0>(), Py_EQ))
            in = out = py::int_(32);
        if (tk::compare(iolRevID, tk::integer<0>(), Py_EQ))
            iolRevID = tk::steal(PyNumber_Long(attr<"IoddMasterDriver">()
                                                   .attr(tk::name<"IolVersion">())
                                                   .attr(tk::name<"IOL_11">())
                                                   .ptr()));
    }
    py::object stat = stat_of(self, port);
    py::object dsValue = tk::steal(PyNumber_Long(ds.ptr()));
    py::object inspValue = tk::steal(PyNumber_Long(insp.ptr()));
    py::object detail = tk::item(raw, 1), mode = tk::item(raw, 0);
    tk::call_method(self, tk::name<"_setPortConfig">(), port, stat, noLock, detail, mode, iolRevID,
                    dsValue, inspValue, v, d, in, out);
    if (!pinDIO.is_none()) {
        py::object dioPort = tk::call_method(self, tk::name<"_getDioPort">(), port);
        tk::call_method(self, tk::name<"_setPortConfig">(), dioPort, stat, noLock,
                        tk::item(dioRaw, 1), tk::item(dioRaw, 0));
    }
    if (active) {
        py::object rec = tk::call_method(self, tk::name<"getMode">(), port, noLock);
        if (!tk::compare(tk::item(rec, tk::name<"ActualMode">()), tk::name<"io-link">(), Py_EQ)) {
            log(tk::name<"warning">(), tk::name<"%s port %s IO-Link failed, try to revive">(),
                {address(self), port});
            tk::call_method(self, tk::name<"_setCommand">(), port,
                            port_command(tk::name<"INACTIVE">()), noLock);
            tk::call_method(self, tk::name<"_setCommand">(), port,
                            port_command(tk::name<"IO_LINK">()), noLock);
        }
    }
    tk::call_method(self, tk::name<"_updatePortCfg">(), port, cq, pinDIO, lastPort, noLock, check);
    tk::call_method(self, tk::name<"_setCachedInspLevel">(), port, insp, v, d);
    return py::none();
}

py::object _setPortConfig(py::handle self, py::handle port, py::handle stat, py::handle noLock,
                          py::handle detail, py::handle mode, py::handle iolRevID, py::handle dsCfg,
                          py::handle inspLevel, py::handle vid, py::handle did, py::handle inBytes,
                          py::handle outBytes) {
    tmg::PortSetting s;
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
    x.errStr = tk::name<"Failed to set port mode.">();
    x.noLock = noLock;
    Reply r = process(self, tmg::set_port_config(p, s), stat, x);
    check_reply_port(self, port, r.port);
    return py::none();
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
