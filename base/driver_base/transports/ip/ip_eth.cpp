// EthBaseDriver: the host's IPv4 interfaces, from the system or the options.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "driver_base/transports/ip/ip_util.h"
#include "toolkit/api.h"

namespace velmora::korrin {

using namespace ip;

namespace {

bool is_af_inet(py::handle family) {
    py::object name = tk::optional_attr(family, "name"_n);
    if (name)
        return tk::compare(name, "AF_INET"_n, Py_EQ);
    return tk::compare(family, attr("socket").attr("AF_INET"), Py_EQ);
}

py::object broadcast_of(py::handle address, py::handle netmask) {
    return tk::call_method(attr("HttpBaseDriver"), "_getBroadcastIP"_n, address, netmask);
}

py::dict interface_record(py::handle address, py::handle netmask, py::handle broadcast) {
    py::dict record;
    record["addr"_n] = address;
    record["netmask"_n] = netmask;
    record["broadcast"_n] = broadcast;
    return record;
}

// One record per interface the options name: an address text with the
// option's netmask, or a copy of a mapping; the broadcast address computed.
py::list records_from_options(py::handle interfaces, py::handle options) {
    py::object netmask = tk::call_method(options, "get"_n, "netmask"_n, "/24"_n);
    py::object items = py::reinterpret_borrow<py::object>(interfaces);
    if (!PyList_Check(items.ptr()) && !PyTuple_Check(items.ptr()))
        items = py::make_tuple(items);
    py::list records;
    for (py::handle item : items) {
        py::object record;
        if (PyUnicode_Check(item.ptr())) {
            record = py::dict();
            record["addr"_n] = item;
            record["netmask"_n] = netmask;
        } else {
            record = tk::steal(
                PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), item.ptr()));
        }
        py::object broadcast = broadcast_of(record["addr"_n], record["netmask"_n]);
        record["broadcast"_n] = broadcast;
        records.append(record);
    }
    return records;
}

void log_records(py::handle logger, py::handle format, py::handle name, py::handle records) {
    for (py::handle record : records)
        tk::call_method(logger, "debug"_n, format, name, py::handle(record["addr"_n]),
                        py::handle(record["netmask"_n]));
}

}  // namespace

namespace EthBaseDriver {

py::object init(py::handle self) {
    // Every IP base driver runs this before it opens a socket or a pool: it
    // refuses while no API object is set, which its options and sockets log
    // through.
    tk::api_object();
    set(self, "_addresses"_n, py::list());
    set(self, "_interfacesGiven"_n, Py_False);
    return py::none();
}

py::object exist(py::handle) {
    py::list found;
    py::set broadcasts;
    py::object interfaces = tk::call_method(attr("psutil"), "net_if_addrs"_n);
    for (py::handle entry : tk::call_method(interfaces, "values"_n)) {
        for (py::handle a : entry) {
            if (!is_af_inet(get(a, "family"_n)))
                continue;
            py::object address = get(a, "address"_n);
            if (tk::compare(address, "127.0.0.1"_n, Py_EQ))
                continue;
            py::object netmask = get(a, "netmask"_n);
            py::object broadcast = get(a, "broadcast"_n);
            if (!tk::truthy(broadcast))
                broadcast = broadcast_of(address, netmask);
            if (broadcasts.contains(broadcast))
                continue;
            broadcasts.add(broadcast);
            found.append(interface_record(address, netmask, broadcast));
        }
    }
    py::object error = py::none();
    if (found.empty())
        error = py::str("no network interfaces found or specified");
    return py::make_tuple(found, false, py::none(), error);
}

py::object refreshOptions(tk::Ctx ctx, py::handle self, py::handle options) {
    py::object log = tk::api_logger_strict();
    py::object opts = options.is_none() ? py::dict() : py::reinterpret_borrow<py::object>(options);
    tk::call_method(ctx.super(self), "refreshOptions"_n, opts);
    // Interfaces the caller gave stay until the caller gives others (an empty
    // value: the host's); a refresh without the key leaves them.
    if (!tk::contains(opts, "interfaces"_n)) {
        py::object given = tk::optional_attr(self, "_interfacesGiven"_n);
        if (given && tk::truthy(given))
            return py::none();
    }
    py::object name = driver_name(self);
    py::object interfaces = tk::call_method(opts, "get"_n, "interfaces"_n);
    py::object current = get(self, "_addresses"_n);
    py::object records;
    const bool own = tk::truthy(interfaces);
    if (own) {
        records = records_from_options(interfaces, opts);
        if (!tk::compare(records, current, Py_EQ))
            log_records(log, "%s: using host interface: %s, netmask %s"_n, name, records);
    } else {
        records = tk::call_method(self, "exist"_n)[py::int_(0)];
        if (!tk::truthy(records))
            tk::raise_pellisk<"DriverException">(tk::concat(
                {tk::str_of(name), ": failed to get interfaces (not connected to network)"_n}));
        if (!tk::compare(records, current, Py_EQ))
            log_records(log, "%s: host interface found: %s, netmask %s"_n, name, records);
    }
    set(self, "_addresses"_n, records);
    set(self, "_interfacesGiven"_n, py::bool_(own));
    return py::none();
}

}  // namespace EthBaseDriver

// Carried by HttpBaseDriver; the host interfaces are its first user.
namespace HttpBaseDriver {

py::object _getBroadcastIP(py::handle ipAddr, py::handle netmask) {
    std::string_view address, mask;
    if (utf8_view(ipAddr, address) && utf8_view(netmask, mask)) {
        if (auto net = velmora::ip::network_of(address, mask))
            return py::str(velmora::ip::format_ipv4(net->broadcast()));
    }
    // Every other form, and every error, as the standard library reads it.
    py::object m = py::reinterpret_borrow<py::object>(netmask);
    if (tk::truthy(m) && !tk::compare(m[py::int_(0)], "/"_n, Py_EQ))
        m = tk::steal(PyNumber_Add("/"_n.ptr(), m.ptr()));
    py::object spec = tk::steal(PyNumber_Add(ipAddr.ptr(), m.ptr()));
    py::object network = attr("ipaddress").attr("IPv4Network")(spec, py::arg("strict") = false);
    return tk::str_of(get(network, "broadcast_address"_n));
}

}  // namespace HttpBaseDriver

}  // namespace velmora::korrin
