// IoddBaseDriver life cycle: construction, driver info, closing, text form,
// statistics views and module versions.
#include "driver_base/framework/base_driver.h"

#include "toolkit/blocking.h"

namespace velmora::korrin {
namespace {

py::object registry() { return get(base_driver_class(), "commonDrivers"_n); }

constexpr double kLineGrace = 0.2;  // a call under way on a line gets this long to end

py::object type_of(py::handle self) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
}

}  // namespace

py::object base_driver_class() { return attr("IoddBaseDriver"); }

void refuse_second_instance(py::handle self) {
    set(self, "_active"_n, py::bool_(false));
    if (tk::truthy(registry().attr("checkBaseDriverActive")(type_of(self)))) {
        py::object name = self.attr("driverName")();
        tk::raise_pellisk<"DriverException">(tk::str_of(name) + py::str(" already active."));
    }
}

void register_active(py::handle self) {
    set(self, "_active"_n, py::bool_(true));
    registry().attr("addBaseDriver")(self);
}

void wake_lines(py::handle self, tk::Teardown& torn) {
    py::object reg = registry();
    py::object addresses = tk::call_method(reg, "getDriverAddresses"_n, type_of(self));
    py::object tcp = attr("TcpMasterDriver"), usb = attr("UsbSerialMasterDriver");
    for (py::handle address : tk::steal(PySequence_List(addresses.ptr()))) {
        if (!tk::truthy(tk::call_method(reg, "checkMasterDriver"_n, address)))
            continue;
        py::object master = tk::call_method(reg, "getMasterDriver"_n, address);
        py::object line = tk::is_instance(master, tcp)   ? tk::optional_attr(master, "sock"_n)
                          : tk::is_instance(master, usb) ? tk::optional_attr(master, "handle"_n)
                                                         : py::object();
        if (line && !line.is_none())
            torn.add(line);
    }
    torn.wake(kLineGrace);
}

void remove_family(py::handle self) {
    // Cleared first: a removal by the registry then does not call back here.
    set(self, "_active"_n, py::bool_(false));
    py::object reg = registry();
    py::object cls = type_of(self);
    // Only this driver's family: a driver closed before leaves the one that
    // took its family's place alone.
    if (tk::truthy(tk::call_method(reg, "checkBaseDriverActive"_n, cls)) &&
        tk::call_method(reg, "getBaseDriver"_n, cls).ptr() == self.ptr())
        tk::call_method_kw<"force">(reg, "removeBaseDriver"_n, {cls}, {py::handle(Py_True)});
}

namespace IoddBaseDriver {

py::object init(py::handle self, py::handle, py::handle, py::handle portNumbering) {
    py::object none = py::none();
    set(self, "_active"_n, py::bool_(false));
    set(self, "portNumbering"_n, portNumbering);
    set(self, "_version"_n, none);
    set(self, "_build"_n, none);
    set(self, "_datum"_n, none);
    set(self, "_threadLock"_n, base_driver_class().attr("getThreadingLock")());
    set(self, "debugEventTimer"_n, py::int_(0));
    return none;
}

py::object getDriverInfo(py::handle self) {
    py::object name = self.attr("driverName")();
    py::object version = get(self, "_version"_n);
    if (version.is_none())
        tk::raise_builtin(PyExc_RuntimeError,
                          "No info for driver: " + std::string(tk::str_of(name)));
    py::dict info;
    info["name"] = name;
    info["version"] = version;
    info["build"] = get(self, "_build"_n);
    info["date"] = get(self, "_datum"_n);
    return info;
}

py::object getDriverVersion(py::handle self) {
    return self.attr("getDriverInfo")()[py::str("version")];
}

py::object isValid(py::handle self) { return get(self, "_active"_n); }

py::object close(py::handle self) {
    // From a callback that holds the lock of one of this driver's masters the
    // close would wait for itself: refused before anything changes (so do
    // the closes of the families, before their own steps).
    close_base(self, [] {});
    return py::none();
}

py::object _getStat(py::handle self, py::handle address, py::handle port) {
    py::object stat = get(base_driver_class(), "globalStat"_n);
    if (stat.is_none())
        tk::raise_pellisk<"DriverException">(
            "Statistics are not available: IoddBaseDriver.globalStat is not set "
            "(it is installed when velmora.base._Korrin is loaded)");
    if (port.is_none())
        return stat.attr("getMasterStatistics")(self, address);
    return stat.attr("getDevStatistics")(self, port, address);
}

py::object finalize(py::handle self) {
    // At the interpreter's end the exit hook has closed what was open; what
    // the interpreter collects after it cannot be closed any more.
    if (_Py_IsFinalizing())
        return py::none();
    // A driver whose construction failed early may not have the flag at all.
    py::object active = tk::optional_attr(self, "_active"_n);
    if (active && tk::truthy(active))
        self.attr("close")();
    return py::none();
}

py::object repr(py::handle self) {
    py::dict outer;
    if (!tk::truthy(get(self, "_active"_n))) {
        outer["IoddBaseDriver"] = "invalid";
    } else {
        py::dict inner;
        inner["libaryName"] = self.attr("driverName")();
        inner["driverInfo"] = tk::pellisk("undefIfNone")(self.attr("getDriverInfo")());
        outer["IoddBaseDriver"] = inner;
    }
    return json_text(outer);
}

py::object isAsync() { return py::bool_(false); }

py::object getModuleVersions() {
    py::list modules;
    for (const char* name : {"psutil", "bitstring", "urllib3", "getmac", "icmplib", "matplotlib"})
        modules.append(attr(name));
    for (const char* package : {"pillow", "PySide6", "PyQt6"})
        modules.append(py::str(package));
    return tk::pellisk("getModuleVersions")(modules);
}

}  // namespace IoddBaseDriver

