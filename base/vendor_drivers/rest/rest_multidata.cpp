// RestMasterDriver: multi-data access as one block parametrization request
// per collection (preparation, read and write).
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

#include <utility>

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

constexpr long long kDevice = 1, kRaw = 2, kRead = 4, kWrite = 8, kRwMask = 252;

[[noreturn]] void refuse(py::handle message) { tk::raise_pellisk<"DriverException">(message); }

long long func_of(py::handle func) { return tk::as_int64(func); }

// The 0-based ports of an entry's port argument (refused when the master
// lacks one), and its IODD object.
std::pair<py::list, py::object> entry_ports(py::handle self, py::handle func, py::handle args) {
    py::object found =
        tk::call_method(attr<"IoddMasterDriver">(), "_getMultiDataPort"_n, func, args);
    py::object given = tk::item(found, Py_ssize_t(0));
    korrin::master::check_ports(self, given);
    py::list ports =
        tk::steal(PySequence_List(tk::call_method(self, "_parsePorts"_n, given).ptr()));
    return {ports, tk::item(found, Py_ssize_t(1))};
}

// The subindex of a prepared identifier: 0 when absent.
py::object sub_index(py::handle identifier) {
    py::object sub = tk::optional_item(identifier, "subIndex"_n);
    return sub && !sub.is_none() ? sub : py::reinterpret_borrow<py::object>(tk::integer<0>());
}

// One element of a block parametrization reply: its index and subindex (0
// when absent or null), its result record and whether it succeeded.
struct Element {
    std::string path;  // "[<position>]", for the messages
    py::object index, sub, result;
    bool ok = false;
};

Element element_of(const rest::Reply& r, py::handle element, Py_ssize_t position,
                   const char* success) {
    Element e;
    e.path = "[" + std::to_string(position) + "]";
    r.object(element, e.path);
    std::string ident = e.path + ".identifier";
    py::object identifier = r.object(r.need(element, "identifier"_n, e.path), ident);
    e.index = r.integer(r.need(identifier, "index"_n, ident), ident + ".index", false);
    py::object sub = tk::optional_item(identifier, "subIndex"_n);
    e.sub = sub && !sub.is_none() ? r.integer(sub, ident + ".subIndex", false)
                                  : py::reinterpret_borrow<py::object>(tk::integer<0>());
    std::string result = e.path + ".result";
    e.result = r.object(r.need(element, "result"_n, e.path), result);
    e.ok = r.text(e.result, "parameterExchangeResult"_n, result) == success;
    return e;
}

// The "iolinkError" of a failed element and its "code".
std::pair<py::object, py::object> element_error(const rest::Reply& r, const Element& e) {
    std::string result = e.path + ".result";
    std::string path = result + ".iolinkError";
    py::object error = r.object(r.need(e.result, "iolinkError"_n, result), path);
    py::object code = r.need(error, "code"_n, path);
    return {error, r.integer(code, path + ".code", false)};
}

// args[1] when args[2] is 0, else (args[1], args[2])
py::object result_key(py::handle args) {
    py::object index = tk::item(args, Py_ssize_t(1));
    py::object sub = tk::item(args, Py_ssize_t(2));
    if (tk::compare(sub, tk::integer<0>(), Py_EQ))
        return index;
    return py::make_tuple(index, sub);
}

struct Collection {
    py::object funcs, data, parameters, port, address;
};

// The common start of a read or write: the collection's parts, its port and
// the block parametrization address.
Collection open_collection(py::handle self, py::handle globalColl, const char* direction,
                           py::handle wrong) {
    Collection c;
    auto [funcs, data] = tk::unpack_pair(globalColl);
    c.funcs = funcs;
    c.data = data;
    py::object given = tk::item(data, "direction"_n);
    if (!PyUnicode_Check(given.ptr()) || PyUnicode_CompareWithASCIIString(given.ptr(), direction))
        refuse(wrong);
    c.parameters = tk::item(data, "parameters"_n);
    py::object first = tk::item(funcs, Py_ssize_t(0));
    auto [f, a] = tk::unpack_pair(first);
    c.port = tk::item(entry_ports(self, f, a).first, Py_ssize_t(0));
    std::string alias = paths::device_alias(paths::Part(1LL), rest::part(c.port));
    c.address = py::str(paths::dev_adr(alias) + "blockparametrization" + rest::kFormat);
    return c;
}

