// Helpers shared by the translation units of _Mavvet.
#include "simulator/mavvet.h"

namespace velmora::mavvet {

py::str concat(std::initializer_list<py::handle> parts) {
    py::tuple t(parts.size());
    std::size_t i = 0;
    for (py::handle p : parts)
        PyTuple_SET_ITEM(t.ptr(), i++, Py_NewRef(p.ptr()));
    return tk::steal(PyUnicode_Join(tk::name<"">().ptr(), t.ptr()));
}

void not_yet(const char* qualified_member) {
    tk::raise(tk::pellisk("NotImplementedYet"), py::str(qualified_member));
}

void raise_text(const char* exception, py::handle message) {
    tk::raise(tk::pellisk(exception), message);
}

py::object range(long start, long stop) {
    py::handle type(reinterpret_cast<PyObject*>(&PyRange_Type));
    return type(start, stop);
}

}  // namespace velmora::mavvet
