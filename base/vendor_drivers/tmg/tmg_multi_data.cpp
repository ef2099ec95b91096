// TmgMasterDriver: multi-data access, process data and digital I/O of several
// requests in one exchange.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <algorithm>
#include <vector>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

// MultiDataFunc
constexpr long long kDevice = 1, kRaw = 2, kProcessData = 16, kReadProcessData = 20,
                    kWriteProcessData = 24, kDigitalIo = 32, kReadDigitalInput = 36,
                    kWriteDigitalOutput = 40, kRwMask = 252;

// The ports of a request: the port of its device, or its port selection.
py::object request_ports(py::handle self, long long func, py::handle target) {
    // Without the device bit the target is itself a port selection. With it, the port number is
    // the second item of the target's port attribute, and it is wrapped in a list so that both
    // kinds go through _parsePorts and give the same sort of result.
    if (!(func & kDevice)) {
        own_ports(self, target, true);
        return tk::call_method(self, "_parsePorts"_n, target);
    }
    py::list one;
    one.append(tk::item(tk::get(target, "port"_n), 1));
    own_port(self, one[0]);
    return tk::call_method(self, "_parsePorts"_n, one);
}

// result[key].append(data), the list made on first use.
void add(py::dict& result, py::handle key, py::handle data) {
    py::object list = tk::optional_item(result, key);
    if (!list) {
        list = py::list();
        result[key] = list;
    }
    tk::call_method(list, "append"_n, data);
}

// A key with a single request holds that request's item itself.
py::dict collapse(py::dict result) {
    // The loop runs over a copy of the keys because it assigns to the dict. {"processData": [[a,
    // b]]} becomes {"processData": [a, b]}; a key with two requests keeps its outer list.
    for (py::handle key : py::list(result.attr("keys")())) {
        py::object list = result[key];
        if (tk::length(list) == 1)
            result[key] = tk::item(list, 0);
    }
    return result;
}

// Accepts whatever can be iterated. writeMultiData also passes a dict, which yields its keys. The
// ascending order matters to readAllPDin, which takes the last element as the highest port.
std::vector<long long> sorted_ports(py::handle set) {
    std::vector<long long> ports;
    for (py::handle p : py::iter(tk::borrow(set)))
        ports.push_back(tk::as_int64(p));
    std::sort(ports.begin(), ports.end());
    return ports;
}

[[noreturn]] void not_yet_supported() { tk::raise_pellisk<"NotImplementedYet">(); }

}  // namespace

namespace TmgMasterDriver {

// Announces one request ahead of the common exchange. The ports are added to the sets of
// globalColl, which is created on the first call and must be handed back in for the following
// ones; readMultiData and writeMultiData then receive the collected sets.
py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args) {
    const long long f = tk::as_int64(func);
    if (!(f & (kProcessData | kDigitalIo)))
        driver_error("Function not supported for multi data by this master"_n);
    py::object ports = request_ports(self, f, tk::item(args, 0));
    py::object coll = tk::borrow(globalColl);
    if (coll.is_none())
        coll = py::make_tuple(py::set(), py::set(), py::set());
    // Process data ports go to set 0 and digital I/O ports to set 2; set 1 is not touched here.
    // The update changes the set in place, so a port requested twice is held once.
    py::object target = tk::item(coll, f & kProcessData ? 0 : 2);
    tk::call_method(target, "update"_n, ports);
    return py::make_tuple(py::list(), coll);
}

// Reads the process data blocks in one call and returns one list per set of pdPorts. Each list is
// indexed by port number, with None for ports that were not asked for.
py::object readAllPDin(py::handle self, py::handle stat, py::handle pdPorts) {
    py::object start = now();
    py::object data = tk::call_method_kw<"pdSel">(
        self, "_readProcessData"_n, {Py_None, stat, tk::integer<10>()}, {tk::integer<0>()});
    if (!stat.is_none() && tk::truthy(stat))
        tk::add_stat(stat, "sendReceiveDuration"_n, since(start));
    py::list result;
    long long i = 0;
    for (py::handle set : py::iter(tk::borrow(pdPorts))) {
        std::vector<long long> ports = sorted_ports(set);
        // Ports 1 and 3 give a list of four: None, value, None, value. An empty set gives an empty
        // list, which also keeps back() from being called on an empty vector.
        py::list entries(ports.empty() ? 0 : ports.back() + 1);
        // PyList_SET_ITEM takes over a reference, and the slots of a new sized list are still
        // null, so each one needs its own reference to None before the list is used.
        for (Py_ssize_t k = 0; k < static_cast<Py_ssize_t>(entries.size()); ++k)
            PyList_SET_ITEM(entries.ptr(), k, Py_NewRef(Py_None));
        for (long long p : ports) {
            py::int_ port(p);
            // Set 2 holds digital inputs, whose blocks lie behind those of the C/Q ports: with 8
            // ports, port 1 is read from block 9. The value is still stored under the plain port
            // number.
            py::object index =
                i == 2 ? tk::call_method(self, "_getDioPort"_n, port) : py::object(port);
            py::object value = tk::item(data, index);
            // Sets after the first carry switching states: the first byte decides, non-zero is
            // True, and an empty block is False.
            if (i > 0) {
                Buffer b(value);
                value = py::bool_(!b.view().empty() && b.view()[0] != 0);
            }
            entries[port] = value;
        }
        result.append(entries);
        ++i;
    }
    return result;
}

