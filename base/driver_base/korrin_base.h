// Internal interface of the _KorrinBase module: shared helpers, and the
// definers of its classes that module.cpp calls in load order.
//
// Each class is declared in one file under classes/ (members in definition
// order, signatures and defaults made once); a member's body is a plain C++
// function in the translation unit of the subsystem that gives it behaviour,
// declared in that subsystem's header (base_driver.h, master_core.h, ...).
#pragma once

#include "toolkit/toolkit.h"

#include <string>

namespace velmora::korrin {

namespace py = pybind11;
namespace tk = velmora::tk;

inline constexpr const char* kModule = "velmora.base._KorrinBase";

// Attribute of _KorrinBase at call time (so a replaced attribute takes effect).
inline py::object attr(const char* name) { return tk::sysattr("velmora.base._KorrinBase"_n, name); }

// Attribute of the interpreter module `module`, looked up at call time:
// mod("time", "sleep") finds a monkeypatched time.sleep.
inline py::object mod(const char* module, const char* name) { return tk::sysattr(module, name); }

// The toolkit's attribute access, used on nearly every line of the module.
using tk::get;
using tk::set;

// The declaration helpers and the API object's logger (a null object while
// the higher layer has set no API object).
using tk::abstract;
using tk::api_logger;
using tk::not_yet;
using tk::range;
using tk::Wrap;

// `from module import name`, with the interpreter's import machinery (a
// submodule is imported when the package lacks the attribute); a missing name
// is an ImportError.
py::object from_import(const char* module, const char* name);

// Raises NotImplementedAbstract, as the class itself without arguments.
[[noreturn]] void raise_abstract();

// Raises NotConnectedException unless self.connected() is true.
void require_connected(py::handle self);

// Declares a coroutine method wrapped by hybrid_method: synchronous callers get
// its result, callers on the shared loop's thread the coroutine.
template <class L>
void def_hybrid(tk::Class& c, const char* name, tk::Params params, const char* doc, L body) {
    py::object fn = tk::function(c.module_name(), c.qualname() + "." + name, name,
                                 std::move(params), doc, body);
    c.attr(name, attr("hybrid_method")(fn));
}
template <class L>
void def_hybrid(tk::Class& c, const char* name, tk::Params params, L body) {
    def_hybrid(c, name, std::move(params), nullptr, body);
}

// A lock of the interpreter's threading module made once and kept for the
// life of the process: private_lock<"name">(). Making it runs Python code,
// which may let another thread in; that thread waits without the GIL.
template <tk::Literal L>
py::handle private_lock() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> lock;
    return lock.call_once_and_store_result([] { return mod("threading", "Lock")(); }).get_stored();
}

// json.dumps(obj, indent=4, ensure_ascii=False)
using tk::json_text;

// ------------------------------------------------------ module definition

void imports(py::module_ m);  // the imports and module-level names before the classes
// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_hybrid_method(py::module_ m);

[[gnu::cold]] void define_driver_enums(py::module_ m);          // SubAccMode ... PlotBackendEnum
[[gnu::cold]] py::dict define_master_enums(
    tk::Class& master);  // nested in IoddMasterDriver, by name
[[gnu::cold]] void define_event_enums(tk::Class& korrin);       // nested in Korrin
[[gnu::cold]] void define_req_mode(tk::Class& http);            // nested in HttpBaseDriver

// Class data tables.
py::dict isdu_errors();       // IoddMasterDriver._isduErrors
py::dict master_events();     // CommonMasterDriver._masterEvents
void complete_event_tables(py::module_ m);  // closing step: "IFM" gets the "TMG" entries
[[gnu::cold]] void define_exit_hook(py::module_ m);  // closes the base drivers left open at exit

[[gnu::cold]] void define_dbg_threading_lock(py::module_ m);
[[gnu::cold]] void define_iodd_base_driver(py::module_ m);
[[gnu::cold]] void define_iodd_master_bridge(py::module_ m);
[[gnu::cold]] void define_iodd_master_driver(py::module_ m);
[[gnu::cold]] void define_korrin(py::module_ m);
[[gnu::cold]] void define_base_master(py::module_ m);
[[gnu::cold]] void define_common_master_driver(py::module_ m);
[[gnu::cold]] void define_common_drv(py::module_ m);
[[gnu::cold]] void define_tcp_listener_base_driver(py::module_ m);
[[gnu::cold]] void define_listener_socket(py::module_ m);
[[gnu::cold]] void define_exchange_pool(
    py::module_ m);  // the pool class of HttpBaseDriver.initHttp
[[gnu::cold]] void define_eth_base_driver(py::module_ m);
[[gnu::cold]] void define_http_base_driver(py::module_ m);
[[gnu::cold]] void define_udp_base_driver(py::module_ m);
[[gnu::cold]] void define_ble_base_driver(py::module_ m);
[[gnu::cold]] void define_ble_master_driver(py::module_ m);
[[gnu::cold]] void define_comm_driver(py::module_ m);
[[gnu::cold]] void define_usb_comm_driver(py::module_ m);
[[gnu::cold]] void define_ip_comm_driver(py::module_ m);
[[gnu::cold]] void define_ip_master_driver(py::module_ m);
[[gnu::cold]] void define_tcp_master_driver(py::module_ m);
[[gnu::cold]] void define_serial_base_driver(py::module_ m);
[[gnu::cold]] void define_usb_serial_master_driver(py::module_ m);
[[gnu::cold]] void define_usb_serial(py::module_ m);

}  // namespace velmora::korrin
