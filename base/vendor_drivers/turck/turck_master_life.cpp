// TurckIpMasterDriver: construction, connect and disconnect, options, the
// keep-alive timer, the type links and the text form.
#include "vendor_drivers/turck/turck_master_util.h"
#include "driver_base/master/disconnect.h"

namespace velmora::vendor {

using namespace turckutil;

namespace {

constexpr int kTcpPort = 58554;
constexpr double kRefreshPeriod = 15.0;  // keep-alive check
// Compared with the age of lastConnTime at each check. Checks that fall 10, 25 and 40 s after it
// return twice and send on the third, so a send can come up to one check period later than this
// limit.
constexpr double kRefreshIdle = 35.0;    // idle time that makes a check send

void debug(py::handle format, py::handle a) {
    if (py::object log = tk::api_logger())
        tk::call_method(log, "debug"_n, format, a);
}

// A connection this constructor opened, closed again on its way out; a
// failure of the close is dropped (the constructor's error goes on), one
// that is no Exception (KeyboardInterrupt, SystemExit) is not.
void close_opened(py::handle self, py::handle options) {
    // The connected() query stands inside the try too, so an ordinary failure of the query is
    // dropped like one of the close and cannot replace the error the constructor is about to
    // rethrow.
    try {
        if (tk::truthy(tk::call_method(self, "connected"_n)))
            tk::call_method(self, "disconnect"_n, options, Py_True, Py_False, Py_True);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
    }
}

}  // namespace

namespace TurckIpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    py::object none = py::none();
    // Set before the base constructors run, so anything they call on self already finds a retry
    // count; 15 stands until refreshOptions() gets a readRetries option.
    tk::set(self, "_readRetries"_n, tk::integer<15>());
    tk::call_method(attr<"CommonMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect, tk::integer<0>());
    tk::call_method(attr<"TcpMasterDriver">(), "__init__"_n, self, baseDrv, address,
                    py::int_(kTcpPort), options, connect);
    // Both per master: a slow device holds up neither the other masters of the
    // base driver nor what takes the base driver's lock (event buffers,
    // discovery). The request-and-poll sequence of an ISDU access holds
    // _isduLock, so the stream timer's run (_commThreadLock, one exchange)
    // reads process data in the pauses between the polls.
    py::object base_class = attr<"IoddBaseDriver">();
    tk::set(self, "_commThreadLock"_n, tk::call_method(base_class, "getThreadingLock"_n));
    tk::set(self, "_isduLock"_n, tk::call_method(base_class, "getThreadingLock"_n));
    py::object commands = attr<"TurckIpMasterDriver">().attr("TurckMasterCommands"_n);
    tk::set(self, "commands"_n, tk::call(commands, self));
    // None marks both images as not read yet: setPortConfig() refuses to work without _portCache,
    // and writeAllPDout() reads the output image first when _outputCache is None.
    tk::set(self, "_portCache"_n, none);
    tk::set(self, "_outputCache"_n, none);
    tk::set(self, "minEventcheckTime"_n, py::float_(1.0));
    tk::set(self, "_lastEvent"_n, py::dict());
    tk::set(self, "_statusEvents"_n, py::dict());
    tk::set(self, "lastConnTime"_n, py::float_(tk::wall_time()));
    // Has to exist before connect() below, since _startConnRefresh() and _stopConnRefresh() both
    // read it.
    tk::set(self, "_refreshConnTimer"_n, none);
    tk::set(self, "pdInLen"_n, none);
    tk::set(self, "_masterCycleTimes"_n, none);

    // With connect false the master is still contacted once: connect() runs with check set to
    // true, which starts no keep-alive, and the connection is closed again before the driver is
    // registered.
    bool keep = tk::truthy(connect);
    try {
        tk::call_method(self, "connect"_n, options, py::bool_(!keep));
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        close_opened(self, options);
        throw;
    }
    if (!keep && tk::truthy(tk::call_method(self, "connected"_n)))
        tk::call_method(self, "disconnect"_n, options, Py_False, Py_False, Py_True);
    // Registered last, so a master whose connect failed does not get into the registry. If the
    // registration itself raises, the connection is closed, because the caller gets no finished
    // object through which to close it.
    try {
        tk::call_method(registry(), "addMasterDriver"_n, tk::get(self, "address"_n), self);
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        close_opened(self, options);
        throw;
    }
    return none;
}

py::object connect(py::handle self, py::handle options, py::handle check,
                   py::handle activatePorts) {
    tk::call_method(attr<"TcpMasterDriver">(), "connect"_n, self, options, check, activatePorts);
    long long ports = int_attr(self, "numPorts"_n);
    // A new list of zeros on each connect, one entry per port, so values from an earlier
    // connection do not live on; a negative port count gives an empty list.
    py::list cycles(ports > 0 ? ports : 0);
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(cycles.size()); ++i)
        cycles[i] = tk::integer<0>();
    tk::set(self, "_masterCycleTimes"_n, cycles);
    // The keep-alive is started only for a connection that is more than a check, and not beside an
    // event timer: a true _eventTimer leaves the refresh off.
    if (!tk::truthy(check) && !tk::truthy(tk::get(self, "_eventTimer"_n)))
        tk::call_method(self, "_startConnRefresh"_n);
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    // A disconnect refused changes nothing: the keep-alive stops once it is
    // not; the TCP disconnect runs whatever its stop raised.
    korrin::master::refuse_disconnect({self, options, force, removeDriverOrigin, check});
    tk::Steps steps;
    steps.run([&] { tk::call_method(self, "_stopConnRefresh"_n); });
    steps.run([&] {
        tk::call_method(attr<"TcpMasterDriver">(), "disconnect"_n, self, options, force,
                        removeDriverOrigin, check);
    });
    steps.rethrow();
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::dict() : tk::borrow(options);
    tk::call_method(attr<"TcpMasterDriver">(), "refreshOptions"_n, self, opts);
    py::object retries = tk::call_method(opts, "get"_n, "readRetries"_n);
    if (!retries.is_none()) {
        // Converted as int() does and raised to at least 1: 0 and -3 both become 1, 4.7 becomes 4.
        // A missing or None option leaves the present count alone.
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (tk::compare(n, tk::integer<1>(), Py_LT))
            n = tk::borrow(tk::integer<1>());
        tk::set(self, "_readRetries"_n, n);
    }
    return py::none();
}

