// Communication statistics: the global object, its master and device views,
// and the statistics of one connection.
#include "utility/statistics/statistics.h"

#include <array>

namespace velmora::pellisk {
namespace statistics {
namespace {

using Names5 = std::array<py::handle, 5>;

// Tables keyed by master selector that hold one record per master, in the
// order of _driverStats, with the class of their records.
const Names5& master_tables() {
    // Built on the first call and kept for the life of the process. check_master pairs entry i
    // with kMasterRecords[i], and master_view_report picks entries by index, so a change of order
    // here has to be carried into both.
    static const Names5 names{"discoveryAllDuration"_n, "discoveryAddrDuration"_n,
                              "discoveryAllRepeats"_n, "discoveryAddrRepeats"_n,
                              "masterConnectDuration"_n};
    return names;
}
// Paired by index with master_tables(): entry 2, discoveryAllRepeats, gets a plain Stat, while
// entry 4, masterConnectDuration, gets a StatSec.
constexpr const char* kMasterRecords[] = {"StatMs", "StatMs", "Stat", "Stat", "StatSec"};

// Tables keyed by master selector that hold a port dictionary per master, in
// the order of every port report, with the class of their records.
const Names5& port_tables() {
    // The order is that of the keys in the port reports and also pairs entry i with
    // kPortRecords[i] in check_dev, so both lists must change together.
    static const Names5 names{"drvConnectDuration"_n, "receiveRepeats"_n, "sendRepeats"_n,
                              "receiveDuration"_n, "sendReceiveDuration"_n};
    return names;
}
constexpr const char* kPortRecords[] = {"StatSec", "Stat", "Stat", "StatMs", "StatMs"};

// The eleven totals of the global report, in report order.
const std::array<py::handle, 11>& report_tables() {
    // The five master tables, the five port tables and devConnectDuration. The last stands in
    // neither of the shorter lists because its keys are (address, port) pairs rather than master
    // selectors, so code that walks those lists handles it separately.
    static const std::array<py::handle, 11> names{
        "discoveryAllDuration"_n, "discoveryAddrDuration"_n, "discoveryAllRepeats"_n,
        "discoveryAddrRepeats"_n, "masterConnectDuration"_n, "drvConnectDuration"_n,
        "devConnectDuration"_n,   "receiveRepeats"_n,        "sendRepeats"_n,
        "receiveDuration"_n,      "sendReceiveDuration"_n};
    return names;
}

// ------------------------------------------------------------------ helpers

// mapping[key], or a null object when the key is missing.
py::object find(py::handle mapping, py::handle key) {
    // An exact dict is read directly, so a miss costs no exception. Dict subclasses and other
    // mappings go through PyObject_GetItem, which honours their own __getitem__ and __missing__.
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        // Null means either a miss or a failed lookup, for example an unhashable key; the error
        // indicator tells the two apart.
        if (!v && PyErr_Occurred())
            throw py::error_already_set();
        return v ? tk::borrow(v) : py::object();
    }
    return tk::steal_unless(PyObject_GetItem(mapping.ptr(), key.ptr()), PyExc_KeyError);
}

// Uses the general item protocol, so containers other than plain dicts work too.
void put(py::handle container, py::handle key, py::handle value) {
    if (PyObject_SetItem(container.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// `value in seq` by identity (records and tables define no equality).
bool holds(py::handle seq, py::handle value) {
    // Tables are dictionaries, and Python compares those by content: two empty tables would be
    // equal. Identity keeps clear_global from taking one empty table for another.
    for (py::handle h : seq)
        if (h.is(value))
            return true;
    return false;
}

// Called without arguments, so a Stat, StatMs or StatSec made here takes the default history
// length of 10 samples.
py::object new_record(const char* cls) { return attr(cls)(); }

// A non-empty single text becomes a one-element list.
py::object listed(py::handle value) {
    // Without the wrapping, a loop over "Sim" would yield "S", "i" and "m", and a membership test
    // would match substrings. An empty text is passed on unchanged; being false, it counts as no
    // filter for the callers.
    if (PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) > 0) {
        py::list l;
        l.append(value);
        return l;
    }
    return tk::borrow(value);
}

// The names to clear: the given ones, or all statistics of the object.
py::object value_names(py::handle self, py::handle values) {
    py::object names = listed(values);
    // None, an empty text and an empty list mean the same here: the names that init_base collected
    // in _statNames.
    if (!tk::truthy(names))
        return get(self, "_statNames"_n);
    return names;
}

// The text is the head followed by str(what), so an unknown driver "X" gives "Driver not found:
// X".
[[noreturn]] void key_error(const char* head, py::handle what) {
    tk::raise(PyExc_KeyError, tk::concat({py::str(head), py::str(what)}));
}

// `a, b, c = seq` with the interpreter's unpacking errors.
std::array<py::object, 3> unpack3(py::handle seq) {
    // Any iterable is accepted, so an overriding getDeviceSel may return a list as well as a
    // tuple. The length is checked before the items are read.
    py::object t = tk::steal(PySequence_Tuple(seq.ptr()));
    Py_ssize_t n = PyTuple_GET_SIZE(t.ptr());
    if (n < 3)
        tk::raise_builtin(PyExc_ValueError, "not enough values to unpack (expected 3, got " +
                                                std::to_string(n) + ")");
    if (n > 3)
        tk::raise_builtin(PyExc_ValueError, "too many values to unpack (expected 3)");
    return {tk::item(t, 0), tk::item(t, 1), tk::item(t, 2)};
}

// Simulated drivers get a fixed selector in master_sel and device_sel, so the address handed in
// has no influence on their key.
bool is_sim(py::handle name) { return tk::compare(name, "Sim"_n, Py_EQ); }

// The name comes from the driver's baseDrv, not from the driver itself. The selector functions use
// it where the address, too, is read from the driver or its master instead of being passed in.
py::object family_of(py::handle drv) {
    return tk::call_method(get(drv, "baseDrv"_n), "driverName"_n);
}

// Statistics.stat: the report of one record, None without one.
py::object report(py::handle record) {
    // A null object is what find() returns for a missing key. Treating it like None lets a report
    // keep the key of a table that has no record yet.
    if (!record || record.is_none())
        return py::none();
    return tk::call_method(record, "getStat"_n);
}

// Statistics.mergestat: the merged report of a table or port dictionary.
py::object merged(py::handle stats) {
    // An empty table gives None without building a merge. A table whose records hold no samples
    // gives None as well, since getStat returns None for a count of 0.
    if (stats.is_none() || !tk::truthy(stats))
        return py::none();
    // StatMerge flattens one level of dictionaries, so this works for both shapes: a port
    // dictionary yields its records, and a port table yields one port dictionary per master, whose
    // records are then merged.
    py::object members = tk::steal(PySequence_List(tk::call_method(stats, "values"_n).ptr()));
    return tk::call_method(attr("StatMerge")(members), "getStat"_n);
}

// Statistics._clearStat: a record, or every record inside a dictionary.
void clear_stat(py::handle astat) {
    // Recurses through the table layout: in a port table the first level is keyed by master
    // selector, the second by port, and the third step reaches the record. Records are reset in
    // place, because the views hold references to the same objects.
    if (PyDict_Check(astat.ptr())) {
        tk::Nesting level(" while clearing statistics");
        // Iterates over a copy, since clear is a Python method that may run other code, and a
        // dictionary that changes size while it is iterated raises an error.
        py::list members = tk::steal(PySequence_List(tk::call_method(astat, "values"_n).ptr()));
        for (py::handle member : members)
            clear_stat(member);
    } else {
        tk::call_method(astat, "clear"_n);
    }
}

// The per-port report of one port of a master: its record in each port table.
py::dict port_report(py::handle source, py::handle sel, py::handle port) {
    py::dict d;
    // Serves two sources. With sel the source is the global object, whose tables lead from
    // selector to port dictionary; without it the source is a master view, whose attributes are
    // already the port dictionaries. A selector or port that is missing gives None under that
    // table's name.
    for (py::handle table : port_tables()) {
        py::object ports = get(source, table);
        if (sel)
            ports = find(ports, sel);
        py::object record = ports ? find(ports, port) : py::object();
        d[table] = report(record);
    }
    return d;
}

// ----------------------------------------------------------- BaseStatistics

void init_base(py::handle self) {
    // The list is stored first and filled afterwards through the same object. The scan sees the
    // attributes that exist at this moment, which is why the derived classes here set their
    // statistics first and call this initializer last; a record added later would be missing from
    // _statNames and so from a clear without names.
    py::list names;
    set(self, "_statNames"_n, names);
    py::object stat_class = attr("Stat");
    // dir() returns sorted names, so _statNames is in alphabetical order and not in report order.
    py::object all = tk::steal(PyObject_Dir(self.ptr()));
    for (py::handle name : all) {
        // Leaves out private attributes such as _cache and _addrPorts. They are dictionaries too,
        // and would otherwise be listed as statistics and walked by clear. The length test comes
        // first because an empty name has no character 0 to read.
        if (PyUnicode_Check(name.ptr()) && PyUnicode_GET_LENGTH(name.ptr()) > 0 &&
            PyUnicode_READ_CHAR(name.ptr(), 0) == '_')
            continue;
        // Reading the attribute also runs properties; an exception raised by one ends the
        // initialization.
        py::object value = get(self, name);
        int is_stat = PyObject_IsInstance(value.ptr(), stat_class.ptr());
        if (is_stat < 0)
            throw py::error_already_set();
        // Subclasses of Stat count as well, so StatMs and StatSec records are listed. Plain values
        // such as the active flag or the error count of a connection are not.
        if (PyDict_Check(value.ptr()) || is_stat)
            names.append(name);
    }
}

py::object statistic(py::handle self, py::handle name) {
    // Looks up the attribute itself and does not consult _statNames. A missing attribute is
    // reported as a KeyError that carries the requested name.
    py::object value = tk::optional_attr(self, name);
    if (!value)
        key_error("Statistic not found: ", name);
    return value;
}

void define_base(py::module_ m) {
    tk::Class c(m, "BaseStatistics", {}, "Base Statistics");
    c.def("__init__", {"self"}, [](py::handle self) { init_base(self); });
    c.def("getStatistic", {"self", "name"}, "The statistic record of a name.",
          [](py::handle self, py::handle name) -> py::object { return statistic(self, name); });
    c.finish();
}

// --------------------------------------------------------------- Statistics

py::object master_sel(py::handle drv, py::handle addr) {
    // Three cases, tested in this order: a simulated driver gives (name, "sim"); a given address
    // gives (name, address) with the driver's own name; otherwise name and address are both
    // derived from the driver object. An empty address counts as not given.
    py::object n = tk::call_method(drv, "driverName"_n);
    if (is_sim(n))
        return py::make_tuple(n, "sim"_n);
    if (!addr.is_none() && tk::truthy(addr))
        return py::make_tuple(n, addr);
    return py::make_tuple(family_of(drv), get(drv, "address"_n));
}

py::object device_sel(py::handle drv, py::handle port, py::handle address) {
    py::object n = tk::call_method(drv, "driverName"_n);
    if (is_sim(n))
        return py::make_tuple(n, "sim"_n, 0);
    // Without a port, a driver that has a master is taken as a device: the address comes from the
    // master and the port from the driver, and an address argument is not used. A driver without a
    // master falls through, and its key may then hold None as port.
    if (port.is_none()) {
        if (py::object master = tk::optional_attr(drv, "master"_n))
            return py::make_tuple(family_of(drv), get(master, "address"_n), get(drv, "port"_n));
    }
    // The tests are for None and not for truth, so port 0 is a valid port.
    if (address.is_none())
        return py::make_tuple(family_of(drv), get(drv, "address"_n), port);
    return py::make_tuple(n, address, port);
}

void init_statistics(tk::Ctx ctx, py::handle self, py::handle drivers) {
    py::list names;
    for (py::handle cls : drivers)
        names.append(tk::call_method(cls, "driverName"_n));
    set(self, "active"_n, py::bool_(true));
    // The tables must exist before _driverStats collects them below and before the base
    // initializer scans the object.
    for (py::handle table : report_tables())
        set(self, table, py::dict());
    set(self, "_cache"_n, py::dict());
    // Maps an address to the list of its known ports. "sim" is entered at once, so clear accepts
    // it as an address before a simulated driver has been used.
    py::dict addr_ports;
    addr_ports["sim"_n] = py::list();
    set(self, "_addrPorts"_n, addr_ports);
    // Holds the ten table objects themselves, not copies, because clear_global recognizes a table
    // by identity. Putting a new dictionary into one of these attributes would break that match.
    py::list driver_stats;
    for (py::handle table : master_tables())
        driver_stats.append(get(self, table));
    for (py::handle table : port_tables())
        driver_stats.append(get(self, table));
    set(self, "_driverStats"_n, driver_stats);
    set(self, "_driverNames"_n, names);
    // Last on purpose: the base initializer records the tables set above in _statNames.
    ctx.super(self).attr("__init__")();
}

void check_master(py::handle self, py::handle sel) {
    // One table stands for its group: the five master tables are filled together, so a selector
    // found in the first is taken to be in the others. Existing records are kept, which makes
    // repeated calls harmless to collected samples.
    if (!tk::contains(get(self, "discoveryAllDuration"_n), sel)) {
        for (std::size_t i = 0; i < 5; ++i)
            put(get(self, master_tables()[i]), sel, new_record(kMasterRecords[i]));
    }
    // The port dictionaries start empty; check_dev adds the records port by port.
    if (!tk::contains(get(self, "receiveRepeats"_n), sel)) {
        for (py::handle table : port_tables())
            put(get(self, table), sel, py::dict());
    }
}

void check_dev(py::handle self, py::handle drv_name, py::handle addr, py::handle port) {
    // Two keys for the same device: with driver D, address A and port 3, the port tables are
    // reached by (D, A) and then 3, while devConnectDuration uses (A, 3).
    py::tuple msel = py::make_tuple(drv_name, addr);
    py::tuple dsel = py::make_tuple(addr, port);
    get(self, "checkMaster"_n)(msel);
    // receiveRepeats stands for the five port tables here. checkMaster has run just before, so the
    // port dictionary for msel exists.
    if (!tk::contains(tk::item(get(self, "receiveRepeats"_n), msel), port)) {
        for (std::size_t i = 0; i < 5; ++i)
            put(tk::item(get(self, port_tables()[i]), msel), port, new_record(kPortRecords[i]));
    }
    // Tested separately from the port tables because the key has no driver name: a second driver
    // at the same address and port finds the record already there and shares it.
    py::object dev = get(self, "devConnectDuration"_n);
    if (!tk::contains(dev, dsel))
        put(dev, dsel, new_record("StatSec"));
}

py::object master_view(py::handle self, py::handle drv, py::handle addr) {
    py::object sel = get(self, "getMasterSel"_n)(drv, addr);
    py::object cache = get(self, "_cache"_n);
    // Tests for a non-null object, not for Python truth. Master keys have two parts and device
    // keys three, so both kinds of view can share one cache.
    if (py::object view = find(cache, sel))
        return view;
    // The constructor calls checkMaster, so the table entries exist once the view does. The view
    // enters the cache last; if anything before that raises, no half-made view is kept.
    py::object view = attr("MasterStatistics")(self, drv, addr);
    py::object addr_ports = get(self, "_addrPorts"_n);
    py::object address = tk::item(sel, 1);
    // Registers the address even without ports, since clear_global checks address filters against
    // the keys of this mapping.
    if (!tk::contains(addr_ports, address))
        put(addr_ports, address, py::list());
    put(cache, sel, view);
    return view;
}

py::object device_view(py::handle self, py::handle drv, py::handle port, py::handle address) {
    py::object sel = get(self, "getDeviceSel"_n)(drv, port, address);
    py::object cache = get(self, "_cache"_n);
    if (py::object view = find(cache, sel))
        return view;
    // Building the view runs checkDev, which creates the records of this port.
    py::object view = attr("DevStatistics")(self, drv, port, address);
    py::object addr_ports = get(self, "_addrPorts"_n);
    py::object addr = tk::item(sel, 1);
    py::object ports = find(addr_ports, addr);
    if (!ports) {
        ports = py::list();
        put(addr_ports, addr, ports);
    }
    py::object p = tk::item(sel, 2);
    // Another driver may already have registered the same port at this address; the test keeps the
    // list free of duplicates.
    if (!tk::contains(ports, p))
        get(ports, "append"_n)(p);
    put(cache, sel, view);
    return view;
}

// Whether the filters select a master selector.
bool selected(py::handle sel, py::handle drivers, py::handle addrs) {
    // An empty filter lets everything pass, and both filters must agree. Drivers ["Sim"] with no
    // addresses selects ("Sim", "sim"); adding an address list without "sim" excludes it.
    if (tk::truthy(drivers) && !tk::contains(drivers, tk::item(sel, 0)))
        return false;
    return !tk::truthy(addrs) || tk::contains(addrs, tk::item(sel, 1));
}

// Device-connect durations of the addresses of the selected masters.
void clear_dev_connect(py::handle self, py::handle table, py::handle drivers, py::handle addrs) {
    // The keys of devConnectDuration carry no driver name, so the driver filter cannot be applied
    // to them directly. The master selectors in receiveRepeats are filtered first, and their
    // addresses then decide which entries are reset.
    py::set addresses;
    for (py::handle sel : get(self, "receiveRepeats"_n))
        if (selected(sel, drivers, addrs))
            addresses.add(tk::item(sel, 1));
    py::list entries = tk::steal(PySequence_List(tk::call_method(table, "items"_n).ptr()));
    for (py::handle entry : entries) {
        auto [key, record] = tk::unpack_pair(entry);
        if (tk::contains(addresses, tk::item(key, 0)))
            clear_stat(record);
    }
}

void clear_global(py::handle self, py::handle addr_in, py::handle values, py::handle driver_in) {
    py::object addrs = listed(addr_in);
    py::object drivers = listed(driver_in);
    bool by_driver = tk::truthy(drivers);
    bool by_addr = tk::truthy(addrs);
    // Both filters are checked before the first reset, so an unknown driver or address raises
    // while the statistics are still untouched.
    if (by_driver) {
        py::object known = get(self, "_driverNames"_n);
        for (py::handle name : drivers)
            if (!tk::contains(known, name))
                key_error("Driver not found: ", name);
    }
    if (by_addr) {
        py::object known = get(self, "_addrPorts"_n);
        for (py::handle a : addrs)
            if (!tk::contains(known, a))
                key_error("Address not found: ", a);
    }
    py::object names = value_names(self, values);
    py::object driver_stats = get(self, "_driverStats"_n);
    py::object dev_connect = get(self, "devConnectDuration"_n);
    for (py::handle name : names) {
        py::object astat = statistic(self, name);
        // Without filters the whole table is walked, whatever its keys look like.
        if (!by_driver && !by_addr) {
            clear_stat(astat);
        } else if (holds(driver_stats, astat)) {
            // These tables are keyed by master selector. The value is a record in a master table
            // and a port dictionary in a port table; clear_stat takes either.
            py::list entries = tk::steal(PySequence_List(tk::call_method(astat, "items"_n).ptr()));
            for (py::handle entry : entries) {
                auto [sel, stat] = tk::unpack_pair(entry);
                if (selected(sel, drivers, addrs))
                    clear_stat(stat);
            }
        } else if (astat.is(dev_connect)) {
            // Keyed by (address, port): only the selected masters' entries.
            clear_dev_connect(self, astat, drivers, addrs);
        } else {
            // The eleven report tables are handled above when a filter is set. Another statistic
            // has no master selector to test, so it is reset as a whole.
            clear_stat(astat);
        }
    }
}

py::dict global_report(py::handle self, py::handle get_ports) {
    py::dict d;
    // Each total merges the records of its table over the masters and ports; a table without
    // samples reports None.
    for (py::handle table : report_tables())
        d[table] = merged(get(self, table));
    bool with_ports = tk::truthy(get_ports);
    py::dict masters;
    // receiveRepeats serves as the index of known masters, because check_master enters every
    // selector there. The copy keeps the loop valid if a getStat override changes the table.
    py::list entries =
        tk::steal(PySequence_List(tk::call_method(get(self, "receiveRepeats"_n), "items"_n).ptr()));
    for (py::handle entry : entries) {
        auto [sel, p] = tk::unpack_pair(entry);
        py::dict m;
        m["driver"_n] = tk::item(sel, 0);
        for (py::handle table : master_tables())
            m[table] = report(find(get(self, table), sel));
        for (py::handle table : port_tables()) {
            py::object ports = find(get(self, table), sel);
            m[table] = merged(ports ? ports : py::none());
        }
        // p is the master's port dictionary in receiveRepeats, and its keys are the ports to
        // report. A master without ports gets no "ports" entry, even when ports were asked for.
        if (with_ports && tk::truthy(p)) {
            py::dict per_port;
            for (py::handle port : p)
                per_port[port] = port_report(self, sel, port);
            m["ports"_n] = per_port;
        }
        masters[tk::item(sel, 1)] = m;
    }
    d["masters"_n] = masters;
    return d;
}

py::object wrapped_json(py::handle key, py::handle value) {
    py::dict d;
    d[key] = value;
    return json_text(d);
}

void define_statistics_class(py::module_ m) {
    tk::Class c(m, "Statistics", {m.attr("BaseStatistics")}, "Statisticts");
    c.def("__init__", {"self", "drivers"}, [](tk::Ctx ctx, py::handle self, py::handle drivers) {
        init_statistics(ctx, self, drivers);
    });
    c.def("getMasterStatistics", {"self", "drv", tk::arg("addr") = py::none()},
          "The statistics view of a master (driver name or class, address).",
          [](py::handle self, py::handle drv, py::handle addr) -> py::object {
              return master_view(self, drv, addr);
          });
    c.def("getDevStatistics",
          {"self", "drv", tk::arg("port") = py::none(), tk::arg("address") = py::none()},
          "The statistics view of a device (driver name or class, port, address).",
          [](py::handle self, py::handle drv, py::handle port, py::handle address) -> py::object {
              return device_view(self, drv, port, address);
          });
    c.def("checkMaster", {"self", "sel"}, "Make the tables of a master selection exist.",
          [](py::handle self, py::handle sel) { check_master(self, sel); });
    c.def("checkDev", {"self", "drvName", "addr", "port"},
          "Make the tables of a device (driver name, address, port) exist.",
          [](py::handle self, py::handle drvName, py::handle addr, py::handle port) {
              check_dev(self, drvName, addr, port);
          });
    c.def("clear",
          {"self", tk::arg("addr") = py::none(), tk::arg("values") = py::none(),
           tk::arg("driver") = py::none()},
          "Reset statistics: of an address, of some values, of a driver, or all.",
          [](py::handle self, py::handle addr, py::handle values, py::handle driver) {
              clear_global(self, addr, values, driver);
          });
    c.def("getStat", {"self", tk::arg("getPorts") = false},
          "All statistics as a dictionary (with the ports when getPorts is true).",
          [](py::handle self, py::handle getPorts) -> py::object {
              return global_report(self, getPorts);
          });
    // getStat runs with its default, so the text leaves out the per-port reports.
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        return wrapped_json("GlobalStatistics"_n, tk::call_method(self, "getStat"_n));
    });
    // Static, so the calls made through an instance, as in master_view and init_master_view, pass
    // just the driver and the address.
    c.def_static(
        "getMasterSel", {"drv", tk::arg("addr") = py::none()}, "The selection key of a master.",
        [](py::handle drv, py::handle addr) -> py::object { return master_sel(drv, addr); });
    c.def_static("getDeviceSel",
                 {"drv", tk::arg("port") = py::none(), tk::arg("address") = py::none()},
                 "The selection key of a device.",
                 [](py::handle drv, py::handle port, py::handle address) -> py::object {
                     return device_sel(drv, port, address);
                 });
    c.def_static("stat", {"stat"}, "A statistic record as a dictionary.",
                 [](py::handle stat) -> py::object { return report(stat); });
    c.def_static("mergestat", {"stats"}, "Statistic records merged into one.",
                 [](py::handle stats) -> py::object { return merged(stats); });
    c.def_static("_clearStat", {"astat"}, [](py::handle astat) { clear_stat(astat); });
    c.finish();
}

// ---------------------------------------------------------- MasterStatistics

void init_master_view(tk::Ctx ctx, py::handle self, py::handle stat, py::handle drv,
                      py::handle addr) {
    // Asks the global object for the key, so the view and the cache in master_view use the same
    // rule. checkMaster must follow before the tables are read, as it creates the entries fetched
    // below.
    py::object sel = get(stat, "getMasterSel"_n)(drv, addr);
    get(stat, "checkMaster"_n)(sel);
    set(self, "_drvName"_n, tk::item(sel, 0));
    set(self, "_addr"_n, tk::item(sel, 1));
    py::list addr_stats;
    for (py::handle table : master_tables()) {
        // The view holds the same record object as the global table. A sample added through the
        // view therefore shows in the global report, and a reset has to empty the record instead
        // of replacing it.
        py::object record = tk::item(get(stat, table), sel);
        set(self, table, record);
        // Lets clear_master_view tell the master's own records from its port dictionaries.
        addr_stats.append(record);
    }
    // Shared port dictionaries: a port that checkDev adds later appears in this view without
    // further work.
    for (py::handle table : port_tables())
        set(self, table, tk::item(get(stat, table), sel));
    set(self, "_addrStats"_n, addr_stats);
    ctx.super(self).attr("__init__")();
}

py::object master_view_report(py::handle self, py::handle port) {
    // Compared with None, so port 0 selects a single port. The call goes through the attribute,
    // and an override of getPortStat takes effect.
    if (!port.is_none())
        return get(self, "getPortStat"_n)(port);
    py::dict d;
    d["driver"_n] = get(self, "_drvName"_n);
    d["address"_n] = get(self, "_addr"_n);
    // All-duration, all-repeats, address-duration, address-repeats.
    for (py::handle table : {master_tables()[0], master_tables()[2], master_tables()[1],
                             master_tables()[3], master_tables()[4]})
        d[table] = report(get(self, table));
    for (py::handle table : port_tables())
        d[table] = merged(get(self, table));
    py::dict ports;
    py::object port_stat = get(self, "getPortStat"_n);
    // Listing a dictionary gives its keys, here the ports. check_dev fills the five port tables
    // together, so the ports of one table stand for the others.
    py::list numbers = tk::steal(PySequence_List(get(self, "receiveRepeats"_n).ptr()));
    for (py::handle p : numbers)
        ports[p] = port_stat(p);
    d["ports"_n] = ports;
    return d;
}

void clear_master_view(py::handle self, py::handle ports_in, py::handle values) {
    py::object ports = tk::borrow(ports_in);
    // A single port number becomes a list. That also matters for port 0, which is false by itself
    // and would read as no filter, whereas [0] is true.
    if (PyLong_Check(ports.ptr())) {
        py::list l;
        l.append(ports);
        ports = l;
    }
    bool some_ports = tk::truthy(ports);
    py::object names = value_names(self, values);
    py::object addr_stats = get(self, "_addrStats"_n);
    for (py::handle name : names) {
        py::object astat = statistic(self, name);
        // The master's own records belong to no port, so the port filter does not apply to them.
        if (holds(addr_stats, astat)) {
            tk::call_method(astat, "clear"_n);
            continue;
        }
        // Without a port filter the dictionary itself is used, and listing it yields its ports, so
        // every record in it is reset. A requested port that is absent from the table is passed
        // over without an error.
        py::object chosen = some_ports ? ports : astat;
        py::list numbers = tk::steal(PySequence_List(chosen.ptr()));
        for (py::handle p : numbers)
            if (py::object record = find(astat, p))
                tk::call_method(record, "clear"_n);
    }
}

void define_master_view(py::module_ m) {
    tk::Class c(m, "MasterStatistics", {m.attr("BaseStatistics")}, "Master driver statisticts");
    c.def("__init__", {"self", "stat", "drv", tk::arg("addr") = py::none()},
          [](tk::Ctx ctx, py::handle self, py::handle stat, py::handle drv, py::handle addr) {
              init_master_view(ctx, self, stat, drv, addr);
          });
    c.def("getPortStat", {"self", "port"}, "The statistics view of one port of the master.",
          [](py::handle self, py::handle port) -> py::object {
              // The null selector tells port_report that this object's tables are already port
              // dictionaries.
              return port_report(self, py::handle(), port);
          });
    c.def("getStat", {"self", tk::arg("port") = py::none()},
          "The master's statistics as a dictionary (of one port when given).",
          [](py::handle self, py::handle port) -> py::object {
              return master_view_report(self, port);
          });
    c.def("clear", {"self", tk::arg("ports") = py::none(), tk::arg("values") = py::none()},
          "Reset the master's statistics (of some ports or values when given).",
          [](py::handle self, py::handle ports, py::handle values) {
              clear_master_view(self, ports, values);
          });
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        return wrapped_json("MasterStatistics"_n, tk::call_method(self, "getStat"_n));
    });
    c.finish();
}