py::object error_text(py::handle error) {
    py::object text = tk::optional_item(error, "text"_n);
    if (!text)
        text = tk::optional_item(error, "message"_n);
    return text ? text : py::none();
}

}  // namespace

namespace RestMasterDriver {

py::object prepareMultiData(py::handle self, py::handle func, py::handle globalColl,
                            py::handle args) {
    auto [ports, iodd] = entry_ports(self, func, args);
    if (ports.size() > 1)
        refuse(text<"Multi port access not supported">());
    if (ports.empty())
        return py::make_tuple(py::list(), globalColl);
    py::object port = ports[0];
    long long rw = func_of(func) & kRwMask;
    if (rw != kRead && rw != kWrite)
        refuse(text<"Function not supported for multi data by this master">());
    py::object index = tk::item(args, Py_ssize_t(1));
    py::object sub = tk::item(args, Py_ssize_t(2));
    py::str direction(rw == kRead ? "read" : "write");

    py::object funcs, data, parameters;
    bool fresh = globalColl.is_none() || !tk::truthy(globalColl);
    if (fresh) {
        funcs = py::list();
        parameters = py::list();
        py::dict d;
        d["direction"] = direction;
        d["parameters"] = parameters;
        data = std::move(d);
    } else {
        std::tie(funcs, data) = tk::unpack_pair(globalColl);
        if (!tk::compare(tk::item(data, "direction"_n), direction, Py_EQ))
            refuse(text<"Mixing methods not allowed">());
        parameters = tk::item(data, "parameters"_n);
        for (py::handle stored : funcs) {
            auto [f, a] = tk::unpack_pair(stored);
            if (!tk::compare(tk::item(entry_ports(self, f, a).first, Py_ssize_t(0)), port, Py_EQ))
                refuse(text<"Multi port access not supported">());
        }
    }
    if (!iodd.is_none() && PyUnicode_Check(index.ptr())) {
        py::object var = tk::call_method(iodd, "_getVarEx"_n, index, sub);
        index = tk::item(tk::item(var, Py_ssize_t(0)), "index"_n);
        sub = tk::item(var, Py_ssize_t(1));
    }
    py::dict identifier;
    identifier["index"] = index;
    if (!sub.is_none() && tk::truthy(sub))
        identifier["subIndex"] = sub;
    py::dict record;
    record["identifier"] = identifier;
    if (rw == kWrite) {
        py::dict content;
        content["value"] = py::none();
        record["content"] = content;
    }
    tk::call_method(parameters, "append"_n, record);
    tk::call_method(funcs, "append"_n, py::make_tuple(func, args));
    py::object coll =
        fresh ? py::object(py::list(py::make_tuple(funcs, data))) : tk::borrow(globalColl);
    return py::make_tuple(py::list(), coll);
}

py::object readMultiData(py::handle self, py::handle, py::handle globalColl) {
    py::object stat = master_stat(self);
    Collection c =
        open_collection(self, globalColl, "read", text<"Is not a read multi data collection">());
    return rest::judged(self, c.address, [&](const rest::Reply& r) -> py::object {
        py::list reply = r.list(rest::get_tlg(self, c.address, stat, c.data));
        py::dict result;
        py::object variables;
        for (Py_ssize_t position = 0; position < PyList_GET_SIZE(reply.ptr()); ++position) {
            Element e =
                element_of(r, PyList_GET_ITEM(reply.ptr(), position), position, "READ_SUCCESS");
            const py::object &index = e.index, &sub = e.sub;
            bool ok = e.ok;
            py::object value;
            if (ok) {
                // {"value": [...]}, or the bare array of the published form
                std::string path = e.path + ".result.content";
                value = r.need(e.result, "content"_n, e.path + ".result");
                if (!PyList_Check(value.ptr()))
                    value = r.need(r.object(value, path), "value"_n, path);
                value = r.bytes(value, path);
            } else {
                auto [error, code] = element_error(r, e);
                // The text as text: a number there would be taken for an error code.
                py::object message = error_text(error);
                message = tk::str_of(tk::truthy(message) ? message : code);
                value = tk::pellisk<"IOLinkException">()(message, code);
            }
            py::object args, func;
            Py_ssize_t n = tk::length(c.parameters);
            for (Py_ssize_t i = 0; i < n && !args; ++i) {
                py::object ident = tk::item(tk::item(c.parameters, i), "identifier"_n);
                if (tk::compare(tk::item(ident, "index"_n), index, Py_EQ) &&
                    tk::compare(sub_index(ident), sub, Py_EQ))
                    std::tie(func, args) = tk::unpack_pair(tk::item(c.funcs, i));
            }
            if (!args)
                continue;
            if (ok) {
                long long f = func_of(func);
                if ((f & kDevice) && !(f & kRaw))
                    value = tk::call_method_kw<"data">(tk::item(args, Py_ssize_t(0)), "_readEx"_n,
                                                       {index, sub}, {py::list(value)});
            }
            if (!variables) {
                variables = py::dict();
                result["variable"] = variables;
            }
            tk::set_item(variables, result_key(args), value);
        }
        return result;
    });
}

py::object writeMultiData(py::handle self, py::handle, py::handle globalColl, py::handle values,
                          py::handle) {
    py::object stat = master_stat(self);
    Collection c =
        open_collection(self, globalColl, "write", text<"Is not a write multi data collection">());
    py::object given = tk::item(values, "variable"_n);
    Py_ssize_t n = tk::length(c.parameters);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object record = tk::item(c.parameters, i);
        py::object identifier = tk::item(record, "identifier"_n);
        py::object index = tk::item(identifier, "index"_n);
        py::object sub = sub_index(identifier);
        auto [func, args] = tk::unpack_pair(tk::item(c.funcs, i));
        py::object argIndex = tk::item(args, Py_ssize_t(1));
        // An entry prepared by variable name carries the resolved index only
        // in its identifier.
        if (!PyUnicode_Check(argIndex.ptr()) &&
            !(tk::compare(argIndex, index, Py_EQ) &&
              tk::compare(tk::item(args, Py_ssize_t(2)), sub, Py_EQ)))
            refuse(text<"Write index mismatch. Please contact support!">());
        py::object value = tk::item(given, result_key(args));
        long long f = func_of(func);
        if ((f & kDevice) && !(f & kRaw)) {
            py::object encoded = tk::call_method_kw<"doLog">(
                tk::item(args, Py_ssize_t(0)), "_getWriteData"_n, {index, sub, value}, {Py_False});
            value = tk::item(encoded, Py_ssize_t(0));
        }
        tk::set_item(tk::item(record, "content"_n), "value"_n, rest::byte_values(value));
    }
    return rest::judged(self, c.address, [&](const rest::Reply& r) -> py::object {
        py::list reply = r.list(rest::get_tlg(self, c.address, stat, c.data));
        py::dict codes;
        for (Py_ssize_t position = 0; position < PyList_GET_SIZE(reply.ptr()); ++position) {
            Element e =
                element_of(r, PyList_GET_ITEM(reply.ptr(), position), position, "WRITE_SUCCESS");
            py::object key = tk::compare(e.sub, tk::integer<0>(), Py_EQ)
                                 ? e.index
                                 : py::object(py::make_tuple(e.index, e.sub));
            py::object code = e.ok ? py::reinterpret_borrow<py::object>(tk::integer<0>())
                                   : element_error(r, e).second;
            tk::set_item(codes, key, code);
        }
        py::dict result;
        result["variable"] = codes;
        return result;
    });
}

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
