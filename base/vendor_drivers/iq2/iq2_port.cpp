// Iq2MasterDriver: the status byte and what it tells of the one port (mode,
// flags), the port caches, port activation hooks and the port configuration.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

// Bounds the wait for a new port mode in setPortConfig: 100 polls with a pause of a twentieth of a
// second make about five seconds, plus the time of the telegrams.
constexpr long kModePolls = 100;

// The first byte of a parameter value.
std::uint8_t first_byte(py::handle value) {
    // Needs at least one byte and ignores those after the first; an empty value is reported as too
    // short instead of being read out of bounds.
    Bytes b(value);
    if (b.size() == 0)
        too_short();
    return b.data()[0];
}

py::object read_param(py::handle self, long long par, py::handle stat, py::handle noLock) {
    return tk::call_method(self, "_readParam"_n, py::int_(par), stat, noLock);
}

void write_param(py::handle self, long long par, const std::string& value, py::handle stat) {
    tk::call_method(self, "_writeParam"_n, py::int_(par), make_bytes(value), stat);
}

// The inspection level a master reports; DriverException for one it cannot have.
py::object inspection_level(std::uint8_t value) {
    try {
        return master_enum<"InspectionLevel">(py::int_(value));
    } catch (py::error_already_set& e) {
        // Only the ValueError of an unknown enum value falls through to the driver's error below;
        // other errors are passed on.
        if (!e.matches(PyExc_ValueError))
            throw;
    }
    fail("Unknown inspection level in IQI response: " + std::to_string(value));
}

// int.from_bytes(value, "big")
py::object unsigned_of(py::handle value) {
    // The bytes 01 02 give 258, and an empty value gives 0 without an error. fixed_width is the
    // opposite direction.
    py::handle type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return tk::call_method(type, "from_bytes"_n, value, "big"_n);
}

// A status flag of port 0, as one answer or a one-element list.
py::object status_flag(py::handle self, py::handle port, std::uint8_t mask) {
    // Validates the port argument, but the flag comes from the one status byte, with the
    // statistics of port 0.
    check_ports(self, port);
    py::object stat = stat_of(self, tk::integer<0>());
    py::bool_ flag((status_byte(self, stat, Py_False) & mask) != 0);
    // None and a list are answered with a one-element list, a port number with a plain bool.
    // Callers that test the answer for truth, as readEvent does, must pass a number.
    if (port.is_none() || tk::truthy(tk::call(tk::pellisk<"is_list">(), port))) {
        py::list one;
        one.append(flag);
        return one;
    }
    return flag;
}

// The activated mode is the first condition. With checkConn, a device must also have answered: the
// item at position 3 of page 1 must be present and above zero. Without it, the page is not read at
// all.
bool port_active(py::handle self, py::handle port, py::handle noLock, bool checkConn) {
    if (!activated(tk::call_method(self, "getPortMode"_n, port, noLock)))
        return false;
    if (!checkConn)
        return true;
    py::object page = tk::call_method(self, "readPage1"_n, port, py::none(), Py_True, noLock);
    py::object cycle = tk::item(page, 3);
    return !cycle.is_none() && tk::compare(cycle, tk::integer<0>(), Py_GT);
}

// A whole number of `width` bytes, big-endian; ValueError naming the
// argument when the value does not fit.
std::string fixed_width(py::handle value, int width, const char* what) {
    std::int64_t v = tk::as_int64(value);
    // The first value that no longer fits: 65536 for two bytes, 16777216 for three. The width must
    // stay below eight, or the shift would leave the 64-bit range.
    std::int64_t limit = std::int64_t{1} << (8 * width);
    if (v < 0 || v >= limit)
        tk::raise_builtin(PyExc_ValueError, std::string(what) + " must be in range(0, " +
                                                std::to_string(limit) + ")");
    std::string out(static_cast<std::size_t>(width), '\0');
    // Fills from the last byte to the first, taking the lowest eight bits each time. 258 in three
    // bytes becomes 00 01 02.
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    return out;
}

py::object list_of(std::initializer_list<py::handle> items) {
    py::list out;
    for (py::handle item : items)
        out.append(item);
    return out;
}

}  // namespace

