// Iq2MasterDriver: construction, master information, text form, the master
// event table; Iq2MasterCommands.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

// An integer argument of a command that goes out as one byte.
std::uint8_t index_byte(py::handle value) {
    std::int64_t v = tk::as_int64(value);
    if (v < 0 || v > 255)
        tk::raise_builtin(PyExc_ValueError, "byte must be in range(0, 256)");
    return static_cast<std::uint8_t>(v);
}

py::object undefined_if_none(py::handle value) {
    return tk::call(tk::pellisk<"undefIfNone">(), value);
}

py::object write_param(py::handle self, long long par, std::initializer_list<std::uint8_t> value) {
    std::string bytes(value.begin(), value.end());
    py::object master = tk::get(self, tk::name<"_master">());
    return tk::call_method(master, tk::name<"_writeParam">(), py::int_(par), make_bytes(bytes),
                           tk::get(self, tk::name<"_stat">()));
}

}  // namespace

namespace Iq2MasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect, py::handle numPorts) {
    tk::call_method(attr<"CommonMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, numPorts);
    return py::none();
}

py::object getMasterInfo(py::handle self, py::handle noLock) {
    py::object stat = stat_of(self, tk::integer<-1>());
    py::object serialRaw = tk::call_method(self, tk::name<"_readParam">(), tk::integer<5>(), stat,
                                           noLock);
    py::object version = tk::call_method(self, tk::name<"_readParam">(), tk::integer<16>(), stat,
                                         noLock);
    py::object serial;
    {
        Bytes raw(serialRaw);
        serial = tk::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(raw.data()),
                                                static_cast<Py_ssize_t>(raw.size()), "strict"));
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
    info[tk::name<"Address">()] = tk::get(self, tk::name<"address">());
    info[tk::name<"Vendor ID">()] = none;
    info[tk::name<"Device ID">()] = none;
    info[tk::name<"Vendor Name">()] = tk::name<"unknown">();
    info[tk::name<"Product Name">()] = none;
    info[tk::name<"Product Code">()] = none;
    info[tk::name<"Firmware Version">()] = none;
    info[tk::name<"Serial Number">()] = serial;
    info[tk::name<"Stack Version">()] = py::str(*stack);
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object repr(py::handle self) {
    bool locked = lock_held(self);
    bool connected = tk::truthy(tk::call_method(self, tk::name<"connected">()));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddMasterDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    if (connected && !locked && !tk::truthy(tk::get(self, tk::name<"_masterInfo">())))
        tk::call_method(self, tk::name<"getMasterInfo">());
    py::object modes = tk::get(self, tk::name<"_portModes">());
    py::object portInfo;
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        portInfo = texts;
    } else {
        portInfo = undefined_if_none(modes);
    }
    py::dict inner;
    inner[tk::name<"address">()] = tk::get(self, tk::name<"address">());
    inner[tk::name<"driverInfo">()] = undefined_if_none(tk::call_method(self, tk::name<"getDriverInfo">()));
    inner[tk::name<"masterInfo">()] = undefined_if_none(tk::get(self, tk::name<"_masterInfo">()));
    inner[tk::name<"portInfo">()] = portInfo;
    inner[tk::name<"connected">()] = py::bool_(connected);
    outer[tk::name<"IoddMasterDriver">()] = inner;
    return json_text(outer);
}

py::object isWrongDevice(py::handle, py::handle iodd) {
    py::object wrong = tk::call_method(iodd, tk::name<"_checkInspectionLevelWrongDev">());
    if (!tk::truthy(wrong))
        return wrong;
    return py::bool_(!tk::truthy(tk::call_method(iodd, tk::name<"_checkLostDev">())));
}

py::object isMasterEventCode(py::handle code) {
    return has_code(event_table<"Iq2MasterDriver">(), code);
}
py::object getMasterEventName(py::handle code, py::handle mode) {
    return event_name(event_table<"Iq2MasterDriver">(), code, mode);
}
py::object getMasterEventDef() { return master_events<"STD">(); }
py::object multiDataCapabilities() { return py::tuple(); }

py::object prepareMultiData(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object readMultiData(py::handle, py::handle, py::handle) { not_supported(); }

}  // namespace Iq2MasterDriver

namespace Iq2MasterDriver::Iq2MasterCommands {

py::object init(py::handle self, py::handle master) {
    py::object base = tk::get(attr<"IoddMasterDriver">(), tk::name<"IpMasterCommands">());
    tk::call_method(base, tk::name<"__init__">(), self, master);
    tk::set(self, tk::name<"_stat">(), stat_of(master, tk::integer<-1>()));
    return py::none();
}

py::object powerControl(py::handle self, py::handle switch_) {
    std::uint8_t value = one_byte(switch_);
    return tk::call_method(tk::get(self, tk::name<"_master">()), tk::name<"_iolCmd">(),
                           tk::integer<19>(), make_bytes(&value, 1),
                           tk::get(self, tk::name<"_stat">()));
}

py::object setIsduCacheMode(py::handle self, py::handle mode) {
    return write_param(self, 90, {index_byte(mode), 0x00});
}

py::object interferenceActivateInvalidMSeq(py::handle self, py::handle freq, py::handle itype) {
    std::uint8_t f = index_byte(freq);
    return write_param(self, 22, {f, index_byte(itype)});
}

py::object factoryReset(py::handle self) { return write_param(self, 39, {0x00}); }

py::object reboot(py::handle self) { return write_param(self, 38, {0x00}); }

}  // namespace Iq2MasterDriver::Iq2MasterCommands

}  // namespace velmora::vendor
