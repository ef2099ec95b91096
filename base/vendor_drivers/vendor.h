// Internal interface of the _Korrin module: shared helpers, the class tables,
// and the definers of its classes that module.cpp calls in declaration order.
//
// Each top-level class is declared in a file under classes/ (nested classes
// inside their enclosing class; members in definition order, signatures and
// defaults made once); a member's body is a plain C++ function in a namespace
// named after the class, living in the body file of its vendor family and
// declared in the family's header (tmg.h, tmg_ip.h, rest_request.h, ...).
#pragma once

#include "toolkit/toolkit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::vendor {

namespace py = pybind11;
namespace tk = velmora::tk;

// Attribute of _Korrin, looked up at call time: classes named by type links
// and factories may be declared after the class that names them.
inline py::object attr(py::handle name) { return tk::sysattr("velmora.base._Korrin"_n, name); }
template <tk::Literal L>
py::object attr() {
    return attr(tk::name<L>());
}

// A constant text made once: text<"VAV-OD">().
template <tk::Literal L>
py::object text() {
    return py::reinterpret_borrow<py::object>(tk::name<L>());
}

// Cls.__init__(self) for the class of _Korrin named L.
template <tk::Literal L>
void init_base(py::handle self) {
    tk::call_method(attr<L>(), "__init__"_n, self);
}

// The toolkit's declaration helpers: NotImplementedYet naming a member still
// to come, abstract members, range defaults.
using tk::abstract;
using tk::not_yet;
using tk::range;

// Raises NotSupportedError without a message: the family does not offer it.
[[noreturn]] void not_supported();
// Raises the interpreter's NotImplementedError: not provided by the family.
[[noreturn]] void not_provided();

// The end of an exchange with one master of the socket its base driver
// `base` shares (VAV-OD, Zelvo-UDP), woken or refused for that master: a close
// of `base` under way on another thread ends it as it ends every call of
// other threads (ConnectionAbortedError), else the master's disconnect does
// (MasterNotConnectedException).
[[noreturn]] void shared_exchange_ended(py::handle base);

// Declares a coroutine method wrapped by hybrid_method.
template <class L>
void def_hybrid(tk::Class& c, const char* name, tk::Params params, const char* doc, L body) {
    py::object fn = tk::function(c.module_name(), c.qualname() + "." + name, name,
                                 std::move(params), doc, body);
    c.attr(name, attr<"hybrid_method">()(fn));
}
template <class L>
void def_hybrid(tk::Class& c, const char* name, tk::Params params, L body) {
    def_hybrid(c, name, std::move(params), nullptr, body);
}

// The function object that `cls` itself holds under `name` (cls.__dict__[name]).
py::object own_function(py::handle cls, const char* name);

// self._getStat(port), and the master's own statistics view self._getStat(-1).
inline py::object stat_of(py::handle self, py::handle port) {
    return tk::call_method(self, "_getStat"_n, port);
}
inline py::object master_stat(py::handle self) { return stat_of(self, tk::integer<-1>()); }

// IoddBaseDriver.commonDrivers: the process-wide registry of drivers and masters.
inline py::object registry() { return attr<"IoddBaseDriver">().attr("commonDrivers"_n); }

// Attributes the bodies of several families read.
inline py::object address_of(py::handle self) { return tk::get(self, "address"_n); }
inline py::object base_of(py::handle self) { return tk::get(self, "baseDrv"_n); }
inline py::object port_of(py::handle self) { return tk::get(self, "port"_n); }
// The master of a family's convenience object (TmgIp, RestIp, ...): self.master.
inline py::object master_of(py::handle self) { return tk::get(self, "master"_n); }
// The master of a command set: commands._master.
inline py::object commands_master(py::handle commands) { return tk::get(commands, "_master"_n); }

// Pellisk.undefIfNone(value)
inline py::object undefined_if_none(py::handle value) {
    return tk::call(tk::pellisk<"undefIfNone">(), value);
}

