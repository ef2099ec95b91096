// CommonDriverManager: ports of connected masters, connected devices, IODD
// masters of the higher layer, and the renaming of a master address.
#include "utility/runtime/registry.h"

#include <vector>

namespace velmora::pellisk::runtime {
namespace {

// ------------------------------------------------------------------ ports

// (port table, device driver) of a registered port.
std::pair<py::object, py::object> port_entry(py::handle self, py::handle address, py::handle port) {
    // Tracks what is open under a connected master: device drivers by port, and the higher layer's
    // objects by (address, port) pair or by family and address. A port table comes and goes with
    // the active registration of its master, so adding a port or renaming fails for an address
    // without one. A forced port removal disconnects the device driver, whose disconnect comes
    // back into removePort with force None. Renaming moves the entries of these tables and of the
    // address lists, and it checks the target address before the first change.
    py::object table = find(ports(self), address);
    // An inactive master and an active one without open ports end in the same error, since an
    // empty table is falsy too.
    if (!table || !tk::truthy(table))
        runtime::driver_error({"Cannot access port for inactive "_n, text(address), "."_n});
    py::object drv = find(table, port);
    if (!drv)
        runtime::driver_error(
            {"Port "_n, text(port), " not available for "_n, text(address), "."_n});
    return {table, drv};
}

// The answer has three shapes: None for an inactive master, the empty table itself when no port is
// open, otherwise a bool. Callers should test its truth, as add_port does, and not compare it with
// False.
py::object check_active_ports(py::handle self, py::handle address, py::handle port) {
    py::object table = find(ports(self), address);
    if (!table)
        return py::none();
    if (!tk::truthy(table))
        return table;
    return py::bool_(tk::contains(table, port));
}

void add_port(py::handle self, py::handle address, py::handle port, py::handle drv) {
    // An inactive master passes this check, because None is falsy, and is caught by the table
    // lookup below.
    if (tk::truthy(tk::call_method(self, "checkActivePorts"_n, address, port)))
        runtime::driver_error(
            {"Master "_n, text(address), " has already active port "_n, text(port), "."_n});
    // KeyError, and no change, when the master is not active.
    tk::set_item(tk::item(ports(self), address), port, drv);
}

// force has three meanings. False refuses while the device driver is connected, True disconnects
// it first, and None drops the entry without asking the driver.
void remove_port(py::handle self, py::handle address, py::handle port, py::handle force) {
    // Raises when the port is not registered, so a second removal of the same port fails instead
    // of passing silently.
    py::object entry = tk::call_method(self, "_getPort"_n, address, port);
    auto [table, drv] = tk::unpack_pair(entry);
    // None: the device driver releases its own port, unchecked.
    if (!force.is_none() && tk::truthy(tk::call_method(drv, "connected"_n))) {
        if (!tk::truthy(force))
            runtime::driver_error({"Cannot remove active master "_n, text(address), "."_n});
        // Its disconnect releases the port itself (removePort with force None).
        tk::call_method(drv, "disconnect"_n);
    }
    // After a forced disconnect the nested removePort has usually dropped the entry already; pop()
    // then finds nothing and changes nothing. It does the work when the driver was not connected
    // or force is None.
    pop(table, port);
}

// An inactive address gives an empty list, because getPorts answers with an empty dict for it.
py::list port_drivers(py::handle self, py::handle address) {
    // Any falsy address, an empty string as well as None, selects the ports of all masters.
    if (tk::truthy(address))
        return values_of(tk::call_method(self, "getPorts"_n, address));
    // Snapshots, so a port registered meanwhile by another thread cannot
    // break the scan.
    py::list all;
    for (py::handle table : values_of(ports(self)))
        for (py::handle drv : values_of(table))
            all.append(drv);
    return all;
}

// ------------------------------------------------------ connected devices

// Port numbers of the device pairs of one master, or all pairs.
py::list connected_dev_ports(py::handle self, py::handle address) {
    py::list pairs = keys_of(open_devs(self));  // one step; the scan works on the copy
    if (!tk::truthy(address))
        return pairs;
    // With the keys ("A", 1), ("A", 2) and ("B", 1), address "A" gives [1, 2], while None has
    // already returned the three pairs.
    py::list result;
    for (py::handle pair : pairs) {
        py::object first = tk::steal(PySequence_GetItem(pair.ptr(), 0));
        if (tk::compare(first, address, Py_EQ))
            result.append(tk::steal(PySequence_GetItem(pair.ptr(), 1)));
    }
    return result;
}

// ----------------------------------------------------------- IODD masters

std::pair<py::object, py::object> iodd_master_key(py::handle master) {
    // Family and address are read from the object at each call, so an entry is found again only
    // while both still match the keys it was stored under.
    py::object drv = get(master, "_master"_n);
    return {tk::call_method(drv, "getBaseDriverType"_n), get(master, "address"_n)};
}

// An unknown family, an empty one and an unknown address all give None, never an exception.
py::object iodd_master(py::handle self, py::handle family, py::handle address) {
    py::object table = find(iodd_masters(self), family);
    if (!table || !tk::truthy(table))
        return py::none();
    py::object master = find(table, address);
    return master ? master : py::none();
}

// ---------------------------------------------------------------- renaming

// adict[new] = adict.pop(old) when old is a key; equal names keep the entry.
void rename_key(py::handle adict, py::handle old_key, py::handle new_key) {
    // For equal names the write would land on the same entry and the delete after it would drop
    // that entry, so they return early. A missing old key is no error, which lets the rename try
    // each table in turn.
    if (!tk::contains(adict, old_key) || tk::compare(old_key, new_key, Py_EQ))
        return;
    // Written before the old key is deleted, so a failing write leaves the old entry in place. An
    // entry already under the new key would be replaced; rename_address rules that out beforehand
    // through address_taken().
    tk::set_item(adict, new_key, tk::item(adict, old_key));
    if (PyObject_DelItem(adict.ptr(), old_key.ptr()) < 0)
        throw py::error_already_set();
}

// Builds the same key shape as the table of connected devices. Tuples compare by value, so a new
// pair finds an entry stored under an equal one.
py::object port_pair(py::handle address, py::handle port) {
    return tk::steal(PyTuple_Pack(2, address.ptr(), port.ptr()));
}

// True when an entry of another master already stands under `address`.
bool address_taken(py::handle self, py::handle address) {
    // The address lists are not searched here; the last loop of rename_address handles a name that
    // they already hold.
    for (py::object table : {masters(self), open_masters(self), ports(self)})
        if (tk::contains(table, address))
            return true;
    for (py::handle family : values_of(iodd_masters(self)))
        if (tk::contains(family, address))
            return true;
    for (py::handle pair : keys_of(open_devs(self)))
        if (tk::compare(tk::steal(PySequence_GetItem(pair.ptr(), 0)), address, Py_EQ))
            return true;
    return false;
}

void rename_address(py::handle self, py::handle old_addr, py::handle new_addr) {
    // KeyError, and no change, when the old address is not active.
    py::object port_table = tk::item(ports(self), old_addr);
    // Comes after the lookup, so renaming an address to itself does nothing for an active master
    // but still raises KeyError for an inactive one.
    if (tk::compare(old_addr, new_addr, Py_EQ))
        return;
    // Has to precede the first write: rename_key() replaces what it finds under the new key and
    // would silently drop another master's entry.
    if (address_taken(self, new_addr))
        runtime::driver_error({"Master already registered for "_n, text(new_addr), "."_n});

    // The higher layer's device objects of the master follow the new name.
    for (py::handle drv : values_of(port_table)) {
        // A port opened without a higher-layer device object has nothing to update here; its
        // driver moves along with the port table.
        py::object dev = get(drv, "_connectediodd"_n);
        if (!tk::truthy(dev))
            continue;
        // The pair is (address, port). A tuple cannot be changed in place, so the port is taken
        // out and a new pair built around it.
        py::object port = tk::steal(PySequence_GetItem(get(dev, "_port"_n).ptr(), 1));
        set(dev, "_port"_n, port_pair(new_addr, port));
        set(get(dev, "_device"_n), "_address"_n, new_addr);
    }

    // Only the keys change. The port table keeps its identity, so a reference to it fetched before
    // the rename stays current.
    for (py::object table : {masters(self), open_masters(self), ports(self)})
        rename_key(table, old_addr, new_addr);
    for (py::handle family : values_of(iodd_masters(self)))
        rename_key(family, old_addr, new_addr);
    // The loop runs over a copy of the keys, as each rename adds and deletes entries. Renaming "A"
    // to "B" turns ("A", 3) into ("B", 3) and leaves ("C", 3) alone.
    py::object devs = open_devs(self);
    for (py::handle pair : keys_of(devs)) {
        py::object first = tk::steal(PySequence_GetItem(pair.ptr(), 0));
        if (tk::compare(first, old_addr, Py_EQ))
            rename_key(devs, pair,
                       port_pair(new_addr, tk::steal(PySequence_GetItem(pair.ptr(), 1))));
    }
    // values_of() copies the outer table but hands out the stored lists themselves, so these edits
    // reach the registry. The new address moves to the end: renaming A to B in [A, C] gives [C,
    // B].
    for (py::object table : {addresses(self), open_addresses(self)}) {
        for (py::handle list : values_of(table)) {
            if (!tk::contains(list, old_addr))
                continue;
            tk::call_method(list, "remove"_n, old_addr);
            // Keeps the address from standing twice in one list, since a later removal takes out
            // only the first occurrence.
            if (!tk::contains(list, new_addr))
                tk::call_method(list, "append"_n, new_addr);
        }
    }
}

}  // namespace

void port_methods(tk::Class& c) {
    // Ports of connected masters.
    c.def("addPort", {"self", "address", "port", "drv"},
          "Register the device driver open on a port of a connected master; raises DriverException "
          "when the port has one.",
          [](py::handle self, py::handle address, py::handle port, py::handle drv) {
              add_port(self, address, port, drv);
          });
    c.def("getPorts", {"self", "address"},
          "The open ports of a connected master: port to device driver.",
          [](py::handle self, py::handle address) -> py::object {
              // For an active master this is the live table, which changes as ports open and
              // close. The empty dict for an inactive one is new each time and writing to it
              // registers nothing.
              py::object table = find(ports(self), address);
              return table ? table : py::dict();
          });
    c.def("checkActivePorts", {"self", "address", "port"},
          "Whether a port of a master has an open device driver.",
          [](py::handle self, py::handle address, py::handle port) {
              return check_active_ports(self, address, port);
          });
    c.def("getPortDriver", {"self", "address", "port"},
          "The device driver open on a port of a master.",
          [](py::handle self, py::handle address, py::handle port) {
              return port_entry(self, address, port).second;
          });
    c.def("getPortDrivers", {"self", tk::arg("address") = py::none()},
          "The open device drivers of a master (of all masters when None).",
          [](py::handle self, py::handle address) { return port_drivers(self, address); });
    c.def("removePort", {"self", "address", "port", tk::arg("force") = false},
          "force (bool or None)",
          [](py::handle self, py::handle address, py::handle port, py::handle force) {
              remove_port(self, address, port, force);
          });
    // removePort calls this through the instance and unpacks the result, so an override has to
    // return a pair of table and driver as well.
    c.def("_getPort", {"self", "address", "port"},
          [](py::handle self, py::handle address, py::handle port) {
              auto [table, drv] = port_entry(self, address, port);
              return py::make_tuple(table, drv);
          });

    // Connected devices of the higher layer, keyed by (address, port).
    constexpr const char* kDevDoc = "aName: tuple of address, port";
    // An entry under the same pair is replaced without an error, unlike in addPort. The key needs
    // the address at index 0 and the port at index 1, because the port scan and the rename read it
    // by position.
    c.def("addConnectedDev", {"self", "aName", "aDev"}, kDevDoc,
          [](py::handle self, py::handle aName, py::handle aDev) {
              tk::set_item(open_devs(self), aName, aDev);
          });
    c.def("getConnectedDev", {"self", "aName"}, kDevDoc,
          [](py::handle self, py::handle aName) -> py::object {
              py::object dev = find(open_devs(self), aName);
              return dev ? dev : py::none();
          });
    c.def("getConnectedDevs", {"self"}, "The connected devices: (address, port) to object.",
          [](py::handle self) { return values_of(open_devs(self)); });
    c.def("getConnectedDevPorts", {"self", tk::arg("address") = py::none()},
          "The ports with connected devices of a master (all (address, port) pairs when None).",
          [](py::handle self, py::handle address) { return connected_dev_ports(self, address); });
    c.def("removeConnectedDev", {"self", "aName"}, kDevDoc, [](py::handle self, py::handle aName) {
        // Called without a default, so an unknown pair raises KeyError, while getConnectedDev
        // returns None for it. The removed object is returned to the caller.
        return tk::call_method(open_devs(self), "pop"_n, aName);
    });

    // IoddMaster objects of the higher layer, per family and address.
    c.def("getIoddMaster", {"self", "baseType", "address"},
          "The higher layer's master object of a family and address.",
          [](py::handle self, py::handle baseType, py::handle address) {
              return iodd_master(self, baseType, address);
          });
    c.def("getIoddMasters", {"self"}, "The higher layer's master objects by family.",
          [](py::handle self) {
              // One flat list, family after family, with neither the class nor the address of each
              // object.
              py::list all;
              for (py::handle family : values_of(iodd_masters(self)))
                  for (py::handle master : values_of(family))
                      all.append(master);
              return all;
          });
    c.def("addIoddMaster", {"self", "master"}, "Register a master object of the higher layer.",
          [](py::handle self, py::handle master) {
              auto [family, address] = iodd_master_key(master);
              // Asked first, because the write below would replace an existing master without
              // notice.
              if (tk::truthy(tk::call_method(self, "getIoddMaster"_n, family, address)))
                  runtime::driver_error({"Master already registered for "_n, text(address), "."_n});
              // KeyError, and no change, for a family without a base driver.
              tk::set_item(tk::item(iodd_masters(self), family), address, master);
          });
    c.def("removeIoddMaster", {"self", "master"}, "Unregister a master object of the higher layer.",
          [](py::handle self, py::handle master) {
              auto [family, address] = iodd_master_key(master);
              if (!tk::truthy(tk::call_method(self, "getIoddMaster"_n, family, address)))
                  runtime::driver_error({"No master registered for "_n, text(address), "."_n});
              // Reached only when the lookup above found a master, so a missing one is reported as
              // a DriverException and not as a KeyError.
              pop(tk::item(iodd_masters(self), family), address);
          });

    // Renaming a master address.
    c.def("renameAddress", {"self", "oldAddr", "newAddr"},
          "Move a connected master and its open ports to a new address.",
          [](py::handle self, py::handle oldAddr, py::handle newAddr) {
              rename_address(self, oldAddr, newAddr);
          });
    c.def_static("_renameKey", {"adict", "old", "new"},
                 [](py::handle adict, py::handle old_key, py::handle new_key) {
                     rename_key(adict, old_key, new_key);
                 });
}

}  // namespace velmora::pellisk::runtime
