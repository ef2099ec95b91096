// EthBaseDriver: the host's IPv4 interfaces.
// Members whose behaviour is still to be built raise NotImplementedYet.
#include "driver_base/ip.h"

namespace velmora::korrin {

namespace EthBaseDriver {

py::object init(py::handle) { not_yet("EthBaseDriver.__init__"); }
py::object exist(py::handle) { not_yet("EthBaseDriver.exist"); }
py::object refreshOptions(py::handle, py::handle) { not_yet("EthBaseDriver.refreshOptions"); }

}  // namespace EthBaseDriver

}  // namespace velmora::korrin