namespace {

constexpr double kTimerEndWait = 1.0;  // at exit, per timer still running
constexpr double kWaitsEnd = 0.5;      // at exit, for the calls woken from their waits

// The base drivers still open are closed, and with them their masters and
// devices, streams stopped and their files closed. A failing close is
// reported and the others still run.
void close_open_drivers() {
    py::object reg = registry();
    if (reg.is_none())
        return;
    py::list drivers = tk::steal(PySequence_List(tk::call_method(reg, "getBaseDrivers"_n).ptr()));
    for (py::handle drv : drivers) {
        try {
            py::object active = tk::optional_attr(drv, "_active"_n);
            if (active && tk::truthy(active))
                tk::call_method(drv, "close"_n);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable(tk::borrow(drv));
        }
    }
}

// Timer threads still running are stopped and waited for, so none of them
// runs on while the interpreter is taken down.
void end_timers() {
    py::object timer = tk::pellisk<"RepeatTimer">();
    py::object current = tk::call(mod("threading", "current_thread"));
    for (py::handle thread : tk::call(mod("threading", "enumerate"))) {
        if (thread.ptr() == current.ptr() || !tk::is_instance(thread, timer))
            continue;
        try {
            tk::call_method(thread, "cancel"_n);
            tk::call_method(thread, "join"_n, py::float_(kTimerEndWait));
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable(tk::borrow(thread));
        }
    }
}

}  // namespace

// At the interpreter's exit, after the program's own threads have ended (the
// driver timers are daemon threads): wakes the calls that still wait on a
// descriptor (their threads would otherwise hold the locks the closes need
// until their time-outs), then closes what the program left open. A thread
// leaving a wait after the hook stays asleep: the interpreter's end would
// unwind it.
void define_exit_hook(py::module_ m) {
    py::object hook =
        tk::function(kModule, "close_open_drivers", "close_open_drivers", {}, nullptr, [] {
            tk::wake_all_waiters(kWaitsEnd);
            close_open_drivers();
            end_timers();
            tk::join_woken_waiters(kWaitsEnd);
            tk::keep_waiters_asleep(kWaitsEnd);
        });
    // Exit functions run last registered first. weakref's, which runs the
    // finalizers left (urllib3 empties its pools' connections there, and a
    // request of a close would then wait for a connection for ever), is
    // registered with the first weakref.finalize: one made and detached here
    // registers it before this hook, so the drivers close first.
    tk::call_method(tk::call(mod("weakref", "finalize"), m, hook), "detach"_n);
    tk::call(mod("atexit", "register"), hook);
}

}  // namespace velmora::korrin
