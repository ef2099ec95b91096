// TurckIpMasterDriver: construction, connect and disconnect, options, the
// keep-alive timer, the type links and the text form.
#include "vendor_drivers/turck/turck_master_util.h"

namespace velmora::vendor {

using namespace tc;

namespace {

constexpr int kTcpPort = 58554;
constexpr double kRefreshPeriod = 15.0;  // keep-alive check
constexpr double kRefreshIdle = 35.0;    // idle time that makes a check send

void debug(py::handle format, py::handle a) {
    if (py::object log = tk::api_logger())
        tk::call_method(log, tk::name<"debug">(), format, a);
}

// A connection this constructor opened, closed again on its way out; a
// failure of the close is dropped (the constructor's error goes on), one
// that is no Exception (KeyboardInterrupt, SystemExit) is not.
void close_opened(py::handle self, py::handle options) {
    try {
        if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
            tk::call_method(self, tk::name<"disconnect">(), options, Py_True, Py_False, Py_True);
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
    tk::set(self, tk::name<"_readRetries">(), tk::integer<15>());
    tk::call_method(attr<"CommonMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect, tk::integer<0>());
    tk::call_method(attr<"TcpMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    py::int_(kTcpPort), options, connect);
    // Both per master: a slow device holds up neither the other masters of the
    // base driver nor what takes the base driver's lock (event buffers,
    // discovery). The request-and-poll sequence of an ISDU access holds
    // _isduLock, so the stream timer's run (_commThreadLock, one exchange)
    // reads process data in the pauses between the polls.
    py::object base_class = attr<"IoddBaseDriver">();
    tk::set(self, tk::name<"_commThreadLock">(),
            tk::call_method(base_class, tk::name<"getThreadingLock">()));
    tk::set(self, tk::name<"_isduLock">(),
            tk::call_method(base_class, tk::name<"getThreadingLock">()));
    py::object commands = attr<"TurckIpMasterDriver">().attr(tk::name<"TurckMasterCommands">());
    tk::set(self, tk::name<"commands">(), tk::call(commands, self));
    tk::set(self, tk::name<"_portCache">(), none);
    tk::set(self, tk::name<"_outputCache">(), none);
    tk::set(self, tk::name<"minEventcheckTime">(), py::float_(1.0));
    tk::set(self, tk::name<"_lastEvent">(), py::dict());
    tk::set(self, tk::name<"_statusEvents">(), py::dict());
    tk::set(self, tk::name<"lastConnTime">(), py::float_(now()));
    tk::set(self, tk::name<"_refreshConnTimer">(), none);
    tk::set(self, tk::name<"pdInLen">(), none);
    tk::set(self, tk::name<"_masterCycleTimes">(), none);

    bool keep = tk::truthy(connect);
    try {
        tk::call_method(self, tk::name<"connect">(), options, py::bool_(!keep));
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        close_opened(self, options);
        throw;
    }
    if (!keep && tk::truthy(tk::call_method(self, tk::name<"connected">())))
        tk::call_method(self, tk::name<"disconnect">(), options, Py_False, Py_False, Py_True);
    try {
        tk::call_method(registry(), tk::name<"addMasterDriver">(),
                        tk::get(self, tk::name<"address">()), self);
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
    tk::call_method(attr<"TcpMasterDriver">(), tk::name<"connect">(), self, options, check,
                    activatePorts);
    long long ports = int_attr(self, tk::name<"numPorts">());
    py::list cycles(ports > 0 ? ports : 0);
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(cycles.size()); ++i)
        cycles[i] = tk::integer<0>();
    tk::set(self, tk::name<"_masterCycleTimes">(), cycles);
    if (!tk::truthy(check) && !tk::truthy(tk::get(self, tk::name<"_eventTimer">())))
        tk::call_method(self, tk::name<"_startConnRefresh">());
    return py::none();
}

py::object disconnect(py::handle self, py::handle options, py::handle force,
                      py::handle removeDriverOrigin, py::handle check) {
    tk::call_method(self, tk::name<"_stopConnRefresh">());
    tk::call_method(attr<"TcpMasterDriver">(), tk::name<"disconnect">(), self, options, force,
                    removeDriverOrigin, check);
    return py::none();
}

py::object refreshOptions(py::handle self, py::handle options) {
    py::object opts = options.is_none() ? py::dict() : tk::borrow(options);
    tk::call_method(attr<"TcpMasterDriver">(), tk::name<"refreshOptions">(), self, opts);
    py::object retries = tk::call_method(opts, tk::name<"get">(), tk::name<"readRetries">());
    if (!retries.is_none()) {
        py::object n = tk::steal(PyNumber_Long(retries.ptr()));
        if (tk::compare(n, tk::integer<1>(), Py_LT))
            n = tk::borrow(tk::integer<1>());
        tk::set(self, tk::name<"_readRetries">(), n);
    }
    return py::none();
}

py::object _startConnRefresh(py::handle self) {
    // One keep-alive timer per master: one still running is stopped first.
    if (!tk::get(self, tk::name<"_refreshConnTimer">()).is_none())
        _stopConnRefresh(self);
    debug(tk::name<"%s">(), tk::concat({tk::name<"Start connection refresh timer: ">(),
                                        tk::str_of(tk::get(self, tk::name<"address">()))}));
    py::object timer =
        tk::call(tk::pellisk<"RepeatTimer">(), tk::name<"connection timer">(),
                 py::float_(kRefreshPeriod), tk::get(self, tk::name<"_checkRefreshConnection">()));
    tk::set(self, tk::name<"_refreshConnTimer">(), timer);
    tk::call_method(timer, tk::name<"start">());
    return py::none();
}

py::object _stopConnRefresh(py::handle self) {
    py::object timer = tk::get(self, tk::name<"_refreshConnTimer">());
    if (timer.is_none())
        return py::none();
    debug(tk::name<"%s">(), tk::concat({tk::name<"Stop connection refresh timer: ">(),
                                        tk::str_of(tk::get(self, tk::name<"address">()))}));
    tk::set(self, tk::name<"_refreshConnTimer">(), py::none());
    tk::call_method(timer, tk::name<"cancel">());
    return py::none();
}

py::object _checkRefreshConnection(py::handle self) {
    double t0 = now();
    double dt = t0 - tk::get(self, tk::name<"lastConnTime">()).cast<double>();
    if (dt < kRefreshIdle)
        return py::none();
    if (py::object log = tk::api_logger())
        tk::call_method(log, tk::name<"debug">(),
                        tk::name<"Turck-IP: %s: sending connection refresh (%.1f s)">(),
                        tk::get(self, tk::name<"address">()), py::float_(dt));
    tk::set(self, tk::name<"lastConnTime">(), py::float_(t0));
    if (!tk::get(self, tk::name<"sock">()).is_none())
        read_object(self, gom<0x10, 0x00, 0x0F>(), master_stat(self), tk::integer<0>(), false);
    return py::none();
}

py::object repr(py::handle self) {
    bool locked =
        tk::truthy(tk::call_method(tk::get(self, tk::name<"_threadLock">()), tk::name<"locked">()));
    py::dict outer;
    if (!tk::truthy(tk::call_method(self, tk::name<"isValid">()))) {
        outer[tk::name<"IoddMasterDriver">()] = tk::name<"invalid">();
        return json_text(outer);
    }
    if (!locked && !tk::truthy(tk::get(self, tk::name<"_masterInfo">())))
        tk::call_method(self, tk::name<"getMasterInfo">());
    py::object modes = tk::get(self, tk::name<"_portModes">());
    py::object portInfo = modes;
    if (!modes.is_none() && tk::truthy(modes)) {
        py::list texts;
        for (py::handle mode : modes)
            texts.append(tk::str_of(mode));
        portInfo = texts;
    }
    py::object undef = tk::pellisk<"undefIfNone">();
    py::dict record;
    record[tk::name<"address">()] = tk::get(self, tk::name<"address">());
    record[tk::name<"driverInfo">()] =
        tk::call(undef, tk::call_method(self, tk::name<"getDriverInfo">()));
    record[tk::name<"masterInfo">()] = tk::call(undef, tk::get(self, tk::name<"_masterInfo">()));
    record[tk::name<"portInfo">()] = tk::call(undef, portInfo);
    record[tk::name<"connected">()] = tk::call_method(self, tk::name<"connected">());
    outer[tk::name<"IoddMasterDriver">()] = record;
    return json_text(outer);
}

py::object driverName() {
    return tk::call_method(attr<"TurckIpBaseDriver">(), tk::name<"driverName">());
}
py::object getBaseDriverType() { return attr<"TurckIpBaseDriver">(); }
py::object getDriverType() { return attr<"TurckIp">(); }

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
