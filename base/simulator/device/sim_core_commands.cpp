// SimCore: system commands, data-storage commands, block parameterisation,
// the upload request to the master and the registry of write callbacks.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

// IO-Link system commands (index 2) acted on.
enum SysCmd : std::int64_t {
    kParamUploadStart = 0x01,
    kParamUploadEnd = 0x02,
    kParamDownloadStart = 0x03,
    kParamDownloadEnd = 0x04,
    kParamDownloadStore = 0x05,
    kParamBreak = 0x06,
    kDeviceReset = 0x80,
    kApplicationReset = 0x81,
};

// Data-storage commands (index 3, subindex 1).
enum DsCmd : std::int64_t {
    kDsUploadStart = 0x01,
    kDsUploadEnd = 0x02,
    kDsDownloadStart = 0x03,
    kDsDownloadEnd = 0x04,
    kDsBreak = 0x05,
};

// Refuses a command value the IODD object does not list.
void require_listed(py::handle iodd, py::handle values, py::handle cmd) {
    int in = PySequence_Contains(values.ptr(), cmd.ptr());
    if (in < 0)
        throw py::error_already_set();
    if (!in)
        raise_iolink("Function not available"_n, iodd);
}

void set_block_state(py::handle self, py::handle member) {
    set(self, "_blockparamState"_n, param_state(member));
}

void clear_block_data(py::handle self) {
    tk::call_method(get(self, "_blockWriteData"_n), "clear"_n);
}

}  // namespace

void setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback) {
    set(self, "_blockParamWriteCheckDataCallback"_n, callback);
}

void setWriteCallback(py::handle self, py::handle index, py::handle subIdx, py::handle callback) {
    py::object callbacks = get(self, "_writeCallback"_n);
    py::tuple key = py::make_tuple(index, subIdx);
    if (tk::truthy(callback)) {
        if (PyObject_SetItem(callbacks.ptr(), key.ptr(), callback.ptr()) < 0)
            throw py::error_already_set();
    } else if (PySequence_Contains(callbacks.ptr(), key.ptr()) == 1) {
        if (PyObject_DelItem(callbacks.ptr(), key.ptr()) < 0)
            throw py::error_already_set();
    }
}

void _execSysCmd(py::handle self, py::handle cmd) {
    py::object iodd = get(self, "iodd"_n);
    require_listed(iodd, tk::call_method(iodd, "_getValues"_n, tk::integer<2>()), cmd);
    std::optional<std::int64_t> c = tk::int_value(cmd);
    if (!c)
        return;
    switch (*c) {
        case kDeviceReset: tk::call_method(self, "_reset"_n); break;
        case kApplicationReset: tk::call_method(self, "_uploadRequest"_n); break;
        case kParamBreak:
        case kParamUploadEnd:
            tk::call_method(self, "_blockParamWriteCheckInactive"_n);
            set_block_state(self, "INACTIVE"_n);
            clear_block_data(self);
            break;
        case kParamUploadStart:
            set_block_state(self, "UPLOAD"_n);
            clear_block_data(self);
            break;
        case kParamDownloadStart:
            set_block_state(self, "DOWNLOAD"_n);
            clear_block_data(self);
            break;
        case kParamDownloadEnd:
            tk::call_method(self, "_blockParamWriteCheckInactive"_n);
            tk::call_method(self, "_blockParamWriteCheckData"_n);
            break;
        case kParamDownloadStore:
            tk::call_method(self, "_blockParamWriteCheckData"_n);
            tk::call_method(self, "_uploadRequest"_n);
            break;
        default: break;  // accepted, nothing to do
    }
}

void _execDsCmd(py::handle self, py::handle cmd) {
    py::object iodd = get(self, "iodd"_n);
    require_listed(iodd, tk::call_method(iodd, "_getValues"_n, tk::integer<3>(), tk::integer<1>()),
                   cmd);
    std::optional<std::int64_t> c = tk::int_value(cmd);
    if (!c)
        return;
    switch (*c) {
        case kDsBreak: set(self, "_dsState"_n, param_state("INACTIVE"_n)); break;
        case kDsUploadStart: set(self, "_dsState"_n, param_state("UPLOAD"_n)); break;
        case kDsDownloadStart: set(self, "_dsState"_n, param_state("DOWNLOAD"_n)); break;
        case kDsUploadEnd:
        case kDsDownloadEnd: {
            // Ends whichever sequence is running.
            py::object inactive = param_state("INACTIVE"_n);
            if (tk::compare(get(self, "_dsState"_n), inactive, Py_EQ))
                raise_iolink("Function temporarily unavailable"_n, iodd);
            set(self, "_dsState"_n, inactive);
            break;
        }
        default: break;
    }
}

void _blockParamWriteCheckInactive(py::handle self) {
    if (tk::compare(get(self, "_blockparamState"_n), param_state("INACTIVE"_n), Py_EQ))
        raise_iolink("Function temporarily unavailable"_n, get(self, "iodd"_n));
}

void _blockParamWriteCheckData(py::handle self) {
    set_block_state(self, "INACTIVE"_n);
    py::object buffered = get(self, "_blockWriteData"_n);
    py::object check = get(self, "_blockParamWriteCheckDataCallback"_n);
    bool apply = true;
    if (tk::truthy(check)) {
        py::object reader = tk::call(attr<"SimData">(), self, buffered);
        apply = tk::truthy(tk::call(check, reader));
    }
    if (apply)
        tk::call_method(get(self, "data"_n), "update"_n, buffered);
    tk::call_method(buffered, "clear"_n);
}

void _uploadRequest(py::handle self) {
    py::object master = get(self, "master"_n);
    if (master.is_none())
        return;
    py::object core = get(master, "core"_n);
    py::object port = get(self, "port"_n);
    py::object config = tk::call_method(core, "_getDsConfig"_n, port);
    if (tk::truthy(tk::call_method(config, "hasUpload"_n)) ||
        tk::truthy(tk::call_method(core, "_isDsInvalid"_n, config, port))) {
        py::object upload = get(master_enum("DataStorageCmd"_n), "UPLOAD"_n);
        tk::call_method(master, "dataStorageCommand"_n, port, upload, get(self, "iodd"_n));
    }
}

}  // namespace velmora::mavvet::SimCore
