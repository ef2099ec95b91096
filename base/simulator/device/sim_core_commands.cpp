// SimCore: system commands, data-storage commands, block parameterisation,
// the upload request to the master and the registry of write callbacks.
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace sim;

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
        raise_iolink(tk::name<"Function not available">(), iodd);
}

void set_block_state(py::handle self, py::handle member) {
    set(self, tk::name<"_blockparamState">(), param_state(member));
}

void clear_block_data(py::handle self) {
    tk::call_method(get(self, tk::name<"_blockWriteData">()), tk::name<"clear">());
}

}  // namespace

void setBlockParamWriteCheckDataCallback(py::handle self, py::handle callback) {
    set(self, tk::name<"_blockParamWriteCheckDataCallback">(), callback);
}

void setWriteCallback(py::handle self, py::handle index, py::handle subIdx, py::handle callback) {
    py::object callbacks = get(self, tk::name<"_writeCallback">());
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
    py::object iodd = get(self, tk::name<"iodd">());
    require_listed(iodd, tk::call_method(iodd, tk::name<"_getValues">(), tk::integer<2>()), cmd);
    std::optional<std::int64_t> c = tk::int_value(cmd);
    if (!c)
        return;
    switch (*c) {
        case kDeviceReset:
            tk::call_method(self, tk::name<"_reset">());
            break;
        case kApplicationReset:
            tk::call_method(self, tk::name<"_uploadRequest">());
            break;
        case kParamBreak:
        case kParamUploadEnd:
            tk::call_method(self, tk::name<"_blockParamWriteCheckInactive">());
            set_block_state(self, tk::name<"INACTIVE">());
            clear_block_data(self);
            break;
        case kParamUploadStart:
            set_block_state(self, tk::name<"UPLOAD">());
            clear_block_data(self);
            break;
        case kParamDownloadStart:
            set_block_state(self, tk::name<"DOWNLOAD">());
            clear_block_data(self);
            break;
        case kParamDownloadEnd:
            tk::call_method(self, tk::name<"_blockParamWriteCheckInactive">());
            tk::call_method(self, tk::name<"_blockParamWriteCheckData">());
            break;
        case kParamDownloadStore:
            tk::call_method(self, tk::name<"_blockParamWriteCheckData">());
            tk::call_method(self, tk::name<"_uploadRequest">());
            break;
        default:
            break;  // accepted, nothing to do
    }
}

void _execDsCmd(py::handle self, py::handle cmd) {
    py::object iodd = get(self, tk::name<"iodd">());
    require_listed(iodd, tk::call_method(iodd, tk::name<"_getValues">(), tk::integer<3>(), tk::integer<1>()),
                   cmd);
    std::optional<std::int64_t> c = tk::int_value(cmd);
    if (!c)
        return;
    switch (*c) {
        case kDsBreak:
            set(self, tk::name<"_dsState">(), param_state(tk::name<"INACTIVE">()));
            break;
        case kDsUploadStart:
            set(self, tk::name<"_dsState">(), param_state(tk::name<"UPLOAD">()));
            break;
        case kDsDownloadStart:
            set(self, tk::name<"_dsState">(), param_state(tk::name<"DOWNLOAD">()));
            break;
        case kDsUploadEnd:
        case kDsDownloadEnd: {
            // Ends whichever sequence is running.
            py::object inactive = param_state(tk::name<"INACTIVE">());
            if (tk::compare(get(self, tk::name<"_dsState">()), inactive, Py_EQ))
                raise_iolink(tk::name<"Function temporarily unavailable">(), iodd);
            set(self, tk::name<"_dsState">(), inactive);
            break;
        }
        default:
            break;
    }
}

void _blockParamWriteCheckInactive(py::handle self) {
    if (tk::compare(get(self, tk::name<"_blockparamState">()),
                    param_state(tk::name<"INACTIVE">()), Py_EQ))
        raise_iolink(tk::name<"Function temporarily unavailable">(), get(self, tk::name<"iodd">()));
}

void _blockParamWriteCheckData(py::handle self) {
    set_block_state(self, tk::name<"INACTIVE">());
    py::object buffered = get(self, tk::name<"_blockWriteData">());
    py::object check = get(self, tk::name<"_blockParamWriteCheckDataCallback">());
    bool apply = true;
    if (tk::truthy(check)) {
        py::object reader = tk::call(attr<"SimData">(), self, buffered);
        apply = tk::truthy(tk::call(check, reader));
    }
    if (apply)
        tk::call_method(get(self, tk::name<"data">()), tk::name<"update">(), buffered);
    tk::call_method(buffered, tk::name<"clear">());
}

void _uploadRequest(py::handle self) {
    py::object master = get(self, tk::name<"master">());
    if (master.is_none())
        return;
    py::object core = get(master, tk::name<"core">());
    py::object port = get(self, tk::name<"port">());
    py::object config = tk::call_method(core, tk::name<"_getDsConfig">(), port);
    if (tk::truthy(tk::call_method(config, tk::name<"hasUpload">())) ||
        tk::truthy(tk::call_method(core, tk::name<"_isDsInvalid">(), config, port))) {
        py::object upload = get(master_enum(tk::name<"DataStorageCmd">()), tk::name<"UPLOAD">());
        tk::call_method(master, tk::name<"dataStorageCommand">(), port, upload, get(self, tk::name<"iodd">()));
    }
}

}  // namespace velmora::mavvet::SimCore
