// Port activation of CommonMasterDriver: brings the ports of a master into
// IO-Link mode as the option "activatePorts" says and reports the ports on
// which a device is ready.
#include "driver_base/devices/device.h"
#include "driver_base/devices/device_util.h"

#include <string>
#include <vector>

namespace velmora::korrin {
namespace {

constexpr double kSettle = 0.7;       // after configuring, re-activating or deactivating ports
constexpr double kPollPause = 0.333;  // between polling rounds
constexpr double kPagePause = 0.25;   // between page-1 read attempts
constexpr int kPollRounds = 15;
constexpr int kQuickLastRound = 6;    // without re-activation polling ends here ...
constexpr double kQuickPollSecs = 2.5;  // ... or after this time
constexpr int kPageAttempts = 7;

Py_ssize_t as_index(py::handle value) {
    Py_ssize_t i = PyNumber_AsSsize_t(value.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return i;
}

// The working state of one run.
struct Run {
    py::handle self;
    py::handle noLock;
    py::object address;
    devices::Log log;
    py::object dioPorts;
    py::object ports;                 // list of the ports to report on
    std::vector<bool> activated;      // by port: activation done
    std::vector<py::object> candidates;  // doActivatePorts

    bool is_dio(py::handle port) const { return tk::contains(dioPorts, port); }
    bool done(py::handle port) const {
        Py_ssize_t i = as_index(port);
        return i >= 0 && static_cast<std::size_t>(i) < activated.size() && activated[i];
    }
    void mark(py::handle port, bool value) {
        Py_ssize_t i = as_index(port);
        if (i < 0)
            tk::raise_builtin(PyExc_IndexError, "port out of range");
        if (static_cast<std::size_t>(i) >= activated.size())
            activated.resize(i + 1, false);
        activated[i] = value;
    }
};

Py_ssize_t num_ports(py::handle self) { return as_index(get(self, "numPorts"_n)); }

std::vector<bool> activated_copy(py::handle portsActivated) {
    std::vector<bool> out;
    for (py::handle v : portsActivated)
        out.push_back(tk::truthy(v));
    return out;
}

py::list non_dio_ports(const Run& run, Py_ssize_t n) {
    py::list out;
    for (Py_ssize_t p = 0; p < n; ++p) {
        py::int_ port(p);
        if (!run.is_dio(port))
            out.append(port);
    }
    return out;
}

// The ports of `ports`, ascending, whose cached mode is OPERATE or PREOPERATE.
py::list activated_by_mode(py::handle self, py::handle ports) {
    py::object portModes = get(self, "_portModes"_n);
    py::list out;
    Py_ssize_t size = PyObject_Length(portModes.ptr());
    if (size < 0)
        throw py::error_already_set();
    for (Py_ssize_t p = 0; p < size; ++p) {
        py::int_ port(p);
        if (devices::mode_activated(portModes[port]) && tk::contains(ports, port))
            out.append(port);
    }
    return out;
}

// Page 1 of the port, read with up to kPageAttempts tries; none when every
// try failed or the page does not decode (a warning is logged).
py::object read_page1_retrying(const Run& run, py::handle port) {
    py::object read = get(run.self, "read"_n);
    for (int attempt = 1;; ++attempt) {
        try {
            return read(port, 0, py::arg("noLock") = run.noLock);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            if (attempt == kPageAttempts) {
                run.log.warning("%s: read page 1 of port %s: %s", run.address, port,
                                devices::log_safe(e.value()));
                return py::none();
            }
        }
        devices::wait(kPagePause);
    }
}

// Configures the process-data output length of an activated port from its page 1.
void setup_pd_out(const Run& run, py::handle port, py::handle portMode, py::handle dscfg) {
    py::object page = read_page1_retrying(run, port);
    if (page.is_none() || !tk::truthy(page) || !tk::truthy(get(run.self, "_pdByteLenSupport"_n)))
        return;
    py::object outBytes;
    try {
        py::object decoded = Korrin::parseDirectParameterPage(page, py::int_(0));
        outBytes = tk::steal(PySequence_GetItem(decoded.ptr(), 2));
    } catch (py::error_already_set& e) {
        // A page the device cannot have sent: leave the port's configuration alone.
        if (!e.matches(PyExc_IndexError) && !e.matches(PyExc_ValueError) &&
            !e.matches(PyExc_TypeError))
            throw;
        run.log.warning("%s: read page 1 of port %s: %s", run.address, port,
                        devices::log_safe(e.value()));
        return;
    }
    get(run.self, "setPortConfig"_n)(port, py::arg("pinCQ") = portMode, py::arg("dsCfg") = dscfg,
                                     py::arg("outBytes") = outBytes, py::arg("lastPort") = false,
                                     py::arg("noLock") = run.noLock);
    get(run.self, "_checkAndReactivateIolinkMode"_n)(
        port, portMode, py::arg("dsCfg") = dscfg, py::arg("outBytes") = outBytes,
        py::arg("checkConn") = true, py::arg("noLock") = run.noLock);
}

void cut_to(py::handle self, const char* name, Py_ssize_t n) {
    py::object list = get(self, py::str(name));
    if (PySequence_DelSlice(list.ptr(), n, PY_SSIZE_T_MAX) < 0)
        throw py::error_already_set();
}

}  // namespace

namespace CommonMasterDriver {

py::object _activateReadPortModes(py::handle self, py::handle noLock) {
    py::object portModes = get(self, "_portModes"_n);
    Py_ssize_t n = num_ports(self);
    devices::ensure_len(portModes, n, py::none());
    py::object getPortMode = get(self, "getPortMode"_n);
    for (Py_ssize_t p = 0; p < n; ++p) {
        py::int_ port(p);
        portModes[port] = getPortMode(port, noLock);
    }
    return py::none();
}

py::object _activateSetPortConfigs(py::handle self, py::handle ports, py::handle portMode,
                                   py::handle dscfg, py::handle logger, py::handle noLock) {
    devices::Log log(py::reinterpret_borrow<py::object>(logger));
    py::object address = get(self, "address"_n);
    py::object setPortConfig = get(self, "setPortConfig"_n);
    py::object getPortMode = get(self, "getPortMode"_n);
    bool any = false;
    for (py::handle port : ports) {
        any = true;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            setPortConfig(port, py::arg("pinCQ") = portMode, py::arg("dsCfg") = dscfg,
                          py::arg("lastPort") = false, py::arg("noLock") = noLock);
            if (tk::compare(getPortMode(port, noLock), portMode, Py_EQ))
                break;
            if (attempt == 1)
                log.debug("%s, port %s: repeat port mode setting", address, port);
            else
                log.warning("%s, port %s: failed setting port mode", address, port);
        }
    }
    if (any)
        devices::wait(kSettle);
    return py::none();
}

py::object _activateDeactivatePorts(py::handle self, py::handle ports, py::handle noLock) {
    py::object setPortConfig = get(self, "setPortConfig"_n);
    py::object inactive = devices::enum_member("Mode", "INACTIVE");
    py::object none = py::none();
    bool any = false;
    for (py::handle port : ports) {
        any = true;
        setPortConfig(port, py::arg("pinCQ") = inactive, py::arg("pinDIO") = none,
                      py::arg("inBytes") = 32, py::arg("outBytes") = 32, py::arg("dsCfg") = none,
                      py::arg("iolVer") = none, py::arg("inspLevel") = none, py::arg("vid") = none,
                      py::arg("did") = none, py::arg("lastPort") = false,
                      py::arg("noLock") = noLock);
    }
    if (any)
        devices::wait(kSettle);
    return py::none();
}

py::object _activatePortsEx(py::handle self, py::handle ports, py::handle options,
                            py::handle activatePortsDef, py::handle noLock) {
    // 1. Options, read before anything touches the master.
    py::object opts =
        options.is_none() ? py::object(py::dict()) : py::reinterpret_borrow<py::object>(options);
    py::object modeText = tk::call_method(opts, "get"_n, "activatePorts"_n, activatePortsDef);
    if (!PyUnicode_Check(modeText.ptr()))
        tk::raise_builtin(PyExc_TypeError,
                          std::string("option activatePorts must be a text, not ") +
                              Py_TYPE(modeText.ptr())->tp_name);
    std::string mode = py::str(tk::call_method(modeText, "lower"_n));
    py::object onlyConnected = tk::call_method(opts, "get"_n, "onlyConnected"_n, py::none());
    py::object dscfg = tk::call_method(devices::master_enum("DataStorageCfg"), "fromStr"_n,
                                       tk::call_method(opts, "get"_n, "DSconfig"_n, "disabled"_n));
    py::object portMode =
        tk::call_method(devices::master_enum("Mode"), "fromStr"_n,
                        tk::call_method(opts, "get"_n, "portMode"_n, "operate"_n));

    Run run;
    run.self = self;
    run.noLock = noLock;
    run.address = get(self, "address"_n);
    run.dioPorts = get(self, "_dioPorts"_n);

    // 2. The ports to report on.
    if (ports.is_none()) {
        run.ports = tk::call_method(self, "_getPorts"_n, onlyConnected);
    } else if (tk::truthy(tk::call(tk::pellisk("is_list"), ports))) {
        run.ports = tk::steal(PySequence_List(ports.ptr()));
    } else {
        py::list one;
        one.append(ports);
        run.ports = one;
    }

    // 3.-5. Activation state and candidates.
    py::object portsActivated = get(self, "_portsActivated"_n);
    Py_ssize_t n = num_ports(self);
    devices::ensure_len(portsActivated, n, Py_False);
    run.activated = activated_copy(portsActivated);
    bool anyActivated = false;
    for (std::size_t i = 0; i < run.activated.size() && !anyActivated; ++i)
        anyActivated = run.activated[i] && !run.is_dio(py::int_(i));
    py::list candidates;
    for (py::handle p : run.ports)
        if (!run.is_dio(p))
            candidates.append(p);

    // 6. "auto" with nothing activated: refresh the modes; still nothing: "once" over all ports.
    if (mode == "auto" && !anyActivated) {
        tk::call_method(self, "_activateReadPortModes"_n, noLock);
        py::object portModes = get(self, "_portModes"_n);
        n = num_ports(self);
        devices::ensure_len(portsActivated, n, Py_False);
        run.activated.resize(std::max<std::size_t>(run.activated.size(), n), false);
        for (Py_ssize_t p = 0; p < n; ++p) {
            py::int_ port(p);
            bool a = devices::mode_activated(devices::entry_or_none(portModes, p));
            portsActivated[port] = py::bool_(a);
            run.activated[p] = a;
            anyActivated = anyActivated || a;
        }
        if (!anyActivated) {
            mode = "once";
            candidates = non_dio_ports(run, n);
        }
    }

    // 7. "off" and "auto": nothing is configured.
    if (mode == "off" || mode == "auto")
        return activated_by_mode(self, run.ports);

    // 8. Activation.
    run.log.debug("%s: activate ports", run.address);
    py::list setPorts;
    for (py::handle p : candidates)
        if (mode == "on" || (mode == "once" && !run.done(p)))
            setPorts.append(p);
    tk::call_method(self, "_activateSetPortConfigs"_n, setPorts, portMode, dscfg, run.log.logger(),
                    noLock);

    py::object changed = py::int_(0);
    Py_ssize_t nDio = PyObject_Length(run.dioPorts.ptr());
    if (nDio < 0)
        throw py::error_already_set();
    run.log.debug("%s: check actual mode", run.address);
    py::object reactivate = get(self, "_checkAndReactivateIolinkMode"_n);
    for (py::handle p : candidates)
        if (!run.done(p))
            changed = tk::steal(PyNumber_Add(
                changed.ptr(), reactivate(p, portMode, py::arg("noLock") = noLock).ptr()));
    run.dioPorts = get(self, "_dioPorts"_n);  // the hook may have replaced it
    if (nDio == 0 && tk::truthy(run.dioPorts))
        run.log.debug("DIO ports detected for %s: %s", run.address, run.dioPorts);
    // A port the hook gave up as digital I/O is neither polled nor switched off.
    py::list stillCandidates;
    for (py::handle p : candidates)
        if (!run.is_dio(p))
            stillCandidates.append(p);
    candidates = stillCandidates;
    const bool reactivated = tk::truthy(changed);
    if (reactivated)
        devices::wait(kSettle);

    run.log.debug("%s: check ports", run.address);
    const Py_ssize_t portsBefore = num_ports(self);
    bool valid = false;
    double t0 = tk::monotonic();
    py::object isPortActive = get(self, "_isPortActive"_n);
    for (int repeat = 0; repeat < kPollRounds; ++repeat) {
        for (py::handle p : candidates) {
            if (run.done(p)) {
                valid = true;
                continue;
            }
            std::vector<py::object> state = devices::unpack(isPortActive(p, noLock), 3);
            if (tk::truthy(state[0]))
                valid = true;
            if (repeat == kPollRounds - 1)
                run.log.debug("%s, port %s: activated port check: status = %s", run.address, p,
                              devices::log_safe(state[2]));
            run.mark(p, tk::truthy(state[1]));
        }
        double dt = tk::monotonic() - t0;
        if (!reactivated && (dt > kQuickPollSecs || repeat == kQuickLastRound))
            break;
        bool all = true;
        for (py::handle p : candidates)
            all = all && run.done(p);
        if (all)
            break;
        devices::wait(kPollPause);
    }

    run.log.debug("%s: deactivate ports", run.address);
    py::list deactPorts;
    for (py::handle p : candidates)
        if (!run.done(p))
            deactPorts.append(p);
    if (!deactPorts.empty()) {
        tk::call_method(self, "_activateDeactivatePorts"_n, deactPorts, noLock);
        // Given up: a later "once" run leaves these ports alone.
        portsActivated = get(self, "_portsActivated"_n);
        for (py::handle p : deactPorts) {
            devices::ensure_len(portsActivated, as_index(p) + 1, Py_False);
            portsActivated[p] = py::bool_(true);
        }
    }
    if (!anyActivated && !valid)
        tk::raise_pellisk<"MasterMalfunctionException">(self);

    run.log.debug("%s: read page1 and setup ports", run.address);
    // Done, ascending: a port given up in an earlier run counts as done too.
    py::list activePorts;
    for (std::size_t i = 0; i < run.activated.size(); ++i) {
        py::int_ port(i);
        if (run.activated[i] && tk::contains(run.ports, port))
            activePorts.append(port);
    }
    for (py::handle p : activePorts)
        setup_pd_out(run, p, portMode, dscfg);

    const Py_ssize_t portsAfter = num_ports(self);
    if (portsAfter < portsBefore) {
        cut_to(self, "_portModes", portsAfter);
        cut_to(self, "_dioModes", portsAfter);
        cut_to(self, "_portsActivated", portsAfter);
    }
    return activePorts;
}

}  // namespace CommonMasterDriver

}  // namespace velmora::korrin
