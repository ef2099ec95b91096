// IfmMasterDriver: requests with the master's context bound (address,
// transport, client id), the tolerant variants, and values read and written
// through the master's service tree.
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/codec/ifm_tree.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

// What every request of a master carries, read from the driver at each call.
struct Context {
    py::object address, sendRcv, cid;
    explicit Context(py::handle self)
        : address(tk::get(self, "_commAddr"_n)),
          sendRcv(tk::get(self, "_sendRcv"_n)),
          cid(tk::get(tk::get(self, "baseDrv"_n), "_cid"_n)) {}
};

bool is_question(py::handle value) {
    return PyUnicode_Check(value.ptr()) && tk::compare(value, "?"_n, Py_EQ);
}

// The help text of a value: its enumeration, or its type and valuation.
py::str value_help(py::handle name, py::handle values, py::handle type, py::handle valuation) {
    py::list lines;
    if (!values.is_none() && tk::truthy(values)) {
        lines.append(tk::str_of(name));
        for (py::handle entry : tk::call_method(values, "items"_n)) {
            auto [number, text] = tk::unpack_pair(entry);
            lines.append(tk::concat({"  value "_n, tk::str_of(number), " : "_n, tk::str_of(text)}));
        }
        return tk::call_method("\n"_n, "join"_n, lines);
    }
    py::str line = tk::concat({tk::str_of(name), ": "_n, tk::str_of(type)});
    if (valuation.is_none())
        return line;
    py::list entries;
    for (py::handle entry : tk::call_method(valuation, "items"_n)) {
        auto [key, value] = tk::unpack_pair(entry);
        entries.append(tk::concat({tk::str_of(key), ": "_n, tk::str_of(value)}));
    }
    return tk::concat({line, " ("_n, tk::call_method(", "_n, "join"_n, entries), ")"_n});
}

// The text an enumeration's value list gives a value read, none when the list
// has none; a value no list could hold (a list, an object) is an invalid reply.
py::object enum_text(const ifm::Reply& r, py::handle values, py::handle value) {
    py::object text = tk::optional_item(values, r.key(value));
    return text ? text : py::none();
}

}  // namespace

namespace IfmMasterDriver {

// ------------------------------------------------------------ bound requests

py::object _getTlg(py::handle self, py::handle adr, py::handle stat, py::handle data,
                   py::handle auth, py::handle, py::handle iodd, py::handle noLock,
                   py::handle timeout) {
    Context c(self);
    return IfmCommDriver::_getTlg(c.address, c.sendRcv, adr, stat, data, auth, c.cid, iodd, noLock,
                                  timeout);
}

py::object _getTlgData(py::handle self, py::handle adr, py::handle stat, py::handle data,
                       py::handle auth, py::handle, py::handle iodd, py::handle noLock) {
    Context c(self);
    return IfmCommDriver::_getTlgData(c.address, c.sendRcv, adr, stat, data, auth, c.cid, iodd,
                                      noLock, tk::integer<0>());
}

py::object _getTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle data,
                        py::handle auth, py::handle, py::handle iodd, py::handle noLock,
                        py::handle timeout) {
    Context c(self);
    return IfmCommDriver::_getTlgValue(c.address, c.sendRcv, adr, stat, data, auth, c.cid, iodd,
                                       noLock, timeout);
}

py::object _getTlgMulti(py::handle self, py::handle adrs, py::handle stat, py::handle auth,
                        py::handle, py::handle base, py::handle strip, py::handle iodd,
                        py::handle noLock) {
    Context c(self);
    return IfmCommDriver::_getTlgMulti(c.address, c.sendRcv, adrs, stat, auth, c.cid, base, strip,
                                       iodd, noLock);
}

py::object _setTlgValue(py::handle self, py::handle adr, py::handle stat, py::handle value,
                        py::handle auth, py::handle, py::handle duration, py::handle iodd,
                        py::handle noLock) {
    Context c(self);
    return IfmCommDriver::_setTlgValue(c.address, c.sendRcv, adr, stat, value, auth, c.cid,
                                       duration, iodd, noLock, Py_False);
}