namespace Iq2MasterDriver {

// ------------------------------------------------------------ status byte

py::object _getStatusPdIn(py::handle self, py::handle stat, py::handle noLock) {
    // Returns the whole reply of command 34; its first byte is the status byte, which _getStatusEx
    // picks out.
    return iol_cmd(self, tk::integer<34>(), no_data(), stat, noLock);
}

py::object _getStatusEx(py::handle self, py::handle stat, py::handle noLock) {
    return py::int_(first_byte(call_own<"_getStatusPdIn", &_getStatusPdIn>(self, stat, noLock)));
}

py::object _getStatus(py::handle self, py::handle stat, py::handle noLock) {
    // The fields are decoded from a single status read, so they describe the same moment.
    iqi::Status s = iqi::status(status_byte(self, stat, noLock));
    py::dict record;
    record["state"_n] = py::int_(s.state);
    record["pdOutInvalid"_n] = py::bool_(s.pdOutInvalid);
    record["pdInInvalid"_n] = py::bool_(s.pdInInvalid);
    record["event"_n] = py::bool_(s.event);
    record["od"_n] = py::bool_(s.od);
    record["pdOutSet"_n] = py::bool_(s.pdOutSet);
    return record;
}

py::object _getStatusOd(py::handle self, py::handle stat, py::handle noLock) {
    // wait_for_master polls this flag and takes a true answer as the ISDU job still running.
    return py::bool_((status_byte(self, stat, noLock) & iqi::kOd) != 0);
}

py::object _getStatusPdOutSet(py::handle self, py::handle stat, py::handle noLock) {
    return py::bool_((status_byte(self, stat, noLock) & iqi::kPdOutSet) != 0);
}

py::object getStatusEventAvailable(py::handle self, py::handle port) {
    return status_flag(self, port, iqi::kEvent);
}

py::object getStatusPdInvalid(py::handle self, py::handle port) {
    return status_flag(self, port, iqi::kPdInInvalid);
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    check_port(self, port);
    // The lower three bits are the port state; the flags above them must be masked off first. A
    // status byte of 0x42, for example, leaves state 2.
    int state = status_byte(self, stat_of(self, port), noLock) & 0x07;
    if (std::optional<int> mode = iqi::mode_of_state(state))
        return master_enum<"Mode">(py::int_(*mode));
    // A state without a matching mode is returned as a plain number, so callers cannot count on a
    // Mode member.
    return py::int_(state);
}

// ------------------------------------------------------------ port caches

py::object _readPortModes(py::handle) { return py::none(); }

// Sends nothing: the number of ports is fixed at one. It creates the port caches afresh, so a
// later call discards the cached modes and inspection levels. setPortConfig writes into these
// lists by port number and needs them to exist.
py::object _getNumPorts(py::handle self, py::handle) {
    py::object none = py::none();
    tk::set(self, "numPorts"_n, tk::integer<1>());
    tk::set(self, "_portsActivated"_n, list_of({Py_False}));
    tk::set(self, "_portModes"_n, list_of({none}));
    tk::set(self, "_dioModes"_n, list_of({none}));
    tk::set(self, "_status"_n, list_of({tk::integer<0>(), tk::integer<0>()}));
    tk::set(self, "_inspLevels"_n, list_of({none}));
    return none;
}

py::object _checkAndReactivateIolinkMode(py::handle self, py::handle port, py::handle, py::handle,
                                         py::handle, py::handle checkConn, py::handle noLock) {
    bool conn = tk::truthy(checkConn);
    // Checks up to twice and returns the number of the check that succeeded, 0 or 1. If neither
    // does, the result is again 0, so it does not tell whether the port is active. No mode is
    // written here.
    for (long long attempt = 0; attempt < 2; ++attempt)
        if (port_active(self, port, noLock, conn))
            return py::int_(attempt);
    return py::int_(0);
}

py::object _isPortActive(py::handle self, py::handle port, py::handle noLock) {
    // Judges by the port mode alone, without reading page 1, so an activated port counts as active
    // even if its device gives no cycle time. The same flag fills the first two places of the
    // answer.
    bool active = port_active(self, port, noLock, false);
    py::object text = py::reinterpret_borrow<py::object>(active ? "OK"_n : "not connected"_n);
    return py::make_tuple(py::bool_(active), py::bool_(active), text);
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, "auto"_n, noLock);
}

// ------------------------------------------------------- port configuration