py::object _startConnRefresh(py::handle self) {
    // One keep-alive timer per master: one still running is stopped first.
    if (!tk::get(self, "_refreshConnTimer"_n).is_none())
        _stopConnRefresh(self);
    debug("%s"_n, tk::concat({"Start connection refresh timer: "_n,
                              tk::str_of(tk::get(self, "address"_n))}));
    py::object timer =
        tk::call(tk::pellisk<"RepeatTimer">(), "connection timer"_n, py::float_(kRefreshPeriod),
                 tk::get(self, "_checkRefreshConnection"_n));
    // Stored before the start, so that _stopConnRefresh() finds the timer even if start() raises.
    tk::set(self, "_refreshConnTimer"_n, timer);
    tk::call_method(timer, "start"_n);
    return py::none();
}

py::object _stopConnRefresh(py::handle self) {
    py::object timer = tk::get(self, "_refreshConnTimer"_n);
    if (timer.is_none())
        return py::none();
    debug("%s"_n, tk::concat({"Stop connection refresh timer: "_n,
                              tk::str_of(tk::get(self, "address"_n))}));
    // Cleared before the cancel: if cancel() raises, a later stop finds None and returns, and a
    // new start does not trip over the old timer.
    tk::set(self, "_refreshConnTimer"_n, py::none());
    tk::call_method(timer, "cancel"_n);
    return py::none();
}

py::object _checkRefreshConnection(py::handle self) {
    double t0 = tk::wall_time();
    double dt = t0 - tk::get(self, "lastConnTime"_n).cast<double>();
    if (dt < kRefreshIdle)
        return py::none();
    if (py::object log = tk::api_logger())
        tk::call_method(log, "debug"_n, "Turck-IP: %s: sending connection refresh (%.1f s)"_n,
                        tk::get(self, "address"_n), py::float_(dt));
    // Stamped before the read, so a read that raises is not repeated at the next check, 15 s
    // later, but only after the idle time has passed again. Without a socket the stamp moves on
    // and nothing is sent.
    tk::set(self, "lastConnTime"_n, py::float_(t0));
    if (!tk::get(self, "sock"_n).is_none())
        read_object(self, gom<0x10, 0x00, 0x0F>(), master_stat(self), tk::integer<0>(), false);
    return py::none();
}

py::object repr(py::handle self) {
    // Taken once at the start: while _threadLock is held, missing master info is not fetched, and
    // the text shows what is known so far.
    bool locked = tk::truthy(tk::call_method(tk::get(self, "_threadLock"_n), "locked"_n));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        outer["IoddMasterDriver"_n] = "invalid"_n;
        return json_text(outer);
    }
    if (!locked && !tk::truthy(tk::get(self, "_masterInfo"_n)))
        tk::call_method(self, "getMasterInfo"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::object portInfo = modes;
    // Modes go out as text, one string per port; None or an empty list is passed on as it is.
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        portInfo = texts;
    }
    py::object undef = tk::pellisk<"undefIfNone">();
    py::dict record;
    record["address"_n] = tk::get(self, "address"_n);
    record["driverInfo"_n] = tk::call(undef, tk::call_method(self, "getDriverInfo"_n));
    record["masterInfo"_n] = tk::call(undef, tk::get(self, "_masterInfo"_n));
    record["portInfo"_n] = tk::call(undef, portInfo);
    record["connected"_n] = tk::call_method(self, "connected"_n);
    outer["IoddMasterDriver"_n] = record;
    return json_text(outer);
}

py::object driverName() { return tk::call_method(attr<"TurckIpBaseDriver">(), "driverName"_n); }
py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getDriverType() { return attr<"TurckIp">(); }

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
