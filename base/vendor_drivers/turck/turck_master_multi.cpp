// TurckIpMasterDriver: multi-data access. Every read item is served from one
// read of the input image, every write item goes into one write of the
// output image.
#include "vendor_drivers/turck/turck_master_util.h"

#include <map>
#include <vector>

namespace velmora::vendor {

using namespace turckutil;

namespace {

// Bits of MultiDataFunc.
constexpr long long kDevice = 1, kRaw = 2, kProcessData = 16, kDigitalIo = 32, kRwMask = 252;
// Each is the sum of a data-kind bit and a direction: 20 is 16 + 4, 24 is 16 + 8, 36 is 32 + 4, 40
// is 32 + 8. kRwMask clears the two low flag bits, so a raw device read of process data, 23, still
// compares as 23 & 252 = 20.
constexpr long long kReadPd = 20, kWritePd = 24, kReadDi = 36, kWriteDo = 40;

[[noreturn]] void not_yet_here() { tk::raise_pellisk<"NotImplementedYet">(); }

// The device object's port: the second element of its `port`.
py::object device_port(py::handle dev) { return tk::item(tk::get(dev, "port"_n), 1); }

// func keeps the low bits for the kDevice and kRaw tests, access is the same number without them.
// With kDevice set, first is a device object, otherwise a port selection.
struct Item {
    long long func, access;
    py::object first;  // the first argument after the item data
};

Item item_of(py::handle entry) {
    long long func = tk::as_int64(tk::item(entry, 0));
    return {func, func & kRwMask, tk::item(entry, 2)};
}

// The ports of an item; a port the master lacks is refused.
py::list item_ports(py::handle self, const Item& item) {
    if (item.func & kDevice) {
        py::list one;
        one.append(device_port(item.first));
        check_ports(self, one);
        return one;
    }
    check_ports(self, item.first);
    return parse_ports(self, item.first);
}

// result[key].append(value), the list made on first use.
void add(py::dict& result, py::handle key, py::handle value) {
    py::object list = tk::optional_item(result, key);
    if (!list) {
        list = py::list();
        result[key] = list;
    }
    tk::call_method(list, "append"_n, value);
}

// A key with one item loses its list: processData [a] and digitalInput [b, c] become a and [b, c].
// The loop replaces values of existing keys only, so the dict keeps its size and the iteration
// stays valid.
py::dict unwrapped(py::dict result) {
    for (auto entry : result)
        if (tk::length(entry.second) == 1)
            result[entry.first] = tk::item(entry.second, 0);
    return result;
}

bool is_list(py::handle value) {
    return !value.is_none() && tk::truthy(tk::call(tk::pellisk<"is_list">(), value));
}

// Values given in item order to the ports of the items, matched port by
// port (a later item wins); a list shorter than the ports serves the rest
// with its last value. Ascending ports and their values.
struct Assignment {
    std::map<long long, py::object> byPort;
    void put(py::handle ports, py::handle values, Py_ssize_t& pos) {
        Py_ssize_t n = values.is_none() ? 0 : tk::length(values);
        for (py::handle port : ports) {
            // pos runs on across the items; only the index is capped. Values [a, b] for ports 3,
            // 1, 2 give 3: a, 1: b, 2: b, so ports() returns [1, 2, 3] and values() [b, b, a], the
            // ascending order in which writeAllPDout() hands out values. With no values the port
            // gets None.
            py::object value = n ? tk::item(values, pos < n ? pos : n - 1) : py::none();
            byPort[tk::as_int64(port)] = value;
            ++pos;
        }
    }
    py::list ports() const {
        py::list out;
        for (const auto& [port, value] : byPort)
            out.append(py::int_(port));
        return out;
    }
    py::list values() const {
        py::list out;
        for (const auto& [port, value] : byPort)
            out.append(value);
        return out;
    }
};

}  // namespace

namespace TurckIpMasterDriver {

py::object multiDataCapabilities() {
    return capabilities<"READ_PROCESSDATA", "READ_DIGITAL_INPUT", "WRITE_PROCESSDATA",
                        "WRITE_DIGITAL_OUTPUT", "MULTI_PORT">();
}

py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args) {
    long long f = tk::as_int64(func);
    long long access = f & kRwMask;
    if (!(access & kProcessData) && !(access & kDigitalIo))
        tk::raise_pellisk<"DriverException">(
            "Function not supported for multi data by this master"_n);
    py::object first = tk::item(args, 0);
    py::object selection = first;
    if (f & kDevice) {
        py::list one;
        one.append(device_port(first));
        selection = one;
    }
    check_ports(self, selection);
    py::list ports = parse_ports(self, selection);
    if (access == kReadPd)
        tk::call_method(self, "_checkPdInLen"_n, ports);
    // A None collection starts as three empty sets, one passed in is extended. Process-data ports
    // gather in set 0, digital ones in set 2, and a port named twice counts once; readMultiData()
    // passes set 0 on as the ports whose process data it wants.
    py::object coll = tk::borrow(globalColl);
    if (coll.is_none())
        coll = py::make_tuple(py::set(), py::set(), py::set());
    tk::call_method(tk::item(coll, (f & kProcessData) ? 0 : 2), "update"_n, ports);
    return py::make_tuple(py::list(), coll);
}

py::object readMultiData(py::handle self, py::handle coll, py::handle globalColl) {
    std::vector<py::list> itemPorts;  // checked before the image is read
    for (py::handle entry : coll)
        itemPorts.push_back(item_ports(self, item_of(entry)));
    py::object stat = master_stat(self);
    // None stands for all ports. The loop below indexes the returned lists by port number; with a
    // narrower selection here the same index would mean a position in that selection.
    py::object images =
        tk::call_method(self, "readAllPDin"_n, Py_None, stat, tk::item(globalColl, 0));
    py::object pdin = tk::item(images, 0), din = tk::item(images, 2);
    py::dict result;
    std::size_t at = 0;
    for (py::handle entry : coll) {
        Item item = item_of(entry);
        const py::list& ports = itemPorts.at(at++);
        py::object source;
        py::handle key;
        if (item.access == kReadPd) {
            source = pdin;
            key = "processData"_n;
        } else if (item.access == kReadDi) {
            source = din;
            key = "digitalInput"_n;
        } else {
            not_yet_here();
        }
        py::list value;
        for (py::handle port : ports)
            value.append(tk::item(source, port));
        py::object got = value;
        // A device item without kRaw gets what its device makes of the bytes; otherwise the list
        // of port values goes out, a list even for one port.
        if ((item.func & kDevice) && !(item.func & kRaw) && item.access == kReadPd)
            got = tk::get(item.first, "_readProcessData"_n)(py::arg("data") = value);
        add(result, key, got);
    }
    return unwrapped(result);
}

py::object writeMultiData(py::handle self, py::handle coll, py::handle, py::handle values,
                          py::handle) {
    py::object stat = master_stat(self);
    py::object pd = tk::call_method(values, "get"_n, "processData"_n);
    // A single value is wrapped, so that the items below can index it and replace an entry by its
    // encoded form.
    if (!pd.is_none() && tk::truthy(pd) && !is_list(pd)) {
        py::list one;
        one.append(pd);
        pd = one;
    }
    py::object dout = tk::call_method(values, "get"_n, "digitalOutput"_n);
    bool doList = is_list(dout);
    Assignment pdWrites, doWrites;
    Py_ssize_t pdPos = 0, doPos = 0;
    py::dict result;
    for (py::handle entry : coll) {
        Item item = item_of(entry);
        py::handle key;
        if (item.access == kWritePd) {
            key = "processData"_n;
            py::list ports = item_ports(self, item);
            if ((item.func & kDevice) && !(item.func & kRaw) && !pd.is_none()) {
                if (!tk::truthy(tk::call_method(item.first, "getProcessDataSelection"_n)))
                    tk::call_method(item.first, "selectProcessData"_n);
                // The same index put() will use for this port: the last entry once the list is
                // used up. The encoded value takes the place of the given one, so this has to run
                // before put().
                Py_ssize_t at = std::min(pdPos, tk::length(pd) - 1);
                tk::set_item(
                    pd, py::int_(at),
                    tk::call_method(item.first, "_parseProcessDataOut"_n, tk::item(pd, at)));
            }
            pdWrites.put(ports, pd, pdPos);
        } else if (item.access == kWriteDo) {
            key = "digitalOutput"_n;
            // A digital value that is no list is not spread here: only the ports are collected,
            // and the value goes to writeAllPDout() as it is, which applies it to each of them.
            doWrites.put(item_ports(self, item), doList ? dout : py::none(), doPos);
        } else {
            not_yet_here();
        }
        add(result, key, tk::integer<0>());
    }
    // None makes writeAllPDout() keep the process data of the output image, and the None in place
    // of the SIO values does the same for those pins. The zeros gathered in result are returned
    // only if the write does not raise.
    py::object pdValues = pd.is_none() ? py::none() : py::object(pdWrites.values());
    py::object doValues = doList ? py::object(doWrites.values()) : dout;
    tk::call_method(self, "writeAllPDout"_n, pdWrites.ports(), pdValues, doWrites.ports(), Py_None,
                    doValues, stat);
    return unwrapped(result);
}

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