py::object _setTlgValueStr(py::handle self, py::handle adr, py::handle stat, py::handle value,
                           py::handle auth, py::handle, py::handle duration, py::handle iodd,
                           py::handle noLock) {
    Context c(self);
    return IfmCommDriver::_setTlgValueStr(c.address, c.sendRcv, adr, stat, value, auth, c.cid,
                                          duration, iodd, noLock);
}

// ------------------------------------------------------------ tolerant variants

py::object _getTlgValueWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                                    py::handle noneCode, py::handle data, py::handle auth,
                                    py::handle cid, py::handle iodd, py::handle noLock,
                                    py::handle timeout) {
    try {
        return tk::call_method(self, "_getTlgValue"_n, adr, stat, data, auth, cid, iodd, noLock,
                               timeout);
    } catch (py::error_already_set& e) {
        if (!ifm::request_failed_with(e, noneCode))
            throw;
    }
    return py::none();
}

py::object _getTlgValueNotAvail(py::handle self, py::handle adr, py::handle stat, py::handle data,
                                py::handle auth, py::handle cid, py::handle iodd, py::handle noLock,
                                py::handle timeout) {
    return tk::call_method(self, "_getTlgValueWithNoneCode"_n, adr, stat, tk::integer<503>(), data,
                           auth, cid, iodd, noLock, timeout);
}

py::object _getTlgValueNotExist(py::handle self, py::handle adr, py::handle stat, py::handle data,
                                py::handle auth, py::handle cid, py::handle iodd,
                                py::handle noLock) {
    return tk::call_method(self, "_getTlgValueWithNoneCode"_n, adr, stat, tk::integer<404>(), data,
                           auth, cid, iodd, noLock, tk::integer<0>());
}

py::object _setTlgValueWithNoneCode(py::handle self, py::handle adr, py::handle stat,
                                    py::handle value, py::handle noneCode, py::handle auth,
                                    py::handle cid, py::handle duration, py::handle iodd,
                                    py::handle noLock) {
    try {
        tk::call_method(self, "_setTlgValue"_n, adr, stat, value, auth, cid, duration, iodd,
                        noLock);
    } catch (py::error_already_set& e) {
        if (!ifm::request_failed_with(e, noneCode))
            throw;
        return py::bool_(false);
    }
    return py::bool_(true);
}

py::object _setTlgValueNotExist(py::handle self, py::handle adr, py::handle stat, py::handle value,
                                py::handle auth, py::handle cid, py::handle duration,
                                py::handle iodd, py::handle noLock) {
    return tk::call_method(self, "_setTlgValueWithNoneCode"_n, adr, stat, value, tk::integer<404>(),
                           auth, cid, duration, iodd, noLock);
}

// ------------------------------------------------------------ the service tree

py::object _getTree(py::handle self, py::handle auth, py::handle cid) {
    py::object tree =
        tk::call_method(tk::get(self, "baseDrv"_n), "_getTree"_n, tk::get(self, "address"_n),
                        tk::get(self, "_sendRcv"_n), master_stat(self), auth, cid);
    py::object timers = tk::get(self, "_timerWithIntervals"_n);
    if (tk::length(timers) == 0) {
        py::list found;
        for (long n = 0; n < 3; ++n) {
            py::int_ idx(n);
            if (tk::truthy(
                    IfmCommDriver::_hasService(tree, _getTimerIntervalAdr(idx), Py_None, ""_n)))
                found.append(idx);
        }
        // Checked and filled without an interpreter step between: two first
        // readers enter each timer once.
        if (tk::length(timers) == 0)
            tk::call_method(timers, "extend"_n, found);
    }
    return tree;
}