py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl) {
    py::object stat = stat_of(self, py::int_(-1));
    // One readout serves all requests in coll, so their values come from the same moment. The
    // ports must have been collected by prepareMultiData before, or they are None or out of range
    // in these lists.
    py::object all = tk::call_method(self, "readAllPDin"_n, stat, globalColl);
    py::object pdin = tk::item(all, 0), din = tk::item(all, 2);
    py::dict result;
    for (py::handle entry : py::iter(tk::borrow(coll))) {
        const long long func = tk::as_int64(tk::item(entry, 0));
        // The mask clears the two low bits, which mark a device request and raw data. A device
        // read of 21 gives 21 & 252 = 20, which is kReadProcessData.
        const long long rw = func & kRwMask;
        py::object target = tk::item(entry, 2);
        py::object ports = request_ports(self, func, target);
        py::list data;
        py::handle key;
        if (rw == kReadProcessData) {
            key = "processData"_n;
            for (py::handle p : ports)
                data.append(tk::item(pdin, p));
        } else if (rw == kReadDigitalInput) {
            key = "digitalInput"_n;
            for (py::handle p : ports)
                data.append(tk::item(din, p));
        } else {
            not_yet_supported();
        }
        // A device that did not ask for raw data gets its blocks through its own _readProcessData,
        // which is given the data instead of having to fetch it. Port requests, raw requests and
        // digital inputs keep the plain list.
        if ((func & kDevice) && !(func & kRaw) && rw == kReadProcessData)
            add(result, key, tk::call_method_kw<"data">(target, "_readProcessData"_n, {}, {data}));
        else
            add(result, key, data);
    }
    return collapse(result);
}

// Gathers the values of all requests first and sends them with a single _writeProcessDataAll at
// the end. An error in one request therefore stops the call before that write.
py::object writeMultiData(py::handle self, py::handle coll, py::handle globalColl,
                          py::handle values, py::handle) {
    py::object stat = stat_of(self, py::int_(-1));
    py::list portsDo;
    // The digital output ports come from the collected set 2 and not from the single requests,
    // which add just a result entry below.
    for (long long p : sorted_ports(tk::item(globalColl, 2)))
        portsDo.append(py::int_(p));
    // A list is copied because parsed values replace its items further down, and a single value is
    // wrapped in a list. A falsy value such as None stays as it is and is rejected when a process
    // data request needs it.
    py::object pdOut = tk::call_method(values, "get"_n, "processData"_n);
    // A copy: the caller's list keeps its values.
    if (is_list(pdOut))
        pdOut = tk::steal(PySequence_List(pdOut.ptr()));
    else if (tk::truthy(pdOut)) {
        py::list one;
        one.append(pdOut);
        pdOut = one;
    }
    py::object dOut = tk::call_method(values, "get"_n, "digitalOutput"_n);

    py::dict result;
    py::dict pairs;  // port -> its value, each request with its own values
    Py_ssize_t ipd = 0;
    for (py::handle entry : py::iter(tk::borrow(coll))) {
        const long long func = tk::as_int64(tk::item(entry, 0));
        const long long rw = func & kRwMask;
        py::object target = tk::item(entry, 2);
        py::handle key;
        if (rw == kWriteProcessData) {
            key = "processData"_n;
            if (!PyList_Check(pdOut.ptr()) || tk::length(pdOut) == 0)
                value_error("Multi data write without process data values");
            const Py_ssize_t nv = tk::length(pdOut);
            // The test on ipd parses each supplied value at most once. Past the end the last value
            // is used again, and it must not be parsed a second time.
            if ((func & kDevice) && !(func & kRaw) && ipd < nv) {
                // A selection has to exist before _parseProcessDataOut is called, so the device is
                // asked to choose one if it has none.
                if (!tk::truthy(tk::call_method(target, "getProcessDataSelection"_n)))
                    tk::call_method(target, "selectProcessData"_n);
                tk::set_item(
                    pdOut, py::int_(ipd),
                    tk::call_method(target, "_parseProcessDataOut"_n, tk::item(pdOut, ipd)));
            }
            py::object ports = request_ports(self, func, target);
            for (py::handle p : ports) {
                // Each port takes the next value, and the last one is repeated when there are
                // fewer values than ports: two values for three ports are used as 0, 1, 1. The
                // check for an empty list above keeps nv - 1 from going negative. If a port occurs
                // twice, the later value replaces the earlier one.
                pairs[p] = tk::item(pdOut, std::min(ipd, nv - 1));
                ++ipd;
            }
        } else if (rw == kWriteDigitalOutput) {
            key = "digitalOutput"_n;
        } else {
            not_yet_supported();
        }
        // Each request is answered with 0. The entry is made before the write, but it reaches the
        // caller only if the write does not raise.
        add(result, key, tk::integer<0>());
    }
    py::list portsPd, valuesPd;
    // Iterating the dict gives its ports, so portsPd and valuesPd are filled in the same ascending
    // order and belong together position by position.
    for (long long p : sorted_ports(pairs)) {
        py::int_ port(p);
        portsPd.append(port);
        valuesPd.append(pairs[port]);
    }
    tk::call_method(self, "_writeProcessDataAll"_n, portsPd, valuesPd, portsDo, dOut, stat);
    return collapse(result);
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
