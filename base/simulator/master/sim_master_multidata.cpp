// Simulation master driver, multi-data access: a collection of entries is
// worked through one by one with the port operations of this master or the
// IODD objects of devices, into one result dictionary.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#include <vector>

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace master;
using Kind = master::MultiDataKind;

// An entry taken apart: function code, prepared part, arguments.
struct Entry {
    Kind kind;
    py::object func;
    std::vector<py::object> args;

    const py::object& arg(std::size_t i) const {
        if (i >= args.size())
            tk::raise_builtin(PyExc_IndexError, "list index out of range");
        return args[i];
    }
    // The arguments from position `from` on, as a tuple.
    py::tuple rest(std::size_t from) const {
        py::tuple out(args.size() > from ? args.size() - from : 0);
        for (std::size_t i = from; i < args.size(); ++i)
            out[i - from] = args[i];
        return out;
    }
};

Entry take_apart(py::handle item) {
    py::list parts = tk::steal(PySequence_List(item.ptr()));
    if (parts.size() < 2) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected at least 2, got %zd)",
                     static_cast<Py_ssize_t>(parts.size()));
        throw py::error_already_set();
    }
    Entry e{master::classify_multidata(tk::as_int64(parts[0])), parts[0], {}};
    for (std::size_t i = 2; i < parts.size(); ++i)
        e.args.push_back(parts[i]);
    return e;
}

// The identifier of a variable entry: the index alone for subindex 0, else the pair.
py::object ident_of(const Entry& e) {
    const py::object& index = e.arg(1);
    const py::object& sub = e.arg(2);
    if (tk::compare(sub, tk::integer<0>(), Py_EQ))
        return index;
    return py::make_tuple(index, sub);
}

py::object location(const Entry& e) {
    if (e.kind.device)
        return py::reinterpret_borrow<py::object>("device"_n);
    return tk::concat({"port "_n, tk::str_of(e.arg(0))});
}

// result.setdefault(key, []).append(value)
void append_to(py::dict& result, py::handle key, py::handle value) {
    PyObject* list = PyDict_GetItemWithError(result.ptr(), key.ptr());
    if (!list && PyErr_Occurred())
        throw py::error_already_set();
    if (!list) {
        py::list fresh;
        put(result, key, fresh);
        list = fresh.ptr();
    }
    if (PyList_Append(list, value.ptr()) < 0)
        throw py::error_already_set();
}

// mapping.setdefault(key, {})
py::object sub_dict(py::handle mapping, py::handle key) {
    return tk::call_method(mapping, "setdefault"_n, key, py::dict());
}

// Every one-element list of the result becomes its element.
py::object unlisted(py::dict result) {
    for (auto [key, value] : result)
        if (PyList_Check(value.ptr()) && PyList_GET_SIZE(value.ptr()) == 1)
            put(result, key, PyList_GET_ITEM(value.ptr(), 0));
    return result;
}

// obj.name(*args, stat=stat)
py::object call_stat(py::handle obj, py::handle name, py::tuple args, py::handle stat) {
    py::dict kwargs;
    put(kwargs, "stat"_n, stat);
    return tk::steal(PyObject_Call(get(obj, name).ptr(), args.ptr(), kwargs.ptr()));
}

// A variable read or write: an IO-Link error is kept as the entry's result.
template <class F>
py::object keeping_iolink_errors(F access) {
    try {
        return access();
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk<"IOLinkException">()))
            throw;
        return py::reinterpret_borrow<py::object>(e.value());
    }
}

py::tuple with_value(py::tuple args, py::handle value) {
    py::tuple out(args.size() + 1);
    for (std::size_t i = 0; i < args.size(); ++i)
        out[i] = args[i];
    out[args.size()] = py::reinterpret_borrow<py::object>(value);
    return out;
}

// values.get(key), none when absent
py::object value_of(py::handle values, py::handle key) {
    return tk::call_method(values, "get"_n, key);
}

// A write result counts as success when it equals 0; a multi-port entry's
// list of results when every element does.
bool succeeded(py::handle result) {
    if (PyList_Check(result.ptr()) && PyList_GET_SIZE(result.ptr()) > 0) {
        for (py::handle r : result)
            if (!tk::compare(r, tk::integer<0>(), Py_EQ))
                return false;
        return true;
    }
    return tk::compare(result, tk::integer<0>(), Py_EQ);
}

}  // namespace

py::object prepareMultiData(py::handle, py::handle, py::handle globalColl, py::handle) {
    return py::make_tuple(py::list(), globalColl);
}

