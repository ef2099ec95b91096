// SimCommon: the driver classes of the family and the conversion of process
// data in given by a caller.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCommon {
namespace {

// A list-like image as an immutable byte string: int() of each element, each
// in 0 to 255 (the interpreter's errors otherwise).
py::object image_of_numbers(py::handle values) {
    py::list numbers;
    for (py::handle v : py::iter(values))
        numbers.append(tk::steal(PyNumber_Long(v.ptr())));
    return tk::steal(PyBytes_FromObject(numbers.ptr()));
}

[[noreturn]] void invalid_type(py::handle element) {
    py::str type = tk::str_of(reinterpret_cast<PyObject*>(Py_TYPE(element.ptr())));
    tk::raise_builtin(PyExc_ValueError, "Invalid raw data type: " + std::string(type));
}

}  // namespace

py::object getBaseDriverType() { return attr<"SimBaseDriver">(); }

py::object getMasterDriverType() { return attr<"SimMasterDriver">(); }

py::object convertPdInRaw(py::handle pdIn) {
    py::object images;
    bool several = false;
    if (device::is_list(pdIn)) {
        py::object first = tk::steal(PySequence_GetItem(pdIn.ptr(), 0));
        several =
            PyBytes_Check(first.ptr()) || PyByteArray_Check(first.ptr()) || device::is_list(first);
    }
    if (!several) {
        images = py::list();
        if (PyList_Append(images.ptr(), pdIn.ptr()) < 0)
            throw py::error_already_set();
    } else if (PyList_Check(pdIn.ptr())) {
        images = py::reinterpret_borrow<py::object>(pdIn);  // changed in place
    } else {
        images = tk::steal(PySequence_List(pdIn.ptr()));  // a tuple or array cannot take bytes
    }
    // The element held and the length read at each step: a conversion runs the
    // values' own code, which may change the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(images.ptr()); ++i) {
        py::object e = tk::borrow(PyList_GET_ITEM(images.ptr(), i));
        py::object image;
        if (PyBytes_Check(e.ptr()))
            image = tk::steal(PyByteArray_FromObject(e.ptr()));
        else if (PyByteArray_Check(e.ptr()))
            continue;
        else if (device::is_list(e))
            image = image_of_numbers(e);
        else
            invalid_type(e);
        if (PyList_SetItem(images.ptr(), i, image.release().ptr()) < 0)
            throw py::error_already_set();
    }
    return images;
}

}  // namespace velmora::mavvet::SimCommon
