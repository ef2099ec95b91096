// TmgMasterDriver: construction, the port command, the port helpers, port
// supervision and the master-event vocabulary; the frame check and the
// master-info decoding of TmgIpBaseDriver, which both TMG families use.
#include "vendor_drivers/tmg/codec/tmg_port.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

// "A.B.C" of the characters of a text.
py::object dotted(View chars) {
    py::object s = tk::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(chars.data()),
                                                  static_cast<Py_ssize_t>(chars.size()), nullptr));
    // str.join walks a string character by character, so "123" becomes "1.2.3"; a one-character
    // text gets no dot.
    return tk::call_method("."_n, "join"_n, s);
}

// Switches a port off through self.setPortConfig. The arguments not named here are left to the
// defaults of that method, and noLock is handed on so that the nested exchanges follow the
// caller's choice of locking.
py::object setPortConfigInactive(py::handle self, py::handle port, py::handle noLock) {
    return tk::call_method_kw<"lastPort", "noLock">(self, "setPortConfig"_n,
                                                    {port, mode_enum().attr("INACTIVE"_n)},
                                                    {py::handle(Py_False), noLock});
}

}  // namespace

namespace TmgMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    py::object opts = options.is_none() ? py::object(py::dict()) : tk::borrow(options);
    // PyNumber_Long also takes numeric text, so an option of "3" works like 3. A missing option
    // counts as 5, and values below 1 are raised to 1: both 0 and -2 end up as 1.
    py::object retries = tk::steal(
        PyNumber_Long(tk::call_method(opts, "get"_n, "connectRetries"_n, tk::integer<5>()).ptr()));
    if (tk::compare(retries, tk::integer<1>(), Py_LT))
        retries = tk::borrow(tk::integer<1>());
    // Stored before the base __init__ runs, so the retry count is already in place for whatever
    // that constructor calls on self.
    tk::set(self, "_retries"_n, retries);
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, opts,
                    connect, numPorts);
    // Set after the base __init__, so this value stands even if the base class assigns the same
    // attribute.
    tk::set(self, "_pdByteLenSupport"_n, Py_True);
    return py::none();
}

// Sends a port command and returns the first byte of the answer as an integer. None stands for a
// refused command as well as for an answer without data, so callers must test for None and not for
// truth: 0 is a regular result.
py::object _setCommand(py::handle self, py::handle port, py::handle cmd, py::handle noLock) {
    Bytes request = tmg::set_command(request_byte(port, "port"), request_byte(cmd, "cmd"));
    Exchange x;
    // With raiseErr off a refusal is left to the refused() test below, which turns it into None.
    // setPortConfig relies on this when it tries to revive a port.
    x.raiseErr = false;
    x.noLock = noLock;
    Reply r = process(self, request, stat_of(self, port), x);
    if (r.refused())
        return py::none();
    Buffer data(r.data);
    if (data.view().empty())
        return py::none();
    return py::int_(data.view()[0]);
}

py::object _checkPortRet(py::handle self, py::handle port, py::handle rport) {
    // The stream is abandoned before the error is raised, since driver_error leaves the method.
    // Without that step the next request could pick up a reply that belongs to an earlier one.
    if (!tk::compare(port, rport, Py_EQ)) {
        // The reply of another request: the stream is out of step.
        abandon_stream(self);
        driver_error("Invalid port data. Please send report!"_n);
    }
    return py::none();
}

// DI/O pins are numbered behind the C/Q ports: with numPorts 8, port 2 has its DI/O pin at 10.
// _processDioEvent is the inverse.
py::object _getDioPort(py::handle self, py::handle port) {
    return tk::steal(PyNumber_Add(tk::get(self, "numPorts"_n).ptr(), port.ptr()));
}

py::object _processDioEvent(py::handle self, py::handle port, py::handle event) {
    py::object numPorts = tk::get(self, "numPorts"_n);
    // None is tested first because Python cannot order None against an integer. With numPorts 8,
    // port 10 becomes (2, event, True) and port 3 stays (3, event, False); None is passed through
    // with False.
    bool dio = !port.is_none() && tk::compare(port, numPorts, Py_GE);
    py::object p =
        dio ? tk::steal(PyNumber_Subtract(port.ptr(), numPorts.ptr())) : tk::borrow(port);
    return py::make_tuple(p, event, py::bool_(dio));
}

// ---------------------------------------------------------- supervision

py::object isWrongDevice(py::handle, py::handle iodd) {
    // A falsy result is handed back as it is and not turned into a bool. Otherwise the answer is
    // True only if _checkLostDev is falsy, so a lost device is not reported as a wrong one.
    py::object wrong = tk::call_method(iodd, "_checkInspectionLevelWrongDev"_n);
    if (!tk::truthy(wrong))
        return wrong;
    return py::bool_(!tk::truthy(tk::call_method(iodd, "_checkLostDev"_n)));
}

// Returns whether the port runs in IO-Link, its DeviceID and the mode text, all taken from one
// getMode exchange so that the three belong together.
py::object _isPortActive(py::handle self, py::handle port, py::handle noLock) {
    py::object mode = tk::call_method(self, "getMode"_n, port, noLock);
    py::object actual = tk::item(mode, "ActualMode"_n);
    return py::make_tuple(py::bool_(tk::compare(actual, "io-link"_n, Py_EQ)),
                          tk::item(mode, "DeviceID"_n), actual);
}

