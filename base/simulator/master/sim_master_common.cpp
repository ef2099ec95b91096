// Common base of the simulated master and its driver: the static members.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterCommon {

py::object getBaseDriverType() { return attr<"SimBaseDriver">(); }

py::object getDriverType() { return attr<"Sim">(); }

py::object driverName() { return tk::call_method(attr<"SimBaseDriver">(), "driverName"_n); }

py::object multiDataCapabilities() {
    py::object caps = get(attr<"IoddMasterDriver">(), "MultiDataCapabilities"_n);
    py::tuple out(7);
    std::size_t i = 0;
    for (const char* name : {"READ", "READ_PROCESSDATA", "READ_DIGITAL_INPUT", "WRITE",
                             "WRITE_PROCESSDATA", "WRITE_DIGITAL_OUTPUT", "MULTI_PORT"})
        out[i++] = caps.attr(name);
    return out;
}

}  // namespace SimMasterCommon
}  // namespace velmora::mavvet
