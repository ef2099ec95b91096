// Attribute-style access to a device: its variables (_IoddVarAccess) and its
// system commands (_IoddSysAccess), through the device's API object.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

constexpr const char* kInitDoc =
    "Constructor.\n"
    "\n"
    "Args:\n"
    "    halvex: an Halvex object";

// The API object, found without falling back to __getattr__: a proxy that
// lacks it fails with AttributeError instead of recursing.
py::object own_hvx(py::handle self) {
    return tk::steal(PyObject_GenericGetAttr(self.ptr(), "_hvx"_n.ptr()));
}

void store_hvx(py::handle self, py::handle halvex) {
    if (PyObject_GenericSetAttr(self.ptr(), "_hvx"_n.ptr(), halvex.ptr()) < 0)
        throw py::error_already_set();
}

// api.<method>(*args, sort=True[, matlabNaming=True])
template <std::size_t N>
py::object sorted_names(py::handle api, py::handle method, py::handle first_arg) {
    static PyObject* kwnames = [] {
        PyObject* t = N == 2 ? PyTuple_Pack(2, "sort"_n.ptr(), "matlabNaming"_n.ptr())
                             : PyTuple_Pack(1, "sort"_n.ptr());
        if (!t)
            throw py::error_already_set();
        return t;
    }();
    if (first_arg) {
        PyObject* args[] = {api.ptr(), first_arg.ptr(), Py_True, Py_True};
        return tk::steal(PyObject_VectorcallMethod(method.ptr(), args, 2, kwnames));
    }
    PyObject* args[] = {api.ptr(), Py_True, Py_True};
    return tk::steal(PyObject_VectorcallMethod(method.ptr(), args, 1, kwnames));
}

// functools.partial and the body of a system command, made with the classes.
PyObject* g_partial = nullptr;
PyObject* g_run_command = nullptr;

void make_command_parts() {
    g_partial = py::object(py::module_::import("functools").attr("partial")).release().ptr();
    g_run_command = tk::function(kModule, "_IoddSysAccess.__getattr__.<locals>.command", "command",
                                 {"proxy", "name"}, nullptr,
                                 [](py::handle proxy, py::handle name) {
                                     py::object api = py::getattr(proxy, "_hvx"_n);
                                     return tk::call_method(api, "sysCmd"_n, name);
                                 })
                        .release()
                        .ptr();
}

// The callable of one system command: partial(command, proxy, name), which
// runs proxy._hvx.sysCmd(name).
py::object command(py::handle proxy, py::handle name) {
    return tk::steal(
        PyObject_CallFunctionObjArgs(g_partial, g_run_command, proxy.ptr(), name.ptr(), nullptr));
}

void define_var_access(py::module_ m) {
    tk::Class c(m, "_IoddVarAccess", {}, "Variable access helper class.");
    c.def("__init__", {"self", "halvex"}, kInitDoc,
          [](py::handle self, py::handle halvex) { store_hvx(self, halvex); });
    c.def("__dir__", {"self"}, [](py::handle self) {
        return sorted_names<2>(own_hvx(self), "getVariableNames"_n, py::handle());
    });
    c.def("__getattr__", {"self", "name"}, "Read variable.", [](py::handle self, py::handle name) {
        return tk::call_method(own_hvx(self), "read"_n, name);
    });
    c.def("__setattr__", {"self", "name", "value"},
          "Write variable.\n"
          "\n"
          "Raises:\n"
          "    Exception: on error",
          [](py::handle self, py::handle name, py::handle value) {
              py::object api = own_hvx(self);
              check_write(api, tk::call_method(api, "write"_n, name, value));
          });
    c.finish();
}

void define_sys_access(py::module_ m) {
    tk::Class c(m, "_IoddSysAccess", {py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type))},
                "System command access helper class.");
    c.def("__init__", {"self", "halvex"}, kInitDoc,
          [](py::handle self, py::handle halvex) { store_hvx(self, halvex); });
    c.def("__dir__", {"self"}, [](py::handle self) {
        py::object names = sorted_names<1>(own_hvx(self), "getValueNames"_n, tk::integer<2>());
        py::list out;
        py::object convert;
        for (py::handle name : names) {
            if (!convert)
                convert = attr<"_convertMatlabFieldName">();
            out.append(tk::steal(PyObject_CallOneArg(convert.ptr(), name.ptr())));
        }
        return out;
    });
    c.def("__getattr__", {"self", "name"}, [](py::handle self, py::handle name) {
        py::object fn = command(self, name);
        py::object api = own_hvx(self);
        py::object value = tk::call_method(api, "getValue"_n, tk::integer<2>(), name);
        py::object full = tk::call_method(api, "getValue"_n, tk::integer<2>(), value);
        py::object hex = tk::steal(PyObject_Format(value.ptr(), "X"_n.ptr()));
        py::setattr(fn, "__doc__"_n,
                    tk::concat({"System command "_n, tk::str_of(value), " (0x"_n, hex, ") : "_n,
                                tk::str_of(full)}));
        return fn;
    });
    c.def("__setattr__", {"self", "name", "value"}, [](py::handle, py::handle, py::handle) {
        tk::raise_pellisk<"HalvexException">(
            "Set attribute for system command accessor not allowed"_n);
    });
    c.finish();
}

}  // namespace

void define_access_proxies(py::module_ m) {
    make_command_parts();
    define_var_access(m);
    define_sys_access(m);
}

}  // namespace velmora::pellisk
