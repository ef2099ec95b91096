// HttpBaseDriver discovery: masters by address, or by a scan of the host's
// subnets with one ICMP echo per address (ping scan) or a MAC lookup. An ICMP
// refused for both kinds of socket reaches the caller of either scan as one
// DriverException.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/codec/ip_net.h"
#include "driver_base/transports/ip/ip_util.h"
#include "toolkit/api.h"

namespace velmora::korrin {

using namespace ip;

namespace {

constexpr long kMaxScan = 512;        // addresses of one network, 512 scanned
constexpr double kJoinWait = 10.0;    // per scan worker
constexpr double kPingTimeout = 0.5;  // per echo request
constexpr long kDiscoveryVendorId = 310;

// The master-info failures after which an address is not asked again.
bool is_unreachable(py::error_already_set& e) {
    return e.matches(urllib3_error("MaxRetryError")) ||
           e.matches(urllib3_error("ConnectTimeoutError"));
}

bool contains(py::handle list, py::handle item) {
    if (list.is_none() || !tk::truthy(list))
        return false;
    int r = PySequence_Contains(list.ptr(), item.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

py::object permission_error() { return get(attr("icmplib"), "SocketPermissionError"_n); }

// Neither kind of ICMP socket is permitted: DriverException, raised from
// icmplib's error.
[[noreturn]] void refuse_icmp(py::handle cause) {
    tk::raise_from(
        tk::call(tk::pellisk("DriverException"),
                 "No permission to send ping ICMP packets. Allow unprivileged ICMP echo "
                 "sockets for the process's group (Linux: sysctl net.ipv4.ping_group_range) "
                 "or raw sockets (Linux: the capability CAP_NET_RAW)."_n),
        cause);
}

// icmplib.ping(addr, count=1, timeout=0.5).is_alive: on the unprivileged ICMP
// echo socket, and where the host refuses that one, on the raw socket (root
// on a host whose ping_group_range leaves its group out). Each refusal comes
// before any packet is sent. Both refused is refuse_icmp, from the raw
// socket's refusal, whose context is the other one.
bool echo(py::handle addr) {
    py::object refused;
    for (bool privileged : {false, true}) {
        try {
            py::object host = attr("icmplib").attr("ping")(addr, py::arg("count") = 1,
                                                           py::arg("timeout") = kPingTimeout,
                                                           py::arg("privileged") = privileged);
            return tk::truthy(get(host, "is_alive"_n));
        } catch (py::error_already_set& e) {
            if (!e.matches(permission_error()))
                throw;
            py::object now = e.value();
            if (refused)
                PyException_SetContext(now.ptr(), refused.release().ptr());
            refused = std::move(now);
        }
    }
    refuse_icmp(refused);
}

// The SocketPermissionError behind a probe's failure (itself, or the cause
// of refuse_icmp's exception), else null.
py::object icmp_refusal(py::error_already_set& e) {
    py::object refused = permission_error();
    if (e.matches(refused))
        return e.value();
    if (!e.matches(tk::pellisk("DriverException")))
        return py::object();
    auto cause = py::reinterpret_steal<py::object>(PyException_GetCause(e.value().ptr()));
    return cause && tk::is_instance(cause, refused) ? cause : py::object();
}

// getMasterInfo(address, None) of the family: a probe, which keeps no
// connection open once it has ended (_dropPool: unless a master of the address
// is open).
py::object probe_info(py::handle self, py::handle address) {
    py::object info;
    tk::Steps steps;
    steps.run([&] { info = tk::call_method(self, "getMasterInfo"_n, address, py::none()); });
    steps.run([&] { tk::call_method(self, "_dropPool"_n, address); });
    steps.rethrow();
    return info;
}

// The master info of `address` into infos; an address that does not answer
// HTTP goes on the blacklist, other failures are passed over.
void ask_master(py::handle self, py::handle address, py::handle infos, py::handle blacklist) {
    try {
        tk::set_item(infos, address, probe_info(self, address));
    } catch (py::error_already_set& e) {
        if (is_unreachable(e))
            tk::call_method(blacklist, "append"_n, address);
        else if (!e.matches(PyExc_Exception))
            throw;
    }
}

// The thread target of a scan's worker: worker(*args). An ICMP refusal goes
// into `refused` for the scan to raise once; any other failure goes to the
// thread's exception hook.
py::handle probe_target() {
    static PyObject* fn =
        tk::function(kModule, "probe", "probe", {"worker", "args", "refused"}, nullptr,
                     [](py::handle worker, py::handle args, py::handle refused) {
                         try {
                             tk::steal(PyObject_Call(worker.ptr(), args.ptr(), nullptr));
                         } catch (py::error_already_set& e) {
                             py::object cause = icmp_refusal(e);
                             if (!cause)
                                 throw;
                             tk::call_method(refused, "append"_n, cause);
                         }
                     })
            .release()
            .ptr();
    return fn;
}

// The workers of one scan, one thread per address. finish() waits for each
// (kJoinWait at most) and then raises the ICMP refusal of any of them, once,
// as the caller's own probe raises it.
class Workers {
public:
    explicit Workers(py::handle worker) : worker_(tk::borrow(worker)) {}
    void start(py::tuple args) {
        threads_.append(start_thread(probe_target(), py::make_tuple(worker_, args, refused_)));
    }
    void finish() {
        for (py::handle thread : threads_)
            join_for(thread, kJoinWait);
        if (!refused_.empty())
            refuse_icmp(refused_[0]);
    }

private:
    py::object worker_;
    py::list threads_, refused_;
};

py::object semaphore(py::handle size) { return mod("threading", "BoundedSemaphore")(size); }

py::object or_new_list(py::handle list) {
    return list.is_none() ? py::list() : py::reinterpret_borrow<py::object>(list);
}

struct Entry {
    bool by_address;
    py::object value;
};

// One attempt on an interface entry; false when the entry is done with.
bool scan_interface(py::handle self, const Entry& entry, py::handle name, py::handle log,
                    py::handle macStart, py::object& infos, py::handle blacklist) {
    py::object addr = entry.value["addr"_n];
    py::object netmask = entry.value["netmask"_n];
    py::object m = netmask;
    if (tk::truthy(m) && !tk::compare(m[py::int_(0)], "/"_n, Py_EQ))
        m = tk::steal(PyNumber_Add("/"_n.ptr(), m.ptr()));
    py::object network = attr("ipaddress")
                             .attr("IPv4Network")(tk::steal(PyNumber_Add(addr.ptr(), m.ptr())),
                                                  py::arg("strict") = false);
    py::object broadcast = tk::str_of(get(network, "broadcast_address"_n));
    py::object count = get(network, "num_addresses"_n);
    long n = master::as_long(count);
    if (n > kMaxScan) {
        tk::call_method(log, "debug"_n, "%s %s: discard scanning (too much addresses: %s)"_n, name,
                        broadcast, count);
        return false;
    }
    tk::call_method(log, "debug"_n, "%s %s: scanning %s IPs"_n, name, broadcast, count);
    py::object parallel = get(self, "_maxNumParallelDiscoveries"_n);
    if (macStart.is_none()) {
        infos = tk::call_method(self, "_checkPing"_n, network, blacklist, parallel);
        return true;
    }
    py::object macs =
        tk::call_method(attr("HttpBaseDriver"), "_checkMacs"_n, get(network, "network_address"_n),
                        range(1, n - 1), blacklist, parallel);
    bool none_found = !tk::truthy(macs);
    py::object base = attr("IoddBaseDriver");
    for (py::handle item : tk::call_method(macs, "items"_n)) {
        auto [address, mac] = tk::unpack_pair(item);
        if (!tk::truthy(tk::call_method(mac, "startswith"_n, macStart)))
            continue;
        if (tk::truthy(tk::call_method(base, "_hasMasterIp"_n, address, name)))
            continue;
        ask_master(self, address, infos, blacklist);
    }
    return !none_found;
}

void record_masters(py::handle self, const Entry& entry, py::handle infos, py::handle name,
                    py::handle log, py::handle retry, double t0, py::handle found) {
    py::object none = py::none();
    for (py::handle item : tk::call_method(infos, "items"_n)) {
        auto [address, info] = tk::unpack_pair(item);
        py::object vendor = info["Vendor Name"_n];
        py::object product = info["Product Name"_n];
        py::object firmware = info["Firmware Version"_n];
        py::object serial = info["Serial Number"_n];
        py::object bridge = tk::call_method(self, "_genMasterBridge"_n, address, none,
                                            tk::integer<kDiscoveryVendorId>(), tk::integer<0>(),
                                            none, vendor, product, product, firmware, serial);
        py::object suffix = py::reinterpret_borrow<py::object>(""_n);
        if (tk::truthy(product))
            suffix = tk::concat({" ("_n, tk::str_of(product), ")"_n});
        tk::call_method(log, "debug"_n, "%s discover: %s, %s %s%s, fw %s"_n, name, address, vendor,
                        product, suffix, firmware);
        tk::call_method(found, "append"_n, bridge);
        double dt = mod("time", "time")().cast<double>() - t0;
        py::object stat = tk::call_method(self, "_getStat"_n, address);
        bool by_address = entry.by_address;
        tk::add_stat(stat, by_address ? "discoveryAddrDuration"_n : "discoveryAllDuration"_n,
                     py::float_(dt));
        tk::add_stat(stat, by_address ? "discoveryAddrRepeats"_n : "discoveryAllRepeats"_n, retry);
    }
}

}  // namespace

namespace HttpBaseDriver {

py::object discover(py::handle self, py::handle address, py::handle options, py::handle,
                    py::handle macStart) {
    py::object entries;
    if (!tk::truthy(address))
        entries = get(self, "_addresses"_n);
    else if (PyUnicode_Check(address.ptr()))
        entries = py::make_tuple(address);
    else
        entries = py::reinterpret_borrow<py::object>(address);

    py::object log = tk::api_logger_required();
    py::object name = driver_name(self);
    py::list devs;
    py::list blacklist;
    bool addr_check = true;
    if (!options.is_none() && tk::truthy(options))
        addr_check = tk::truthy(tk::call_method(options, "get"_n, "addrCheck"_n, Py_True));

    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    double t0 = mod("time", "time")().cast<double>();
    py::object base = attr("IoddBaseDriver");
    for (py::handle item : entries) {
        Entry entry{PyUnicode_Check(item.ptr()) != 0, py::reinterpret_borrow<py::object>(item)};
        py::list found;
        py::object infos = py::dict();
        long retries = master::as_long(get(self, "_discoverRetries"_n));
        for (long retry = 0; retry < retries; ++retry) {
            if (entry.by_address) {
                if (addr_check && !tk::truthy(tk::call_method(base, "isIpAddress"_n, entry.value)))
                    break;
                try {
                    tk::set_item(infos, entry.value, probe_info(self, entry.value));
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_Exception))
                        throw;
                    break;
                }
            } else if (!scan_interface(self, entry, name, log, macStart, infos, blacklist)) {
                break;
            }
            record_masters(self, entry, infos, name, log, py::int_(retry), t0, found);
            if (!found.empty())
                break;
        }
        for (py::handle bridge : found)
            devs.append(bridge);
    }

    if (PyObject_Size(entries.ptr()) == 1 && devs.size() == 1) {
        py::object first = entries[py::int_(0)];
        if (PyUnicode_Check(first.ptr()))
            return devs[0];
    }
    return devs;
}

py::object _checkPing(py::handle self, py::handle ipaddrs, py::handle blacklist,
                      py::handle maxNumParallel) {
    py::dict infos;
    py::object skip = or_new_list(blacklist);
    py::object sema = semaphore(maxNumParallel);
    py::object worker = get(self, "_pingThreadId"_n);
    Workers workers(worker);
    for (py::handle ip : ipaddrs) {
        py::object addr = tk::str_of(ip);
        if (contains(skip, addr))
            continue;
        if (tk::truthy(get(self, "_firstPing"_n))) {
            // In the caller's thread, so that a refused ICMP reaches the caller.
            tk::call(worker, addr, infos, skip, sema);
            set(self, "_firstPing"_n, Py_False);
            continue;
        }
        workers.start(py::make_tuple(addr, infos, skip, sema));
    }
    workers.finish();
    // A worker that outlived its join writes into `infos`, never into this copy.
    return tk::steal(PyDict_Copy(infos.ptr()));
}

py::object _pingThreadId(py::handle self, py::handle addr, py::handle infos, py::handle blacklist,
                         py::handle sema) {
    tk::Hold hold(sema);
    if (echo(addr))
        ask_master(self, addr, infos, blacklist);
    return py::none();
}

py::object _checkMacs(py::handle ipaddr, py::handle rng, py::handle blacklist,
                      py::handle maxNumParallel) {
    py::dict macs;
    py::object skip = or_new_list(blacklist);
    py::object sema = semaphore(maxNumParallel);
    Workers workers(get(attr("HttpBaseDriver"), "_macThreadId"_n));
    for (py::handle offset : rng) {
        py::object addr = tk::str_of(tk::steal(PyNumber_Add(ipaddr.ptr(), offset.ptr())));
        if (contains(skip, addr))
            continue;
        workers.start(py::make_tuple(addr, macs, sema));
    }
    workers.finish();
    return tk::steal(PyDict_Copy(macs.ptr()));
}

py::object _macThreadId(py::handle addr, py::handle macs, py::handle sema) {
    tk::Hold hold(sema);
    if (!echo(addr))
        return py::none();
    py::object mac = tk::call_method(attr("HttpBaseDriver"), "_getMac"_n, addr);
    if (!mac.is_none())
        tk::set_item(macs, addr, mac);
    return py::none();
}

py::object _getMac(py::handle addr) {
    py::object mac = attr("getmac").attr("get_mac_address")(py::arg("ip") = addr);
    if (!tk::truthy(mac) || tk::compare(mac, "00:00:00:00:00:00"_n, Py_EQ))
        return py::none();
    return mac;
}

}  // namespace HttpBaseDriver

}  // namespace velmora::korrin
