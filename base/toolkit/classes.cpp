// Class builder and small helpers shared by the modules.
#include "toolkit.h"

namespace velmora::tk {

namespace {

py::tuple to_tuple(std::initializer_list<py::handle> items) {
    py::tuple t(items.size());
    std::size_t i = 0;
    for (py::handle h : items)
        t[i++] = py::reinterpret_borrow<py::object>(h);
    return t;
}

}  // namespace

Class::Class(py::module_ scope, const char* name, std::initializer_list<py::handle> bases,
             const char* doc, py::dict kwds)
    : scope_(std::move(scope)),
      name_(name),
      qualname_(name),
      module_(py::str(scope_.attr("__name__"))),
      bases_(to_tuple(bases)),
      kwds_(std::move(kwds)),
      doc_(doc) {}

Class::Class(Class& outer, const char* name, std::initializer_list<py::handle> bases,
             const char* doc, py::dict kwds)
    : scope_(outer.scope_),
      outer_(&outer),
      name_(name),
      qualname_(outer.qualname_ + "." + name),
      module_(outer.module_),
      bases_(to_tuple(bases)),
      kwds_(std::move(kwds)),
      doc_(doc) {}

Class::Class(py::module_ scope, const char* name, std::string qualname,
             std::initializer_list<py::handle> bases, const char* doc, py::dict kwds)
    : Class(std::move(scope), name, bases, doc, std::move(kwds)) {
    qualname_ = std::move(qualname);
    bound_ = false;
}

Class& Class::add_function(const char* name, py::object fn, PyObject* wrapper) {
    functions_.push_back(fn);
    if (wrapper)
        fn = py::reinterpret_borrow<py::object>(wrapper)(fn);
    items_.emplace_back(name, std::move(fn));
    return *this;
}

Class& Class::add_property(const char* name, const char* doc, py::object getter,
                           py::object setter) {
    functions_.push_back(getter);
    if (!setter.is_none())
        functions_.push_back(setter);
    py::object prop = py::reinterpret_borrow<py::object>(
        reinterpret_cast<PyObject*>(&PyProperty_Type))(getter, setter, py::none(),
                                                       doc ? py::object(py::str(doc)) : py::none());
    items_.emplace_back(name, std::move(prop));
    return *this;
}

Class& Class::attr(const char* name, py::object value) {
    items_.emplace_back(name, std::move(value));
    return *this;
}

py::object Class::finish() {
    // Same steps as a class statement: metaclass from the bases, its namespace,
    // the body in order, then the metaclass call.
    py::module_ types = py::module_::import("types");
    py::tuple prepared = types.attr("prepare_class")(name_, bases_, kwds_);
    py::object meta = prepared[0];
    py::object ns = prepared[1];
    py::dict kw = prepared[2];
    ns[py::str("__module__")] = py::str(module_);
    ns[py::str("__qualname__")] = py::str(qualname_);
    if (doc_)
        ns[py::str("__doc__")] = py::str(doc_);
    for (auto& [key, value] : items_)
        ns[py::str(key)] = value;
    py::object cls = meta(name_, bases_, ns, **kw);
    for (py::object& fn : functions_)
        set_owner(fn, cls);
    items_.clear();
    functions_.clear();
    if (outer_)
        outer_->attr(name_.c_str(), cls);
    else if (bound_)
        scope_.attr(name_.c_str()) = cls;
    return cls;
}

py::object sysattr(py::handle module, py::handle name) {
    // The loaded module from sys.modules: a dictionary lookup, no import machinery.
    PyObject* mod = PyDict_GetItemWithError(PyImport_GetModuleDict(), module.ptr());
    if (!mod) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        return steal(PyObject_GetAttr(steal(PyImport_Import(module.ptr())).ptr(), name.ptr()));
    }
    return steal(PyObject_GetAttr(mod, name.ptr()));
}

py::object sysattr(py::handle module, const char* name) {
    return sysattr(module, py::str(name));
}

py::object optional_attr(py::handle obj, py::handle name) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (r)
        return py::reinterpret_steal<py::object>(r);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

std::pair<py::object, py::object> unpack_pair(py::handle item) {
    PyObject* o = item.ptr();
    if (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 1))};
    PyObject* it = PyObject_GetIter(o);
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(o)->tp_name);
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::object parts[2];
    for (int got = 0; got < 2; ++got) {
        PyObject* next = PyIter_Next(iter.ptr());
        if (!next) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
            throw py::error_already_set();
        }
        parts[got] = py::reinterpret_steal<py::object>(next);
    }
    if (PyObject* extra = PyIter_Next(iter.ptr())) {
        Py_DECREF(extra);
        raise_builtin(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    if (PyErr_Occurred())
        throw py::error_already_set();
    return {std::move(parts[0]), std::move(parts[1])};
}

void raise_builtin(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

}  // namespace velmora::tk
