// Iq2MasterDriver: process data in and out, the SIO value on the C/Q line,
// the data-storage upload request and software streaming.
#include "vendor_drivers/iq2/iq2.h"
#include "vendor_drivers/iq2/iq2_util.h"

namespace velmora::vendor {

using namespace iq2;

namespace {

constexpr long kConfirmPolls = 200;
constexpr long long kSystemCommandIndex = 2;
constexpr std::uint8_t kParamDownloadStore = 0x05;

}  // namespace

namespace Iq2MasterDriver {

py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle noLock) {
    check_ports(self, ports);
    py::object reply = tk::call_method(self, "_getStatusPdIn"_n, stat, noLock);
    Bytes r(reply);
    if (r.size() == 0)
        too_short();
    return make_bytes(r.data() + 1, r.size() - 1);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    check_ports(self, ports);
    iol_cmd(self, tk::integer<35>(), pdOut, stat, Py_False);
    for (long i = 0; i < kConfirmPolls; ++i) {
        if (!tk::truthy(tk::call_method(self, "_getStatusPdOutSet"_n, stat, Py_False)))
            break;
        sleep(seconds<1, 1000>());
    }
    return py::int_(0);
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    check_ports(self, ports);
    py::object pdIn = tk::call_method(self, "readProcessData"_n, ports, stat);
    tk::call_method(self, "writeProcessData"_n, ports, pdOut, stat);
    return pdIn;
}

py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    py::object pdIn = tk::call_method(self, "readProcessData"_n, ports, stat);
    Bytes data(pdIn);
    if (data.size() == 0)
        too_short();
    return py::int_(data.data()[0]);
}

py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    py::object out = py::reinterpret_borrow<py::object>(value);
    if (PyIndex_Check(value.ptr())) {
        std::int64_t v = tk::as_int64(value);
        if (v < 0 || v > 255)
            tk::raise_builtin(PyExc_OverflowError, "int too big to convert");
        std::uint8_t byte = static_cast<std::uint8_t>(v);
        out = make_bytes(&byte, 1);
    }
    return tk::call_method(self, "writeProcessData"_n, ports, out, stat);
}

py::object getWriteProcessData(py::handle, py::handle, py::handle) { not_supported(); }
py::object readDigitalInput(py::handle, py::handle, py::handle) { not_supported(); }
py::object writeDigitalOutput(py::handle, py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteDigitalOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object getWriteSioOutput(py::handle, py::handle, py::handle) { not_supported(); }
py::object getDataStorage(py::handle, py::handle, py::handle) { not_supported(); }
py::object setDataStorage(py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                          py::handle, py::handle, py::handle) {
    not_supported();
}

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle) {
    check_port(self, port);
    py::object upload =
        tk::get(tk::get(attr<"IoddMasterDriver">(), "DataStorageCmd"_n), "UPLOAD"_n);
    if (!tk::compare(cmd, upload, Py_EQ))
        tk::raise_pellisk<"NotSupportedError">(
            "Data Storage command not supported by Iq2 masters"_n);
    std::uint8_t command = kParamDownloadStore;
    py::object none = py::none();
    tk::call_method(self, "write"_n, port, tk::integer<kSystemCommandIndex>(), tk::integer<0>(),
                    make_bytes(&command, 1), none);
    return none;
}

py::object getStreamingSpec(py::handle) {
    py::object system = tk::call(tk::sysattr("platform"_n, "system"_n));
    bool windows = tk::compare(system, "Windows"_n, Py_EQ);
    return py::make_tuple(tk::integer<2147483647>(), tk::integer<1>(), tk::integer<-1>(),
                          windows ? tk::integer<50>() : tk::integer<1>());
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    check_port(self, port);
    py::object spec = tk::call_method(self, "getStreamingSpec"_n);
    py::object minDt = tk::item(spec, 0), scale = tk::item(spec, 1), maxDt = tk::item(spec, 2),
               minDtTimedMs = tk::item(spec, 3);
    py::object setup = tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, scale, minDt,
                                       maxDt, minDtTimedMs, timedSampling);
    py::object dt = tk::item(setup, 0), used = tk::item(setup, 1), timed = tk::item(setup, 2);
    if (!tk::truthy(timed))
        tk::raise_pellisk<"NotSupportedError">("IQ2: only SW streaming available"_n);
    return py::make_tuple(tk::integer<-1>(), tk::steal(PyNumber_Multiply(dt.ptr(), used.ptr())));
}

py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }

}  // namespace Iq2MasterDriver

}  // namespace velmora::vendor