// ------------------------------------------------------------ DevStatistics

void init_device_view(tk::Ctx ctx, py::handle self, py::handle stat, py::handle drv,
                      py::handle port, py::handle address) {
    // checkDev has to run between this line and the reads below, since it creates the records that
    // the view then shares with the global tables.
    auto [drv_name, addr, p] = unpack3(get(stat, "getDeviceSel"_n)(drv, port, address));
    get(stat, "checkDev"_n)(drv_name, addr, p);
    set(self, "_drvName"_n, drv_name);
    set(self, "_addr"_n, addr);
    set(self, "_port"_n, p);
    py::tuple msel = py::make_tuple(drv_name, addr);
    for (py::handle table : port_tables())
        set(self, table, tk::item(tk::item(get(stat, table), msel), p));
    set(self, "devConnectDuration"_n,
        tk::item(get(stat, "devConnectDuration"_n), py::make_tuple(addr, p)));
    // By now the six records are attributes, so _statNames holds exactly the statistics that clear
    // resets by default.
    ctx.super(self).attr("__init__")();
}

py::dict device_view_report(py::handle self) {
    py::dict d;
    d["driver"_n] = get(self, "_drvName"_n);
    d["address"_n] = get(self, "_addr"_n);
    d["port"_n] = get(self, "_port"_n);
    // Spelled out because the report order differs from port_tables(): devConnectDuration comes
    // second, and sendRepeats stands before receiveRepeats.
    for (py::handle name : {"drvConnectDuration"_n, "devConnectDuration"_n, "sendRepeats"_n,
                            "receiveRepeats"_n, "receiveDuration"_n, "sendReceiveDuration"_n})
        d[name] = report(get(self, name));
    return d;
}