py::object _getTlgTreeValue(py::handle self, py::handle name, py::handle adr, py::handle stat,
                            py::handle auth, py::handle cid, py::handle raw, py::handle check) {
    bool asRaw = tk::truthy(raw);
    py::object values = py::none();
    if (!asRaw || tk::truthy(check)) {
        py::object tree = tk::call_method(self, "_getTree"_n);
        py::object info = IfmCommDriver::_getTreeValueInfo(tree, adr, name, Py_False);
        values = tk::item(info, 0);
        if (tk::compare(tk::item(info, 1), "structure"_n, Py_EQ)) {
            py::object services =
                IfmCommDriver::_getServices(tree, adr, "getdata"_n, ""_n, name, Py_False, Py_None);
            py::object keep;
            std::string node(ifm::utf8(adr, keep));
            if (node.empty() || node.front() != '/')
                node.insert(node.begin(), '/');
            if (node.back() != '/')
                node += '/';
            return tk::call_method(self, "_getTlgMultiTreeValues"_n, name, services, stat, Py_None,
                                   tk::integer<-1>(), ""_n, ifm::text_of(node), raw);
        }
    }
    py::object keep;
    std::string_view text = ifm::utf8(adr, keep);
    py::object service = text.size() >= 8 && text.substr(text.size() - 8) == "/getdata"
                             ? tk::borrow(adr)
                             : py::object(tk::concat({tk::str_of(adr), "/getdata"_n}));
    return ifm::judged(self, service, [&](const ifm::Reply& r) {
        py::object value =
            tk::call_method(self, "_getTlgValue"_n, service, stat, Py_None, auth, cid);
        if (asRaw || values.is_none())
            return value;
        return enum_text(r, values, value);
    });
}

py::object _getTlgMultiTreeValues(py::handle self, py::handle name, py::handle adrs,
                                  py::handle stat, py::handle auth, py::handle cid, py::handle base,
                                  py::handle strip, py::handle raw) {
    py::object tree = tk::call_method(self, "_getTree"_n);
    bool asRaw = tk::truthy(raw);
    py::list points = tk::steal(PySequence_List(adrs.ptr()));
    py::dict lists;  // address -> value list, of the enumerations (each address once)
    if (!asRaw)
        for (py::handle point : points) {
            py::object values = IfmCommDriver::_getTreeValueList(tree, point, name, Py_False);
            if (!values.is_none() && tk::truthy(values))
                lists[point] = values;
        }
    py::object keepBase, keepStrip;
    std::string_view prefix = ifm::utf8(base, keepBase);
    std::string_view cut = strip.is_none() ? prefix : ifm::utf8(strip, keepStrip);
    // The values named in the multiple read's exchange.
    return ifm::judged(self, "/getdatamulti"_n, [&](const ifm::Reply& r) {
        py::object result =
            tk::call_method(self, "_getTlgMulti"_n, points, stat, auth, cid, base, strip);
        if (asRaw)
            return result;
        for (auto [point, values] : lists) {
            py::object keep;
            std::string full(prefix);
            full += codec::strip_getdata(ifm::utf8(point, keep));
            py::str key = ifm::text_of(codec::multi_key(full, cut));
            tk::set_item(result, key, enum_text(r, values, r.need(result, key)));
        }
        return result;
    });
}

py::object _setTlgTreeValue(py::handle self, py::handle name, py::handle adr, py::handle stat,
                            py::handle value, py::handle auth, py::handle cid) {
    py::object tree = tk::call_method(self, "_getTree"_n);
    py::object info = IfmCommDriver::_getTreeValueInfo(tree, adr, name, Py_False);
    py::object values = tk::item(info, 0);
    if (is_question(value)) {
        ifm::print_text(value_help(name, values, tk::item(info, 1), tk::item(info, 2)));
        return py::none();
    }
    py::object written = tk::borrow(value);
    if (!values.is_none() && tk::truthy(values))
        written = tk::call_method(attr<"IoddBaseDriver">(), "_getSetValue"_n, values, value);
    return tk::call_method(self, "_setTlgValue"_n, adr, stat, written, auth, cid);
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
