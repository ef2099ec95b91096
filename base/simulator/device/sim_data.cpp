// SimData: the buffered records of a block download, read through the IODD
// object of the device they were written to.
#include "simulator/device/sim_device.h"

namespace velmora::mavvet::SimData {

void init(py::handle self, py::handle simdrv, py::handle blockdata) {
    set(self, tk::name<"_ioc">(), get(simdrv, tk::name<"iodd">()));
    set(self, tk::name<"_blockdata">(), blockdata);  // the very dictionary, not a copy
}

py::object read(py::handle self, py::handle var, py::handle subIdx) {
    return tk::call_method(get(self, tk::name<"_ioc">()), tk::name<"_readEx">(), var, subIdx,
                get(self, tk::name<"_blockdata">()));
}

py::object readRaw(py::handle self, py::handle index, py::handle subIdx) {
    return tk::call_method(get(self, tk::name<"_ioc">()), tk::name<"_readRawEx">(), index, subIdx,
                get(self, tk::name<"_blockdata">()));
}

py::object help(py::handle self, py::handle name, py::handle subIdx, py::handle doPrint) {
    return tk::call_method(get(self, tk::name<"_ioc">()), tk::name<"help">(), name, subIdx, doPrint);
}

}  // namespace velmora::mavvet::SimData