// A str of UTF-8 text.
inline py::str to_str(const std::string& text) {
    return tk::steal(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// ------------------------------------------------------- shared member bodies

// CommonMasterDriver._masterEvents[family], looked up at call time.
py::object master_events(py::handle family);
template <tk::Literal Family>
py::object master_events() {
    return master_events(tk::name<Family>());
}
// Cls.getMasterEventDef() of the class of _Korrin named Cls, at call time.
template <tk::Literal Cls>
py::object event_table() {
    return tk::call_method(attr<Cls>(), "getMasterEventDef"_n);
}
// Whether `code` is a key of an event table.
py::bool_ has_code(py::handle table, py::handle code);
// IoddMasterDriver.getMasterEventNameEx(table, code, mode).
py::object event_name(py::handle table, py::handle code, py::handle mode);

// Tuple of IoddMasterDriver.MultiDataCapabilities members, by name.
py::object capabilities(std::initializer_list<py::handle> names);
template <tk::Literal... M>
py::object capabilities() {
    return capabilities({tk::name<M>()...});
}

// PortStatus.active() of the REST, ifm and IQ2 port-status enums.
py::object port_status_active(py::handle self);
// TmgUsbSerialMasterDriver.SensorStatus.__repr__().
py::object sensor_status_text(py::handle self);
// TurckIpBaseDriver._crc and _reflectbitorder.
py::object turck_crc(py::handle data);
py::object reflect_bit_order(py::handle width, py::handle value);

// ----------------------------------------------------------------- class tables

py::bytes tmg_dtool();                         // TmgIpBaseDriver._dtool
py::bytes tmg_discovery(py::handle dtool);     // TmgIpBaseDriver._discovery
py::dict tmg_mode_cq_map(py::handle mode);     // TmgIpBaseDriver._modeCQmap
py::dict tmg_mode_dio_map(py::handle dioMode); // TmgIpBaseDriver._modeDIOmap
py::dict rest_http_codes();                    // RestCommDriver._httpCodes
py::dict rest_mode_cq_map(py::handle mode);    // RestMasterDriver._modeCQmap
py::dict rest_mode_dio_map(py::handle dioMode);
py::dict rest_ds_mode_map();                   // RestMasterDriver._dsmodeMap
py::dict sick_port_owners();                   // SickRestMasterCommands._portOwners
py::dict ifm_codes();                          // IfmIpBaseDriver._codes
py::tuple turck_reflect_table();               // TurckIpBaseDriver.REFLECT_TABLE
py::tuple turck_master_events_own();           // TurckIpMasterDriver._masterEventsOwn
py::dict iq2_errors();                         // Iq2UsbSerialMasterDriver._errors
// A new dictionary: _isduErrors["STD"] updated with _isduErrors["IQ2"].
py::dict merged_isdu_errors(py::handle commonMaster);

// ------------------------------------------------------------ module definition

void imports(py::module_ m);                  // modules and lower names, in order
// Definers run once, at load: cold, so their long bodies compile for size.
// The IPv4 address of a master's address text; none for a host name. The
// last str asked for is kept with its answer, so an exchange after another
// with the same master parses nothing.
std::optional<std::uint32_t> ipv4_of(py::handle address);

[[gnu::cold]] void define_module_functions(py::module_ m);  // getModuleVersions
void finish_module(py::module_ m);            // driverlist, globalStat, Turck events

[[gnu::cold]] void define_tmg_master_driver(py::module_ m);
[[gnu::cold]] void define_tmg_comm_driver(py::module_ m);
[[gnu::cold]] void define_tmg_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_tmg_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_tmg_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_balluff_master_driver(py::module_ m);
[[gnu::cold]] void define_tmg_ip(py::module_ m);
[[gnu::cold]] void define_rest_comm_driver(py::module_ m);
[[gnu::cold]] void define_rest_base_driver(py::module_ m);
[[gnu::cold]] void define_rest_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_rest_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_rest_master_driver(py::module_ m);
[[gnu::cold]] void define_rest_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_rest_ip(py::module_ m);
[[gnu::cold]] void define_ifm_comm_driver(py::module_ m);
[[gnu::cold]] void define_ifm_base_driver(py::module_ m);
[[gnu::cold]] void define_ifm_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_ifm_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_ifm_master_driver(py::module_ m);
[[gnu::cold]] void define_ifm_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_ifm_ip(py::module_ m);
[[gnu::cold]] void define_tmg_usb_serial_base_driver(py::module_ m);
[[gnu::cold]] void define_tmg_usb_comm_driver(py::module_ m);
[[gnu::cold]] void define_tmg_usb_serial_master_driver(py::module_ m);
[[gnu::cold]] void define_tmg_usb_serial(py::module_ m);
[[gnu::cold]] void define_ifm_usb_serial_base_driver(py::module_ m);
[[gnu::cold]] void define_ifm_usb_comm_driver(py::module_ m);
[[gnu::cold]] void define_ifm_usb_serial_master_driver(py::module_ m);
[[gnu::cold]] void define_ifm_usb_serial(py::module_ m);
[[gnu::cold]] void define_turck_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_turck_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_turck_ip(py::module_ m);
[[gnu::cold]] void define_iq2_comm_driver(py::module_ m);
[[gnu::cold]] void define_iq2_base_driver(py::module_ m);
[[gnu::cold]] void define_iq2_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_iq2_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_iq2_master_driver(py::module_ m);
[[gnu::cold]] void define_iq2_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_iq2_ip(py::module_ m);
[[gnu::cold]] void define_iq2_usb_serial_base_driver(py::module_ m);
[[gnu::cold]] void define_iq2_usb_comm_driver(py::module_ m);
[[gnu::cold]] void define_iq2_usb_serial_master_driver(py::module_ m);
[[gnu::cold]] void define_iq2_usb_serial(py::module_ m);
[[gnu::cold]] void define_zelvo_base_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ip_base_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_master_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ip(py::module_ m);
[[gnu::cold]] void define_zelvo_ble_base_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ble_master_driver(py::module_ m);
[[gnu::cold]] void define_zelvo_ble(py::module_ m);

}  // namespace velmora::vendor
