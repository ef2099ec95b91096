// Runtime services: driver options, registry, logger and error handler.
#include "pellisk.h"

namespace velmora::pellisk {

// Registers four small Python classes on the module, where the static error formatter is the one
// piece of behaviour.
void define_runtime_services(py::module_ m) {
    tk::Class(m, "DriverOptions", {py::handle(reinterpret_cast<PyObject*>(&PyDict_Type))}).finish();
    {
        tk::Class c(m, "CommonDriverManager");
        c.attr("iodd", py::none());
        c.finish();
    }
    tk::Class(m, "Logger", {}, "Halvex Logger class.").finish();
    {
        tk::Class c(m, "ErrorHandler", {}, "Halvex error handler.");
        c.def_static("getErrorMsg", {"errCode"}, nullptr, [](py::handle code) -> py::object {
            // Uppercase hex padded to at least four digits: 26 gives 001A, 0x12345 keeps its five,
            // and a str or float raises here.
            py::object hex = tk::steal(PyObject_Format(code.ptr(), py::str("04X").ptr()));
            return join({py::str("IO-Link error code 0x"), hex});
        });
        c.finish();
    }
}

}  // namespace velmora::pellisk