py::object readMultiData(py::handle self, py::handle coll, py::handle) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    bool multiPort = tk::truthy(tk::call_method(self, "_isMultiPortVar"_n, coll));
    py::dict result;
    for (py::handle item : py::iter(py::reinterpret_borrow<py::object>(coll))) {
        Entry e = take_apart(item);
        switch (e.kind.access) {
            case Kind::ReadProcessData: {
                py::object v = e.kind.device
                                   ? tk::call_method(e.arg(0), e.kind.raw ? "readProcessDataRaw"_n
                                                                          : "readProcessData"_n)
                                   : tk::call_method(self, "readProcessData"_n, e.arg(0), stat);
                append_to(result, "processData"_n, v);
                break;
            }
            case Kind::ReadDigitalInput: {
                py::object v = e.kind.device
                                   ? tk::call_method(e.arg(0), "readDigitalInput"_n)
                                   : tk::call_method(self, "readDigitalInput"_n, e.arg(0), stat);
                append_to(result, "digitalInput"_n, v);
                break;
            }
            case Kind::ReadVariable: {
                py::object ident = ident_of(e);
                py::object variables = sub_dict(result, "variable"_n);
                py::object v = keeping_iolink_errors([&] {
                    return e.kind.device ? tk::steal(PyObject_Call(get(e.arg(0), "read"_n).ptr(),
                                                                   e.rest(1).ptr(), nullptr))
                                         : call_stat(self, "read"_n, e.rest(0), stat);
                });
                py::object target = multiPort ? sub_dict(variables, location(e)) : variables;
                if (PyObject_SetItem(target.ptr(), ident.ptr(), v.ptr()) < 0)
                    throw py::error_already_set();
                break;
            }
            default: tk::raise(py::handle(PyExc_NotImplementedError));
        }
    }
    return unlisted(result);
}

py::object writeMultiData(py::handle self, py::handle coll, py::handle, py::handle values,
                          py::handle mode) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    bool multiPort = tk::truthy(tk::call_method(self, "_isMultiPortVar"_n, coll));
    bool failFast = tk::compare(mode, master_enum("MultiDataWriteMode"_n, "MDW_ERR_FAIL"_n), Py_EQ);
    Py_ssize_t pdCounter = 0, doCounter = 0;
    py::dict result;

    // The value for an entry of a kind: one for all, or the next of a list.
    auto next_value = [&](py::handle key, Py_ssize_t& counter) -> py::object {
        py::object v = value_of(values, key);
        if (is_list(v))
            return tk::steal(PySequence_GetItem(v.ptr(), counter++));
        return v;
    };

    for (py::handle item : py::iter(py::reinterpret_borrow<py::object>(coll))) {
        Entry e = take_apart(item);
        py::object vport = location(e);
        py::object vport2 = e.kind.device
                                ? py::object(py::none())
                                : py::object(tk::concat({"port_"_n, tk::str_of(e.arg(0))}));
        py::object ident = py::reinterpret_borrow<py::object>(""_n);
        py::handle key;
        py::object written, value;
        switch (e.kind.access) {
            case Kind::WriteProcessData:
                key = "processData"_n;
                value = next_value(key, pdCounter);
                written =
                    e.kind.device
                        ? tk::call_method(
                              e.arg(0), e.kind.raw ? "writeProcessDataRaw"_n : "writeProcessData"_n,
                              value)
                        : tk::call_method(self, "writeProcessData"_n, e.arg(0), value, stat);
                append_to(result, key, written);
                break;
            case Kind::WriteDigitalOutput:
                key = "digitalOutput"_n;
                value = next_value(key, doCounter);
                written = e.kind.device ? tk::call_method(e.arg(0), "writeDigitalOutput"_n, value)
                                        : tk::call_method(self, "writeDigitalOutput"_n, e.arg(0),
                                                          value, stat);
                append_to(result, key, written);
                break;
            case Kind::WriteVariable: {
                key = "variable"_n;
                ident = ident_of(e);
                py::object given = value_of(values, key);
                if (multiPort) {
                    bool second = !vport2.is_none() && !tk::contains(given, vport);
                    given =
                        tk::steal(PyObject_GetItem(given.ptr(), (second ? vport2 : vport).ptr()));
                }
                value = tk::call_method(given, "get"_n, ident);
                if (value.is_none()) {
                    ident = PyTuple_Check(ident.ptr())
                                ? py::object(tk::concat({"index_"_n, tk::str_of(e.arg(1)), "_"_n,
                                                         tk::str_of(e.arg(2))}))
                                : py::object(tk::concat({"index_"_n, tk::str_of(e.arg(1))}));
                    value = tk::steal(PyObject_GetItem(given.ptr(), ident.ptr()));
                }
                py::object variables = sub_dict(result, key);
                written = keeping_iolink_errors([&] {
                    return e.kind.device
                               ? tk::steal(PyObject_Call(get(e.arg(0), "write"_n).ptr(),
                                                         with_value(e.rest(1), value).ptr(),
                                                         nullptr))
                               : call_stat(self, "write"_n, with_value(e.rest(0), value), stat);
                });
                py::object target = multiPort ? sub_dict(variables, vport) : variables;
                if (PyObject_SetItem(target.ptr(), ident.ptr(), written.ptr()) < 0)
                    throw py::error_already_set();
                break;
            }
            default: tk::raise(py::handle(PyExc_NotImplementedError));
        }
        if (failFast && !succeeded(written))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Failed writing "_n, key, " at "_n, vport, " "_n, tk::str_of(ident),
                            ": "_n, tk::str_of(value)}));
    }
    return unlisted(result);
}

}  // namespace velmora::mavvet::SimMasterDriver
