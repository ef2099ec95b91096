// The higher layer's API object (CommonDriverManager.iodd) where an operation
// cannot run without it.
#pragma once

#include <pybind11/pybind11.h>

namespace velmora::tk {

namespace py = pybind11;

// The API object, for the operations a user meets first (discovery, getMaster,
// connect): while it is None, a DriverException that says how to set it.
py::object api_object();
// Its logger, with the same error while it is None.
py::object api_logger_required();

}  // namespace velmora::tk