// Brings a port back to IO-Link with at most one new configuration. The result is 1 if that
// attempt worked, and 0 both when the port was fine at the first look and when it was given up, so
// 0 alone does not prove that the port is active.
py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle portMode,
                                         py::handle dsCfg, py::handle outBytes,
                                         py::handle checkConn, py::handle noLock) {
    const bool conn = tk::truthy(checkConn);
    for (int retry = 0;; ++retry) {
        py::object mode = tk::call_method(self, "getMode"_n, port, noLock);
        bool iolink = tk::compare(tk::item(mode, "ActualMode"_n), "io-link"_n, Py_EQ);
        bool cycle = !tk::compare(tk::item(mode, "MasterCycleTime"_n), "none"_n, Py_EQ);
        // "io-link" is enough unless checkConn is set; then a cycle time is required as well.
        if (iolink && (!conn || cycle))
            return py::int_(retry);
        py::object addr = address(self);
        // Second look, after the one attempt below: the port is still not up, so it is switched
        // off and the loop ends.
        if (retry == 1) {
            log("warning"_n, "%s, port %s: port activation failed. Deactivating it."_n,
                {addr, port});
            setPortConfigInactive(self, port, noLock);
            py::object dioPorts = tk::get(self, "_dioPorts"_n);
            // The port joins _dioPorts only when checkConn is off, and the membership test keeps a
            // port that fails repeatedly from being listed twice.
            if (!conn && !tk::contains(dioPorts, port))
                tk::call_method(dioPorts, "append"_n, port);
            return py::int_(0);
        }
        log("warning"_n, "%s, port %s: set port mode failed. Retrying..."_n, {addr, port});
        // The port is taken to INACTIVE before the wanted mode is set again, so the second call
        // starts the mode anew. The next pass of the loop then checks the outcome.
        setPortConfigInactive(self, port, noLock);
        tk::call_method_kw<"dsCfg", "outBytes", "lastPort", "noLock">(
            self, "setPortConfig"_n, {port, portMode},
            {dsCfg, outBytes, py::handle(Py_False), noLock});
    }
}

// ------------------------------------------------------------ events

py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"TmgMasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"TmgMasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"TMG">(); }

// These names have to agree with the request kinds that readMultiData and writeMultiData handle;
// other kinds end there in NotImplementedYet.
py::object multiDataCapabilities() {
    return capabilities<"READ_PROCESSDATA", "READ_DIGITAL_INPUT", "WRITE_PROCESSDATA",
                        "WRITE_DIGITAL_OUTPUT", "MULTI_PORT">();
}

}  // namespace TmgMasterDriver

namespace TmgIpBaseDriver {

// Splits a received frame into (data, code, port). The code is byte 3 and the payload follows it.
// If retPort is set, byte 4 is taken as the port and the data starts at byte 5.
py::object _processTMGmsg(py::handle ret, py::handle confCode, py::handle retPort) {
    Buffer buf(ret);
    const View f = buf.view();
    // The three error cases have no break and depend on driver_error not returning. Ok has to mean
    // at least four bytes, because f[3] is read without a further size test.
    switch (tmg::check_frame(f)) {
        case tmg::Check::TooShort: driver_error(tmg::too_short_text(f));
        case tmg::Check::BadFormat: driver_error(tmg::invalid_format_text(f));
        case tmg::Check::WrongLength: driver_error(tmg::wrong_length_text(f));
        case tmg::Check::Ok: break;
    }
    py::int_ code(f[3]);
    // confCode is either one integer or a container of accepted codes.
    bool match = PyLong_Check(confCode.ptr()) ? tk::compare(confCode, code, Py_EQ)
                                              : tk::contains(confCode, code);
    // On an unexpected code the first item is None and the second holds the bytes from the code
    // onward, so the caller can still see which code came and what followed it.
    if (!match)
        return py::make_tuple(py::none(), bytes(f.subspan(3)), py::none());
    // The start is clamped to the frame size because subspan must not begin past the end. A frame
    // of exactly four bytes gives empty data and None as the port.
    if (!retPort.is_none() && tk::truthy(retPort))
        return py::make_tuple(bytes(f.subspan(5 > f.size() ? f.size() : 5)), code,
                              f.size() > 4 ? py::object(py::int_(f[4])) : py::none());
    // Without retPort byte 4 is ordinary data and stays the first byte of the result.
    return py::make_tuple(bytes(f.subspan(4)), code, py::none());
}

py::object _getMasterInfo(py::handle data, py::handle address) {
    Buffer buf(data);
    std::optional<tmg::MasterInfo> info = tmg::master_info(buf.view());
    // Data that cannot be decoded raises MasterException with the address and the raw bytes, so
    // the values below are read from a filled record only.
    if (!info)
        tk::raise_pellisk<"MasterException">(address, bytes(buf.view()));
    py::object firmware = dotted(info->firmware);
    py::int_ vid(info->vid), did(info->did);
    py::object stack = dotted(info->stack);
    py::object vendor = tk::call_method(attr<"IoddBaseDriver">(), "_vidToStr"_n, vid, "unknown"_n);
    py::object names = tk::call_method(attr<"CommonMasterDriver">(), "_didToNameCode"_n, vid, did);
    py::dict record;
    // The keys are part of the interface: _getNumPorts looks up "Product Name" and "Firmware
    // Version" under the same spelling in _masterInfo.
    record["Address"_n] = address;
    record["Vendor ID"_n] = vid;
    record["Device ID"_n] = did;
    record["Vendor Name"_n] = vendor;
    record["Product Name"_n] = tk::item(names, 0);
    record["Product Code"_n] = tk::item(names, 1);
    record["Firmware Version"_n] = firmware;
    record["Stack Version"_n] = stack;
    return record;
}

}  // namespace TmgIpBaseDriver

}  // namespace velmora::vendor
