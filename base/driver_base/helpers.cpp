// Helpers shared by the classes of _KorrinBase.
#include "korrin_base.h"

namespace velmora::korrin {
namespace {

PyObject* abstract_body(PyObject*, PyObject* const*) noexcept {
    try {
        raise_abstract();
    } catch (...) {
        return tk::translate_active_exception();
    }
}

}  // namespace

py::object from_import(const char* module, const char* name) {
    py::str mod_name(module), attr_name(name);
    py::tuple fromlist = py::make_tuple(attr_name);
    py::object mod = tk::steal(
        PyImport_ImportModuleLevelObject(mod_name.ptr(), nullptr, nullptr, fromlist.ptr(), 0));
    if (py::object value = tk::optional_attr(mod, attr_name))
        return value;
    PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    throw py::error_already_set();
}

void raise_abstract() { tk::raise(tk::pellisk("NotImplementedAbstract")); }

void not_yet(const char* qualified_member) {
    tk::raise(tk::pellisk("NotImplementedYet"), py::str(qualified_member));
}

void abstract(tk::Class& c, const char* name, tk::Params params, const char* doc, Wrap wrap) {
    std::size_t arity = params.size();
    py::object fn = tk::make_function(c.module_name(), c.qualname() + "." + name, name,
                                      std::move(params), doc, &abstract_body, arity);
    if (wrap == Wrap::Static)
        fn = tk::steal(PyStaticMethod_New(fn.ptr()));
    else if (wrap == Wrap::Class)
        fn = tk::steal(PyClassMethod_New(fn.ptr()));
    c.attr(name, fn);
}

LockGuard::LockGuard(py::handle lock) : lock_(lock) {
    tk::call_method(lock_, tk::name<"acquire">());
}

LockGuard::~LockGuard() {
    // Released also while an error is on its way out.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (PyObject* r = PyObject_CallMethodNoArgs(lock_.ptr(), tk::name<"release">().ptr()))
        Py_DECREF(r);
    else
        PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

py::object api_logger() {
    py::object api = tk::pellisk("CommonDriverManager").attr(tk::name<"iodd">());
    if (api.is_none())
        return py::object();
    return api.attr(tk::name<"_logger">());
}

py::str json_text(py::handle obj) {
    static PyObject* kwargs = [] {
        py::dict kw;
        kw["indent"] = 4;
        kw["ensure_ascii"] = false;
        return kw.release().ptr();
    }();
    py::object dumps = mod("json", "dumps");
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(obj));
    return tk::steal(PyObject_Call(dumps.ptr(), args.ptr(), kwargs));
}

py::object range(long start, long stop) {
    py::handle type(reinterpret_cast<PyObject*>(&PyRange_Type));
    return type(start, stop);
}

}  // namespace velmora::korrin