py::object getPortConfig(py::handle self, py::handle port, py::handle noLock) {
    // Reads seven parameters one by one and then the mode. A reply that is too short or an unknown
    // inspection level ends the read-out before the cache is touched.
    check_port(self, port);
    py::object stat = stat_of(self, port);
    std::uint8_t revision = first_byte(read_param(self, 24, stat, noLock));
    py::object inspLevel = inspection_level(first_byte(read_param(self, 25, stat, noLock)));
    py::object vid = unsigned_of(read_param(self, 26, stat, noLock));
    py::object did = unsigned_of(read_param(self, 27, stat, noLock));
    std::uint8_t disabled = first_byte(read_param(self, 60, stat, noLock));
    std::uint8_t download = first_byte(read_param(self, 61, stat, noLock));
    std::uint8_t upload = first_byte(read_param(self, 62, stat, noLock));
    py::object mode = tk::call_method(self, "getPortMode"_n, port, noLock);
    // Refreshes the cached inspection level and IDs from what the master just reported, once every
    // read has succeeded.
    tk::call_method(self, "_setCachedInspLevel"_n, port, inspLevel, vid, did);

    py::object none = py::none();
    py::dict record;
    record["modeCQ"_n] = mode;
    record["modeDIO"_n] = none;
    // Only the value 17 (0x11) is shown as 1.1; every other revision byte is shown as 1.0.
    record["iolRev"_n] = revision == 17 ? "1.1"_n : "1.0"_n;
    // Folds the three bytes of parameters 60, 61 and 62 into one setting; setPortConfig spreads a
    // setting over the same three.
    record["DS"_n] =
        master_enum<"DataStorageCfg">(py::int_(iqi::ds_cfg(disabled, download, upload)));
    record["inspLevel"_n] = inspLevel;
    record["vid"_n] = vid;
    record["did"_n] = did;
    record["inBytes"_n] = none;
    record["outBytes"_n] = none;
    record["status"_n] = "ok"_n;
    return record;
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle, py::handle, py::handle dsCfg, py::handle iolVer,
                         py::handle inspLevel, py::handle vid, py::handle did, py::handle lastPort,
                         py::handle noLock, py::handle) {
    check_port(self, port);
    py::object stat = stat_of(self, port);
    // Everything that can be refused is refused before the first telegram.
    if (!pinDIO.is_none())
        tk::raise_pellisk<"NotSupportedError">("IQ2 does not support DIO mode"_n);
    // Stays empty only when no mode was given, which means that the mode is left alone. A value
    // that is no integer or has no IQ2 mode is refused instead.
    std::optional<std::uint8_t> modeValue;
    if (!pinCQ.is_none()) {
        std::optional<std::int64_t> m = tk::int_value(pinCQ);
        modeValue = m ? iqi::mode_value(*m) : std::nullopt;
        if (!modeValue)
            tk::raise_pellisk<"NotSupportedError">(
                tk::concat({"IQ2 not supporting this port mode: "_n, tk::str_of(pinCQ)}));
    }
    // An empty string stands for a parameter that is not to be written. This works because each
    // given value fills its string with at least one byte.
    std::string revision, level, vendor, device;
    if (!iolVer.is_none())
        revision.assign(1, static_cast<char>(one_byte(iolVer)));
    if (!inspLevel.is_none()) {
        if (tk::as_int64(inspLevel) >= 3)
            tk::raise_pellisk<"NotSupportedError">(
                tk::concat({"IQ2 not supporting this inspection level: "_n,
                            tk::str_of(master_enum<"InspectionLevel">(inspLevel))}));
        level.assign(1, static_cast<char>(one_byte(inspLevel)));
    }
    // Vendor and device ID have fixed widths of two and three bytes: 258 is sent as 01 02 for the
    // first and as 00 01 02 for the second.
    if (!vid.is_none())
        vendor = fixed_width(vid, 2, "vid");
    if (!did.is_none())
        device = fixed_width(did, 3, "did");
    std::optional<iqi::DsRow> dsRow;
    if (!dsCfg.is_none())
        dsRow = iqi::ds_row(tk::as_int64(dsCfg));

    // The mode goes out before the parameters. An exception in a later step leaves the earlier
    // writes in effect, as nothing is rolled back.
    if (modeValue) {
        iol_cmd(self, tk::integer<33>(), make_bytes(&*modeValue, 1), stat, noLock);
        py::object activatedNow = tk::call_method(master_enum<"Mode">(pinCQ), "activated"_n);
        // The caches take the caller's mode, not the byte sent, and only after the master has
        // answered the command. They are set before the master reports the new mode.
        tk::set_item(tk::get(self, "_portModes"_n), port, pinCQ);
        tk::set_item(tk::get(self, "_portsActivated"_n), port, activatedNow);
        // For mode byte 0 there is a fixed pause of half a second, and the reported mode is not
        // compared.
        if (*modeValue == 0) {
            sleep(seconds<1, 2>());
        } else {
            // Waits until the master reports the requested mode. Running out of polls is no error:
            // the parameters are written all the same.
            for (long i = 0; i < kModePolls; ++i) {
                py::object mode = tk::call_method(self, "getPortMode"_n, port, noLock);
                if (tk::compare(mode, pinCQ, Py_EQ))
                    break;
                sleep(seconds<1, 20>());
            }
        }
    }
    if (!revision.empty())
        write_param(self, 24, revision, stat);
    if (!level.empty())
        write_param(self, 25, level, stat);
    if (!vendor.empty())
        write_param(self, 26, vendor, stat);
    if (!device.empty())
        write_param(self, 27, device, stat);
    // The row was looked up before the first telegram, so an error in the lookup cannot interrupt
    // the sequence between these three writes.
    if (dsRow) {
        write_param(self, 60, std::string(1, static_cast<char>(dsRow->disabled)), stat);
        write_param(self, 61, std::string(1, static_cast<char>(dsRow->download)), stat);
        write_param(self, 62, std::string(1, static_cast<char>(dsRow->upload)), stat);
    }
    // Comes last, so that the cached configuration follows only when every write went through.
    // Arguments that were not given are handed on as None.
    tk::call_method(self, "_updatePortCfg"_n, port, pinCQ, py::none(), lastPort, noLock, Py_True);
    tk::call_method(self, "_setCachedInspLevel"_n, port, inspLevel, vid, did);
    return py::none();
}

}  // namespace Iq2MasterDriver

}  // namespace velmora::vendor