void define_device_view(py::module_ m) {
    tk::Class c(m, "DevStatistics", {m.attr("BaseStatistics")}, "Device statistics");
    c.def("__init__",
          {"self", "stat", "drv", tk::arg("port") = py::none(), tk::arg("address") = py::none()},
          [](tk::Ctx ctx, py::handle self, py::handle stat, py::handle drv, py::handle port,
             py::handle address) { init_device_view(ctx, self, stat, drv, port, address); });
    c.def("getStat", {"self"}, "The device's statistics as a dictionary.",
          [](py::handle self) -> py::object { return device_view_report(self); });
    c.def("clear", {"self", tk::arg("values") = py::none()},
          "Reset the device's statistics (some values when given).",
          [](py::handle self, py::handle values) {
              // A device view's statistics are single records, so clear is called on them
              // directly, without the dictionary walk that the other views need.
              for (py::handle name : value_names(self, values))
                  tk::call_method(statistic(self, name), "clear"_n);
          });
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        return wrapped_json("DeviceStatistics"_n, tk::call_method(self, "getStat"_n));
    });
    c.finish();
}

// ----------------------------------------------------------- ConnStatistics

void define_connection(py::module_ m) {
    tk::Class c(m, "ConnStatistics", {m.attr("BaseStatistics")}, "Connection statistics");
    // The records belong to this object alone and appear in no global table. History length 0
    // gives the duration record no history, so its report has no "hist"; repeats keeps the default
    // of 10 samples.
    c.def("__init__", {"self"}, [](tk::Ctx ctx, py::handle self) {
        set(self, "repeats"_n, attr("Stat")());
        set(self, "duration"_n, attr("StatSec")(0));
        set(self, "errors"_n, py::int_(0));
        ctx.super(self).attr("__init__")();
    });
    c.def("getStat", {"self"}, "The connection statistics as a dictionary.",
          [](py::handle self) -> py::object {
              py::dict d;
              // None until the first sample arrives, while "errors" is a plain number from the
              // start.
              d["duration"_n] = report(get(self, "duration"_n));
              d["repeats"_n] = report(get(self, "repeats"_n));
              d["errors"_n] = get(self, "errors"_n);
              return d;
          });
    // The error count is an int and not a record, so it is absent from _statNames and is set back
    // by hand.
    c.def("clear", {"self"}, "Reset the connection statistics.", [](py::handle self) {
        tk::call_method(get(self, "repeats"_n), "clear"_n);
        tk::call_method(get(self, "duration"_n), "clear"_n);
        set(self, "errors"_n, py::int_(0));
    });
    c.def("__repr__", {"self"}, [](py::handle self) -> py::object {
        return json_text(tk::call_method(self, "getStat"_n));
    });
    c.finish();
}

}  // namespace

py::object json_text(py::handle value) {
    py::object dumps = attr("json").attr("dumps");
    // Non-ASCII characters are written as they are, not as escapes. A record without samples
    // reports None, which becomes the text "null".
    return dumps(value, py::arg("indent") = 4, py::arg("ensure_ascii") = false);
}

}  // namespace statistics

void define_statistics(py::module_ m) {
    statistics::define_records(m);
    // Must come before the four definitions below, because they read BaseStatistics from the
    // module as their base class while they are being defined.
    statistics::define_base(m);
    statistics::define_statistics_class(m);
    statistics::define_master_view(m);
    statistics::define_device_view(m);
    statistics::define_connection(m);
}

}  // namespace velmora::pellisk
