// IfmMasterDriver: on-request (ISDU) reads and writes by index and subindex,
// and the identification of the devices on a master's ports.
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <string>

namespace velmora::vendor {

namespace {

// "index":<index>,"subindex":<subindex>
std::string index_members(py::handle index, py::handle subIdx) {
    std::string out = "\"index\":";
    out += std::to_string(tk::as_int64(index));
    out += ",\"subindex\":";
    out += std::to_string(tk::as_int64(subIdx));
    return out;
}

py::object view_of(py::handle self, py::handle port, py::handle stat) {
    return tk::truthy(stat) ? tk::borrow(stat) : stat_of(self, port);
}

bool is_exception(py::error_already_set& e) { return e.matches(PyExc_Exception); }

}  // namespace

namespace IfmMasterDriver {

py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    ifm::check_port(self, port);
    py::str adr = ifm::dev_adr(port, "iolreadacyclic"_n);
    py::str data = ifm::text_of(index_members(index, subIdx));
    // Called by name (a subclass or the instance may replace it), its own
    // body directly when nothing does.
    auto own = [](py::handle s, py::handle a, py::handle st, py::handle d, py::handle au,
                  py::handle cid, py::handle io, py::handle nl) {
        return _getTlgValue(s, a, st, d, au, cid, io, nl, tk::integer<0>());
    };
    py::handle none = Py_None;
    return ifm::judged(self, adr, [&](const ifm::Reply& r) {
        return r.hex(tk::call_own_or<"_getTlgValue", &_getTlgValue>(
            self, own, adr, view_of(self, port, stat), data, none, tk::integer<-1>(), iodd,
            noLock));
    });
}

py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    ifm::check_port(self, port);
    py::object view = view_of(self, port, stat);
    py::str adr = ifm::dev_adr(port, "iolwriteacyclic"_n);
    std::string members = index_members(index, subIdx);
    py::object keep;
    members += ",\"value\":\"";
    members += ifm::utf8(ifm::hex_of(data), keep);
    members += '"';
    try {
        tk::call_method(self, "_getTlg"_n, adr, view, ifm::text_of(members), Py_None,
                        tk::integer<-1>(), iodd);
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk<"RequestException">()))
            throw;
        return tk::get(e.value(), "code"_n);
    }
    return py::int_(0);
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    ifm::check_ports(self, ports);
    py::object selected = tk::call_method(self, "_parsePorts"_n, ports);
    py::object api = tk::get(tk::pellisk<"CommonDriverManager">(), "iodd"_n);
    py::object apiLogger = tk::get(api, "_logger"_n);
    py::object log = tk::truthy(logger) ? tk::borrow(logger) : apiLogger;
    py::object indexes = tk::borrow(identIndexes);
    if (PyObject* it = PyObject_GetIter(identIndexes.ptr())) {
        Py_DECREF(it);
    } else {
        PyErr_Clear();
        py::list one;
        one.append(identIndexes);
        indexes = one;
    }
    py::object master = attr<"IoddMasterDriver">();

    py::list result;
    for (py::handle port : selected) {
        py::dict info;
        py::object mode = tk::call_method(self, "getPortMode"_n, port);
        py::object activated = tk::optional_attr(mode, "activated"_n);
        if (!activated || !tk::truthy(tk::call(activated))) {
            result.append(info);
            continue;
        }
        bool seen = false;
        for (py::handle index : indexes) {
            py::object var = tk::call_method(api, "_getIndexVar"_n, index);
            if (!tk::truthy(var))
                continue;
            py::object key = tk::call_method(master, "getIdentName"_n, index, var);
            py::object value;
            try {
                tk::call_method(log, "rw"_n, "reading index %s"_n, index);
                // The text made in the read's exchange: one that does not decode refuses it.
                value = korrin::ip::judged([&] {
                    py::object raw = tk::call_method(self, "read"_n, port, index, tk::integer<0>(),
                                                     stat_of(self, port), api);
                    if (tk::truthy(raw))
                        seen = true;
                    py::object clean =
                        tk::call_method(raw, "replace"_n, py::bytes("\0", 1), py::bytes());
                    return tk::call_method(clean, "decode"_n, "utf-8"_n);
                });
            } catch (py::error_already_set& e) {
                if (!is_exception(e))
                    throw;
                tk::call_method(apiLogger, "debug"_n,
                                "%s, port %s: read device info index %s: %s"_n,
                                tk::get(self, "address"_n), port, index, tk::str_of(e.value()));
                if (tk::compare(index, tk::integer<16>(), Py_EQ) ||
                    tk::compare(index, tk::integer<18>(), Py_EQ))
                    break;
                value = py::none();
            }
            info[key] = value;
        }
        result.append(seen ? info : py::dict());
    }
    if (result.size() == 1 && !PyList_Check(ports.ptr()))
        return result[0];
    return result;
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
