// Iq2MasterDriver: construction, master information, text form, the master
// event table; Iq2MasterCommands.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

// An integer argument of a command that goes out as one byte.
std::uint8_t index_byte(py::handle value) {
    // Refuses values outside one byte instead of cutting them, since the cast below would turn 256
    // into 0.
    std::int64_t v = tk::as_int64(value);
    if (v < 0 || v > 255)
        tk::raise_builtin(PyExc_ValueError, "byte must be in range(0, 256)");
    return static_cast<std::uint8_t>(v);
}

// Sends the bytes in the order given as one parameter value. It relies on _master and _stat of the
// command object, so the constructor must have run.
py::object write_param(py::handle self, long long par, std::initializer_list<std::uint8_t> value) {
    std::string bytes(value.begin(), value.end());
    py::object master = tk::get(self, "_master"_n);
    return tk::call_method(master, "_writeParam"_n, py::int_(par), make_bytes(bytes),
                           tk::get(self, "_stat"_n));
}

}  // namespace

namespace Iq2MasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, numPorts);
    return py::none();
}

// Reads both parameters before decoding either, and stores the result in _masterInfo, which repr
// uses to avoid asking the master again.
py::object getMasterInfo(py::handle self, py::handle noLock) {
    py::object stat = stat_of(self, tk::integer<-1>());
    py::object serialRaw = tk::call_method(self, "_readParam"_n, tk::integer<5>(), stat, noLock);
    py::object version = tk::call_method(self, "_readParam"_n, tk::integer<16>(), stat, noLock);
    py::object serial;
    {
        Bytes raw(serialRaw);
        PyObject* text = PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(raw.data()),
                                              static_cast<Py_ssize_t>(raw.size()), "strict");
        if (!text) {
            // Only a decoding error becomes the driver's own error; others, such as a lack of
            // memory, go on unchanged.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
                throw py::error_already_set();
            // The pending Python error must be cleared before fail raises a new one.
            PyErr_Clear();
            fail("Serial number in IQI response is no UTF-8 text"_n);
        }
        serial = tk::steal(text);
    }
    std::optional<std::string> stack;
    {
        Bytes raw(version);
        stack = iqi::stack_version(raw.data(), raw.size());
    }
    if (!stack)
        too_short();
    py::object none = py::none();
    py::dict info;
    // Only the serial number and the stack version come from the master's replies. The other keys
    // are filled with None or a fixed text, so a reader finds them in the record all the same.
    info["Address"_n] = tk::get(self, "address"_n);
    info["Vendor ID"_n] = none;
    info["Device ID"_n] = none;
    info["Vendor Name"_n] = "unknown"_n;
    info["Product Name"_n] = none;
    info["Product Code"_n] = none;
    info["Firmware Version"_n] = none;
    info["Serial Number"_n] = serial;
    info["Stack Version"_n] = py::str(*stack);
    // Reached only when both values were read and decoded, so a failure leaves the earlier
    // _masterInfo in place.
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object repr(py::handle self) {
    // Taken before anything else, because it decides below whether the text form may talk to the
    // master.
    bool locked = lock_held(self);
    bool connected = tk::truthy(tk::call_method(self, "connected"_n));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddMasterDriver"_n] = "invalid"_n;
        return json_text(outer);
    }
    // Fetches the information only once, and not while the lock is held: the text form then shows
    // what _masterInfo has instead of starting an exchange during another one.
    if (connected && !locked && !tk::truthy(tk::get(self, "_masterInfo"_n)))
        tk::call_method(self, "getMasterInfo"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::object portInfo;
    // None and an empty list both skip the conversion to texts and go through undefined_if_none.
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        portInfo = texts;
    } else {
        portInfo = undefined_if_none(modes);
    }
    py::dict inner;
    inner["address"_n] = tk::get(self, "address"_n);
    inner["driverInfo"_n] = undefined_if_none(tk::call_method(self, "getDriverInfo"_n));
    inner["masterInfo"_n] = undefined_if_none(tk::get(self, "_masterInfo"_n));
    inner["portInfo"_n] = portInfo;
    inner["connected"_n] = py::bool_(connected);
    outer["IoddMasterDriver"_n] = inner;
    return json_text(outer);
}

// A device counts as wrong only if the inspection check says so and it is not simply lost. A false
// first answer is returned as it came, and the lost check is not made then.
py::object isWrongDevice(py::handle, py::handle iodd) {
    py::object wrong = tk::call_method(iodd, "_checkInspectionLevelWrongDev"_n);
    if (!tk::truthy(wrong))
        return wrong;
    return py::bool_(!tk::truthy(tk::call_method(iodd, "_checkLostDev"_n)));
}

py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"Iq2MasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"Iq2MasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"STD">(); }
// The empty tuple matches the two methods below, which refuse multi data.
py::object multiDataCapabilities() { return py::tuple(); }

py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }

}  // namespace Iq2MasterDriver

namespace Iq2MasterDriver::Iq2MasterCommands {

py::object init(py::handle self, py::handle master) {
    py::object base = tk::get(attr<"IoddMasterDriver">(), "IpMasterCommands"_n);
    tk::call_method(base, "__init__"_n, self, master);
    // One statistics object, that of port -1, is fetched here and shared by the commands of this
    // object.
    tk::set(self, "_stat"_n, stat_of(master, tk::integer<-1>()));
    return py::none();
}

// Unlike the other commands here, this one is a telegram of its own, command 19 with one byte, and
// not a parameter write.
py::object powerControl(py::handle self, py::handle switch_) {
    std::uint8_t value = one_byte(switch_);
    return tk::call_method(tk::get(self, "_master"_n), "_iolCmd"_n, tk::integer<19>(),
                           make_bytes(&value, 1), tk::get(self, "_stat"_n));
}

py::object setIsduCacheMode(py::handle self, py::handle mode) {
    // The parameter takes two bytes, and the second is fixed at zero: mode 1 is sent as 01 00.
    return write_param(self, 90, {index_byte(mode), 0x00});
}

py::object interferenceActivateInvalidMSeq(py::handle self, py::handle freq, py::handle itype) {
    // Frequency first, then type, is the byte order on the wire. Both are range-checked before the
    // write starts.
    std::uint8_t f = index_byte(freq);
    return write_param(self, 22, {f, index_byte(itype)});
}

// Differs from reboot only in the parameter number, 39 here and 38 there; the single zero byte is
// the same, so a mixed-up number would run the other command.
py::object factoryReset(py::handle self) { return write_param(self, 39, {0x00}); }

py::object reboot(py::handle self) { return write_param(self, 38, {0x00}); }

}  // namespace Iq2MasterDriver::Iq2MasterCommands

}  // namespace velmora::vendor
