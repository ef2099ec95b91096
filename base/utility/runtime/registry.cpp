// CommonDriverManager: the process-wide registry of base drivers, master
// drivers and connected masters, with the forced removal cascade.
#include "utility/runtime/registry.h"

namespace velmora::pellisk {
namespace {

using namespace runtime;

// Implements a registry whose tables are eight dict attributes of the Python instance.
// Registration goes top down: a base driver creates the address lists of its family, a master
// joins its family's list, and a connected master adds an open entry with a port table. Removal
// runs the path backwards; with force, removing a base driver removes its masters, which in turn
// drop their ports and disconnect. The removal methods call each other through the Python
// instance, so an override takes part. Log lines are written only while the class attribute iodd
// is truthy.
py::object driver_name(py::handle drv) { return text(tk::call_method(drv, "driverName"_n)); }

// The result has to be the exact class of a registered base driver, since the per-family tables
// are keyed by that class.
py::object family_of(py::handle master) { return tk::call_method(master, "getBaseDriverType"_n); }

// drv.disconnect(None, force, removeDriverOrigin=True)
void disconnect_master(py::handle drv, py::handle force) {
    // Built once and kept for the life of the process; if building throws, the static stays
    // uninitialised and the next call tries again.
    static PyObject* kwnames = [] {
        PyObject* t = PyTuple_Pack(1, "removeDriverOrigin"_n.ptr());
        if (!t)
            throw py::error_already_set();
        return t;
    }();
    // The count of 3 passed below covers drv itself, None and force. The fourth slot is the value
    // for the one keyword in kwnames.
    PyObject* slots[] = {drv.ptr(), Py_None, force.ptr(), Py_True};
    tk::steal(PyObject_VectorcallMethod("disconnect"_n.ptr(), slots, 3, kwnames));
}

// The product name and the serial-number suffix of the connect line, from the
// master's cached master info only: the line never talks to the master.
std::pair<py::object, py::object> master_identity(py::handle drv) {
    // Without cached info the name stays None and the suffix empty, so the connect line ends in
    // "None".
    py::object name = py::none();
    py::object suffix = py::reinterpret_borrow<py::object>(""_n);
    py::object info = tk::optional_attr(drv, "_masterInfo"_n);
    if (!info || !tk::truthy(info))
        return {name, suffix};
    name = tk::call_method(info, "get"_n, "Product Name"_n);
    // An empty product name counts as missing, and the product code takes its place.
    if (!tk::truthy(name))
        name = tk::call_method(info, "get"_n, "Product Code"_n);
    py::object serial = tk::call_method(info, "get"_n, "Serial Number"_n);
    if (tk::truthy(serial))
        suffix = tk::concat({", S/N: "_n, text(serial)});
    return {name, suffix};
}

// Every entry of a master address, dropped without asking its driver: what a
// forced removal leaves of a master whose removal failed.
void forget_master(py::handle self, py::handle address, py::handle family) {
    // The family comes in as an argument because asking the driver for it may be the very step
    // that failed. Absent entries are skipped by pop and remove_first, so this also finishes a
    // removal that stopped halfway.
    pop(ports(self), address);
    pop(open_masters(self), address);
    remove_first(find(open_addresses(self), family), address);
    pop(masters(self), address);
    remove_first(find(addresses(self), family), address);
}

// ------------------------------------------------------------ base drivers

void add_base_driver(py::handle cls, py::handle self, py::handle drv) {
    // The exact type is the key, so an instance of a subclass forms a family of its own.
    py::handle family = reinterpret_cast<PyObject*>(Py_TYPE(drv.ptr()));
    py::object table = drivers(self);
    if (tk::contains(table, family))
        runtime::driver_error({"Driver already registered: "_n, driver_name(drv), "."_n});
    // The family gets its entry in all four tables together. The add methods for masters, active
    // masters and IODD masters index these tables directly and raise KeyError for a family that is
    // not there.
    tk::set_item(table, family, drv);
    tk::set_item(addresses(self), family, py::list());
    tk::set_item(open_addresses(self), family, py::list());
    tk::set_item(iodd_masters(self), family, py::dict());
    if (py::object logger = api_logger(cls))
        tk::call_method(logger, "debug"_n, "Opened base driver \"%s\"."_n, driver_name(drv));
}

// Without force, only connected masters block the removal; masters that are registered but not
// active are unregistered along with the base driver.
void remove_base_driver(py::handle cls, py::handle self, py::handle family, py::handle force) {
    // Raises when the family has no base driver, before anything is changed.
    py::object drv = tk::call_method(self, "getBaseDriver"_n, family);
    py::object registered = tk::call_method(self, "getDriverAddresses"_n, family);
    py::object active = tk::call_method(self, "getActiveDriverAddresses"_n, family);
    if (tk::truthy(active) && !tk::truthy(force))
        runtime::driver_error({"Cannot remove active driver "_n, driver_name(drv), "."_n});
    // A copy: each removal shrinks the stored list. A forced removal ends with
    // the family gone whatever a driver's step raised (a disconnect that
    // failed): that master's entries are dropped too, and the first error is
    // raised once the rest is done.
    const bool forced = tk::truthy(force);
    tk::Steps steps;
    for (py::handle address : tk::steal(PySequence_List(registered.ptr()))) {
        // Without force the first failure leaves the function at once: masters handled before it
        // are gone, while the family and its base driver stay registered.
        if (!forced) {
            tk::call_method(self, "removeMasterDriver"_n, address, force);
            continue;
        }
        // run() holds the exception back, so this flag is what tells a finished removal from a
        // failed one.
        bool removed = false;
        steps.run([&] {
            tk::call_method(self, "removeMasterDriver"_n, address, force);
            removed = true;
        });
        // Errors of the clean-up are suppressed, so the one reported stays the error of the
        // removal itself.
        if (!removed)
            tk::quietly([&] { forget_master(self, address, family); });
    }
    // The family's lists go only after the loop, because the removals above still look up and edit
    // them.
    pop(addresses(self), family);
    pop(open_addresses(self), family);
    pop(iodd_masters(self), family);
    // The object really stored under the family is the one that gets closed and named in the log.
    if (py::object removed = pop(drivers(self), family))
        drv = removed;
    // A base driver's close() leaves the registry alone once its family is gone.
    steps.run([&] {
        // A driver without an _active attribute counts as closed, and close() is not called.
        py::object still_active = tk::optional_attr(drv, "_active"_n);
        if (still_active && tk::truthy(still_active))
            tk::call_method(drv, "close"_n);
    });
    // Without force, a failed close() is raised here and no "Closed" line is written. With force
    // the line comes first and the error follows at the end.
    if (!forced)
        steps.rethrow();
    if (py::object logger = api_logger(cls))
        tk::call_method(logger, "debug"_n, "Closed base driver \"%s\"."_n, driver_name(drv));
    steps.rethrow();
}

// ---------------------------------------------------------- master drivers

void add_master_driver(py::handle self, py::handle address, py::handle drv) {
    // One address holds one master across all families, since this table is keyed by address
    // alone.
    py::object table = masters(self);
    if (tk::contains(table, address))
        runtime::driver_error({"Master already registered for "_n, text(address), "."_n});
    // KeyError, and no change, for a family without a base driver.
    py::object family_list = tk::item(addresses(self), family_of(drv));
    // The address is kept twice, in the family's list and as a key of the table; removal has to
    // clear both.
    tk::call_method(family_list, "append"_n, address);
    tk::set_item(table, address, drv);
}

// Unforced, a master that is still connected or has open ports is refused by
// removeActiveMasterDriver. One whose own flag is down and that has no ports loses its active
// entries there and is then unregistered here.
void remove_master_driver(py::handle cls, py::handle self, py::handle address, py::handle force) {
    // Raises for an unknown address before any other step runs.
    py::object drv = tk::call_method(self, "getMasterDriver"_n, address);
    // The registry decides whether the master is active: a master whose own
    // flag is already down may still hold active entries and ports.
    if (tk::contains(open_masters(self), address) ||
        tk::truthy(tk::call_method(drv, "connected"_n)))
        tk::call_method(self, "removeActiveMasterDriver"_n, address, force);
    // Asked before the entry is popped, so a driver that fails to answer leaves the master
    // registered.
    py::object family = family_of(drv);
    if (py::object removed = pop(masters(self), address))
        drv = removed;
    // find() gives a null object when the family is gone, and remove_first() then does nothing.
    remove_first(find(addresses(self), family), address);
    if (py::object logger = api_logger(cls))
        tk::call_method(logger, "debug"_n, "%s master \"%s\" removed"_n, driver_name(drv), address);
}

// ---------------------------------------------------------- active masters

void add_active_master_driver(py::handle cls, py::handle self, py::handle address, py::handle drv) {
    // Only the active tables are consulted; whether the address is also in the table of registered
    // masters is not checked here.
    py::object table = open_masters(self);
    if (tk::contains(table, address))
        runtime::driver_error({"Active master already registered for "_n, text(address), "."_n});
    // Raises KeyError for a family without a base driver, before the connect line is written.
    py::object family_list = tk::item(open_addresses(self), family_of(drv));
    // The connect line is built and written before anything is registered, so
    // a failure there leaves the registry as it was.
    if (py::object logger = api_logger(cls)) {
        // With product name "M1" and serial number 42 the line ends in "M1, S/N: 42".
        auto [name, suffix] = master_identity(drv);
        tk::call_method(logger, "debug"_n, "%s master connected to \"%s\": %s%s"_n,
                        driver_name(drv), address, name, suffix);
    }
    tk::call_method(family_list, "append"_n, address);
    tk::set_item(table, address, drv);
    // The empty table marks the address as active for the port methods: without it addPort raises
    // KeyError, while with it checkActivePorts answers with an empty, falsy table.
    tk::set_item(ports(self), address, py::dict());
}

[[noreturn]] void refuse_active_master(py::handle address) {
    runtime::driver_error({"Cannot remove active master "_n, text(address), "."_n});
}

// The active entries of a master dropped, and the line logged.
void drop_active(py::handle cls, py::handle self, py::handle address, py::object drv) {
    // Asked before the first pop, so a driver that raises here leaves the active entries complete.
    py::object family = family_of(drv);
    pop(ports(self), address);
    // The driver that was actually stored replaces the argument for the log line.
    if (py::object removed = pop(open_masters(self), address))
        drv = removed;
    remove_first(find(open_addresses(self), family), address);
    if (py::object logger = api_logger(cls))
        tk::call_method(logger, "debug"_n, "%s master \"%s\" disconnected"_n, driver_name(drv),
                        address);
}

// Unforced, this only clears entries, and refuses while a port is open or the driver reports a
// connection. With force it removes the ports, then disconnects the master, then drops the
// entries.
void remove_active_master_driver(py::handle cls, py::handle self, py::handle address,
                                 py::handle force) {
    py::object drv = tk::call_method(self, "getActiveMasterDriver"_n, address);
    bool forced = tk::truthy(force);
    // A missing table and an empty one are treated alike below: both mean no open ports.
    py::object port_table = find(ports(self), address);
    tk::Steps steps;
    // These checks run outside the steps, so an error from connected() propagates directly and no
    // entry has been touched.
    if (!forced) {
        if ((port_table && tk::truthy(port_table)) ||
            tk::truthy(tk::call_method(drv, "connected"_n)))
            refuse_active_master(address);
    } else {
        // Forced: every port removed and the master disconnected whatever a
        // port's removal raised (a device's disconnect whose stream stop got
        // no answer); its entries go, and the first error is raised at the end.
        if (port_table && tk::truthy(port_table))
            for (py::handle port : keys_of(port_table))
                steps.run([&] { tk::call_method(self, "removePort"_n, address, port, force); });
        // Stays false only when connected() or the disconnect raised; a master that was already
        // down counts as disconnected.
        bool disconnected = false;
        steps.run([&] {
            if (tk::truthy(tk::call_method(drv, "connected"_n)))
                disconnect_master(drv, force);
            disconnected = true;
        });
        // A master whose own disconnect failed stays active in every table.
        if (!disconnected)
            steps.rethrow();
    }
    // The whole port table goes, including a port whose removal failed. With ports 1 and 2 where
    // port 1 raises, port 2 is still removed, the master disconnected and its entries dropped, and
    // then port 1's error is raised.
    steps.run([&] { drop_active(cls, self, address, drv); });
    steps.rethrow();
}

// Stored list of a family, or a new empty list.
py::object family_list(py::handle table, py::handle family) {
    // A known family gives the stored list itself, so a caller that removes masters while
    // iterating needs a copy, as remove_base_driver takes. The new list for an unknown family is
    // not stored.
    py::object list = find(table, family);
    return list ? list : py::list();
}

[[noreturn]] void no_master(py::handle address) {
    runtime::driver_error({"No master registered for "_n, text(address), "."_n});
}

}  // namespace

void define_driver_registry(py::module_ m) {
    tk::Class c(m, "CommonDriverManager", {}, "Manager for commonly used drivers.");
    // While this is None, api_logger() returns a null object and the registry writes no log lines.
    c.attr("iodd", py::none());
    // Each instance gets its own empty tables. Running __init__ again replaces them, which forgets
    // the registered drivers without closing them.
    c.def("__init__", {"self"}, [](py::handle self) {
        for (py::handle name : {"_drivers"_n, "_addresses"_n, "_masters"_n, "_openAddresses"_n,
                                "_openMasters"_n, "_ports"_n, "_ioddmasters"_n, "_openDevs"_n})
            set(self, name, py::dict());
    });

    // Base drivers, keyed by their exact class.
    c.def("checkBaseDriverActive", {"self", "drvType"},
          "Whether a base driver of the class is registered.",
          [](py::handle self, py::handle drvType) { return tk::contains(drivers(self), drvType); });
    // This is the dict's live view, not a copy as in getMasterDrivers: adding or removing a base
    // driver while iterating over it raises RuntimeError.
    c.def("getBaseDrivers", {"self"}, "The registered base drivers.",
          [](py::handle self) { return tk::call_method(drivers(self), "values"_n); });
    c.def("getBaseDriver", {"self", "drvType"},
          "The registered base driver of a class; raises DriverException when none.",
          [](py::handle self, py::handle drvType) -> py::object {
              if (py::object drv = find(drivers(self), drvType))
                  return drv;
              // driverName is called on the class here, so it has to work without an instance.
              runtime::driver_error({"No driver registered for "_n, driver_name(drvType), "."_n});
          });
    // The owning class is passed along because the logger is reached through its iodd attribute.
    c.def("addBaseDriver", {"self", "drv"},
          "Register a base driver; raises DriverException when its class is already registered.",
          [](tk::Ctx ctx, py::handle self, py::handle drv) {
              add_base_driver(ctx.owner(), self, drv);
          });
    c.def("removeBaseDriver", {"self", "drvType", tk::arg("force") = false},
          "Unregister the base driver of a class (with force its masters first); raises "
          "DriverException while masters are open.",
          [](tk::Ctx ctx, py::handle self, py::handle drvType, py::handle force) {
              remove_base_driver(ctx.owner(), self, drvType, force);
          });

    // Master drivers, keyed by master address.
    c.def(
        "getDriverAddresses", {"self", "drvType"}, "The master addresses of a base-driver class.",
        [](py::handle self, py::handle drvType) { return family_list(addresses(self), drvType); });
    // A new list, so the caller may remove masters while walking through it.
    c.def("getMasterAddresses", {"self"}, "The addresses of the registered master drivers.",
          [](py::handle self) { return keys_of(masters(self)); });
    c.def("getMasterDrivers", {"self"}, "The registered master drivers.",
          [](py::handle self) { return values_of(masters(self)); });
    c.def("getMasterDriver", {"self", "address"},
          "The master driver of an address; raises DriverException when none.",
          [](py::handle self, py::handle address) -> py::object {
              if (py::object drv = find(masters(self), address))
                  return drv;
              no_master(address);
          });
    c.def("checkMasterDriver", {"self", "address"},
          "Whether a master driver is registered for the address.",
          [](py::handle self, py::handle address) { return tk::contains(masters(self), address); });
    c.def("addMasterDriver", {"self", "address", "drv"},
          "Register a master driver for an address; raises DriverException when one is registered.",
          [](py::handle self, py::handle address, py::handle drv) {
              add_master_driver(self, address, drv);
          });
    c.def("removeMasterDriver", {"self", "address", tk::arg("force") = false},
          "Unregister the master driver of an address (disconnecting it with force).",
          [](tk::Ctx ctx, py::handle self, py::handle address, py::handle force) {
              remove_master_driver(ctx.owner(), self, address, force);
          });

    // Connected masters.
    c.def("getActiveDriverAddresses", {"self", "drvType"},
          "The addresses of the connected masters of a base-driver class.",
          [](py::handle self, py::handle drvType) {
              return family_list(open_addresses(self), drvType);
          });
    c.def("getActiveMasterAddresses", {"self"}, "The addresses of the connected masters.",
          [](py::handle self) { return keys_of(open_masters(self)); });
    c.def("getInactiveMasterAddresses", {"self"},
          "The addresses of the registered masters that are not connected.", [](py::handle self) {
              // Keeps the order of registration: with masters A, B and C of which B is open, the
              // result is [A, C].
              py::object active = open_masters(self);
              py::list inactive;
              for (py::handle address : keys_of(masters(self)))
                  if (!tk::contains(active, address))
                      inactive.append(address);
              return inactive;
          });
    c.def("getActiveMasterDrivers", {"self"}, "The connected master drivers.",
          [](py::handle self) { return values_of(open_masters(self)); });
    // remove_active_master_driver relies on this raising for an address that is not active, so it
    // needs no check of its own.
    c.def("getActiveMasterDriver", {"self", "address"},
          "The connected master driver of an address; raises DriverException when none.",
          [](py::handle self, py::handle address) -> py::object {
              if (py::object drv = find(open_masters(self), address))
                  return drv;
              runtime::driver_error({"No active master registered for "_n, text(address), "."_n});
          });
    c.def("checkActiveMasterDriver", {"self", "address"},
          "Whether the master of the address is connected.",
          [](py::handle self, py::handle address) {
              return tk::contains(open_masters(self), address);
          });
    c.def("addActiveMasterDriver", {"self", "address", "drv"}, "Register a master as connected.",
          [](tk::Ctx ctx, py::handle self, py::handle address, py::handle drv) {
              add_active_master_driver(ctx.owner(), self, address, drv);
          });
    c.def("removeActiveMasterDriver", {"self", "address", tk::arg("force") = false},
          "Register a master as disconnected (with force its open devices are closed); raises "
          "DriverException while devices are open.",
          [](tk::Ctx ctx, py::handle self, py::handle address, py::handle force) {
              remove_active_master_driver(ctx.owner(), self, address, force);
          });

    // The port, device and renaming methods join this class and work on the same tables that
    // __init__ creates.
    runtime::port_methods(c);
    c.finish();
}

}  // namespace velmora::pellisk
