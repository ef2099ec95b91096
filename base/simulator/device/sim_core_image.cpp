// SimCore: construction, the device image built from the IODD object (or the
// built-in identity), validity and plug queries, process-data lengths.
#include "simulator/device/sim_device.h"
#include "simulator/device/codec/sim_image.h"
#include "simulator/device/sim_util.h"

#include <cmath>
#include <vector>

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

// The simulator's IO-Link vendor ID of a device whose IODD object carries no
// identity.
constexpr long kDefaultVendorId = 0xFFF0;
constexpr long kDefaultDeviceId = 3;
constexpr double kDefaultMinCycleMs = 2.4;

// Identification texts of indexes 16 to 24 of a device without IODD file;
// index 23 (firmware revision) is the simulation driver's version.
const char* const kIdentTexts[] = {"Velmora UG",
                                   "Tobrel",
                                   "IODD-less Simulator",
                                   "simNoIODD",
                                   "Simulation without IODD",
                                   "12345678",
                                   "N001",
                                   nullptr,
                                   "sim"};

py::object empty_dict() { return py::dict(); }

// bytearray(n): n zero bytes.
py::object zero_bytes(py::handle n) {
    return tk::call(py::handle(reinterpret_cast<PyObject*>(&PyByteArray_Type)), n);
}

py::object num(long v) { return py::int_(v); }

// (value >> shift) & 0xFF with the interpreter's integer operations.
py::object byte_of(py::handle value, long shift) {
    py::object shifted = tk::steal(PyNumber_Rshift(value.ptr(), num(shift).ptr()));
    return tk::steal(PyNumber_And(shifted.ptr(), num(0xFF).ptr()));
}

// (bits + 7) // 8
py::object whole_bytes(py::handle bits) {
    py::object plus = tk::steal(PyNumber_Add(bits.ptr(), tk::integer<7>().ptr()));
    return tk::steal(PyNumber_FloorDivide(plus.ptr(), tk::integer<8>().ptr()));
}

// The revision as read in page 1: int(float(revision) * 10) written in
// decimal digits and read back as a hexadecimal number (1.1 gives 0x11).
py::object revision_code(py::handle revision) {
    py::object tenths = tk::steal(PyNumber_Multiply(tk::steal(PyNumber_Float(revision.ptr())).ptr(),
                                                    tk::integer<10>().ptr()));
    py::object digits = tk::str_of(tk::steal(PyNumber_Long(tenths.ptr())));
    return tk::steal(PyLong_FromUnicodeObject(digits.ptr(), 16));
}

py::object cycle_code(py::handle ms) {
    double t = PyFloat_AsDouble(ms.ptr());
    if (t == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    std::optional<std::int64_t> code = device::cycle_time_code(t);
    if (!code)
        tk::raise_builtin(PyExc_ValueError,
                          "Minimum cycle time out of range: " + std::string(tk::str_of(ms)));
    return py::int_(*code);
}

// page1[names[position]] = value
void put(py::handle page1, py::handle names, long position, py::handle value) {
    py::object name = tk::steal(PySequence_GetItem(names.ptr(), position));
    if (PyObject_SetItem(page1.ptr(), name.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

struct Identity {
    py::object vendorId, deviceId;
    bool isdu = false, sio = false;
    py::object minCycleMs;  // none: not known
};

Identity identity_of(py::handle iodd) {
    Identity id;
    py::object identity = get(iodd, "_identity"_n);
    if (!tk::truthy(identity)) {
        id.vendorId = num(kDefaultVendorId);
        id.deviceId = num(kDefaultDeviceId);
        id.isdu = true;
        id.sio = true;
        id.minCycleMs = py::float_(kDefaultMinCycleMs);
        set(iodd, "_pdInLen"_n, tk::integer<16>());
        set(iodd, "_pdOutLen"_n, tk::integer<16>());
        set(iodd, "_msequencecap"_n, tk::integer<1>());
        return id;
    }
    id.vendorId = tk::item(identity, "vendorId"_n);
    id.deviceId = tk::item(identity, "deviceId"_n);
    py::object mseq = get(iodd, "_msequencecap"_n);
    if (tk::truthy(mseq))
        id.isdu = tk::truthy(tk::steal(PyNumber_And(mseq.ptr(), tk::integer<1>().ptr())));
    else
        id.isdu = PyObject_Length(get(iodd, "_variables"_n).ptr()) > 2;
    if (PyErr_Occurred())
        throw py::error_already_set();
    id.minCycleMs = py::none();
    py::object profile = get(iodd, "_commnetprofile"_n);
    if (tk::truthy(profile)) {
        py::object phys = tk::item(tk::item(profile, "TransportLayers"_n), "PhysicalLayer"_n);
        id.minCycleMs = tk::steal(
            PyNumber_TrueDivide(tk::item(phys, "minCycleTime"_n).ptr(), py::int_(1000).ptr()));
        id.sio = tk::truthy(tk::item(phys, "sioSupported"_n));
    }
    return id;
}

// The data-storage index (3) and its continuation lists, from _dsIndexes.
void build_ds_lists(py::handle iodd, py::handle dsIndexes, py::handle data) {
    std::vector<device::DsEntry> entries;
    py::object size = py::int_(0);
    for (py::handle pair : py::iter(dsIndexes)) {
        auto [index, sub] = tk::unpack_pair(pair);
        std::int64_t i = tk::as_int64(index), s = tk::as_int64(sub);
        if (i < 0 || i > 0xFFFF || s < 0 || s > 0xFF)
            tk::raise_builtin(PyExc_ValueError, "Data-storage index out of range: (" +
                                                    std::to_string(i) + ", " + std::to_string(s) +
                                                    ")");
        entries.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(s)});
        py::object bytes = tk::call_method(iodd, "_getSizeBytes"_n, index, sub);
        size = tk::steal(PyNumber_Add(size.ptr(), bytes.ptr()));
    }
    std::vector<std::int64_t> given;
    py::object listIndexes = get(iodd, "_simDsListIndexes"_n);
    if (!listIndexes.is_none())
        for (py::handle v : py::iter(listIndexes))
            given.push_back(tk::as_int64(v));

    device::DsLists packed = device::pack_ds_lists(entries, given);
    if (packed.status == device::DsLists::Status::NoContinuation)
        tk::raise_pellisk<"DriverException">(
            py::str("More than 70 data-storage entries need continuation list indexes "
                    "(_simDsListIndexes)"));
    if (packed.status == device::DsLists::Status::IndexOutOfRange)
        tk::raise_builtin(PyExc_ValueError, "Data-storage list index out of range: " +
                                                std::to_string(packed.bad_index));
    py::dict lists;
    for (const device::DsList& l : packed.lists)
        lists[py::int_(l.index)] = to_bytes(l.bytes);

    py::dict record;
    record["DS Command"] = 0;
    record["State Property"] = 0;
    record["Data Storage Size"] = size;
    record["Parameter Checksum"] = 0;
    record["Index List"] = lists[py::int_(3)];
    lists[py::int_(3)] = record;
    for (auto [index, value] : lists) {
        py::object written =
            call_allow_nolog(iodd, "_getWriteData"_n, {index, tk::integer<0>(), value}, true);
        if (PyObject_SetItem(data.ptr(), index.ptr(), encoded(written).ptr()) < 0)
            throw py::error_already_set();
    }
}

}  // namespace

void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle) {
    py::handle none = Py_None;
    set(self, "core"_n, none);
    set(self, "_valid"_n, Py_True);
    set(self, "_pluggedin"_n, Py_False);
    set(self, "_masterBak"_n, none);
    set(self, "_blobId"_n, tk::integer<0>());
    set(self, "_blobState"_n, tk::integer<0>());
    set(self, "_blobData"_n, empty_dict());
    set(self, "_maxBlobSize"_n, empty_dict());
    set(self, "_maxIsduSize"_n, tk::integer<201>());
    set(self, "_blobPointer"_n, tk::integer<0>());
    set(self, "_blobChunkDuration"_n, py::float_(0.001));

    tk::call_method(ctx.super(self), "__init__"_n, master, port, iodd, baseDrv);

    set(self, "_connectediodd"_n, none);
    set(self, "readDefaultIfEmpty"_n, Py_True);
    set(self, "readZeroIfEmpty"_n, Py_True);
    set(self, "_dsState"_n, none);
    set(self, "_blockparamState"_n, none);
    set(self, "_blockWriteData"_n, empty_dict());
    set(self, "_blockParamWriteCheckDataCallback"_n, none);
    set(self, "_writeCallback"_n, empty_dict());
    set(self, "vendorId"_n, none);
    set(self, "deviceId"_n, none);
    set(self, "data"_n, empty_dict());
    py::list invalid;
    invalid.append(py::bool_(true));
    set(self, "pdInInvalid"_n, invalid);
    set(self, "pdIn"_n, py::list());
    set(self, "_digitalInput"_n, py::list());
    set(self, "pdIndex"_n, tk::integer<-1>());
    set(self, "diIndex"_n, tk::integer<-1>());

    tk::call_method(self, "_reset"_n);
}

py::object isValid(py::handle self) {
    py::object valid = get(self, "_valid"_n);
    if (!tk::truthy(valid))
        return valid;
    return tk::call_method(get(self, "baseDrv"_n), "isValid"_n);
}

py::object pluggedin(py::handle self) { return get(self, "_pluggedin"_n); }

py::object connected(py::handle self) { return get(self, "_connected"_n); }

py::object hasIolink(py::handle, py::handle) { return py::int_(2); }

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, "_valid"_n)))
        tk::raise_pellisk<"DriverException">("Simulation device is invalid"_n);
    tk::call_method(get(self, "baseDrv"_n), "checkValid"_n);
}

void _reset(py::handle self) {
    py::object iodd = get(self, "iodd"_n);
    py::object data = get(self, "data"_n);
    // Emptied in place: holders of the dictionaries see it.
    tk::call_method(data, "clear"_n);
    tk::call_method(get(self, "_blockWriteData"_n), "clear"_n);
    py::object inactive = param_state("INACTIVE"_n);
    set(self, "_dsState"_n, inactive);
    set(self, "_blockparamState"_n, inactive);

    py::object page1 = tk::call_method(iodd, "_getDefaultValue"_n, tk::integer<0>(),
                                       tk::integer<0>(), Py_True, Py_False, Py_False);
    py::object names =
        tk::call_method_kw<"sort">(iodd, "getRecordFieldNames"_n, {tk::integer<0>()}, {Py_False});
    put(page1, names, 4, revision_code(get(iodd, "_revision"_n)));

    Identity id = identity_of(iodd);
    set(self, "vendorId"_n, id.vendorId);
    set(self, "deviceId"_n, id.deviceId);
    set(self, "_isduSupport"_n, py::bool_(id.isdu));

    put(page1, names, 8, byte_of(id.vendorId, 0));
    put(page1, names, 7, byte_of(id.vendorId, 8));
    put(page1, names, 11, byte_of(id.deviceId, 0));
    put(page1, names, 10, byte_of(id.deviceId, 8));
    put(page1, names, 9, byte_of(id.deviceId, 16));

    py::object mseq = get(iodd, "_msequencecap"_n);
    put(page1, names, 3, tk::truthy(mseq) ? mseq : py::int_(id.isdu ? 1 : 0));

    if (!id.minCycleMs.is_none() && tk::truthy(id.minCycleMs)) {
        py::object code = cycle_code(id.minCycleMs);
        put(page1, names, 2, code);
        put(page1, names, 1, code);
    }
    py::object korrin = attr<"Korrin">();
    put(page1, names, 5,
        tk::call_method(korrin, "encodePdLength"_n, get(iodd, "_pdInLen"_n), py::bool_(id.sio)));
    put(page1, names, 6, tk::call_method(korrin, "encodePdLength"_n, get(iodd, "_pdOutLen"_n)));

    py::object written =
        call_nolog(iodd, "_getWriteData"_n, {tk::integer<0>(), tk::integer<0>(), page1, Py_True});
    if (PyObject_SetItem(data.ptr(), tk::integer<0>().ptr(), encoded(written).ptr()) < 0)
        throw py::error_already_set();

    tk::call_method(self, "_setPdLen"_n);
    set(self, "_digitalInput"_n, tk::integer<0>());

    if (!tk::truthy(get(iodd, "ioddFile"_n))) {
        for (long i = 0; i < 9; ++i) {
            py::object index = py::int_(16 + i);
            py::object value = kIdentTexts[i]
                                   ? py::object(py::str(kIdentTexts[i]))
                                   : tk::call_method(get(self, "baseDrv"_n), "getDriverVersion"_n);
            py::object ident =
                call_nolog(iodd, "_getWriteData"_n, {index, tk::integer<0>(), value});
            if (PyObject_SetItem(data.ptr(), index.ptr(), encoded(ident).ptr()) < 0)
                throw py::error_already_set();
        }
    }

    py::object dsIndexes = get(iodd, "_dsIndexes"_n);
    if (tk::truthy(dsIndexes))
        build_ds_lists(iodd, dsIndexes, data);
}

void _setPdLen(py::handle self, py::handle pdDef) {
    py::object iodd = get(self, "iodd"_n);
    py::object bitsIn, bitsOut;
    if (pdDef.is_none() || !tk::truthy(pdDef)) {
        bitsIn = get(iodd, "_pdInLen"_n);
        bitsOut = get(iodd, "_pdOutLen"_n);
    } else {
        py::object in = tk::item(pdDef, "in"_n);
        py::object out = tk::item(pdDef, "out"_n);
        bitsIn = tk::truthy(in) ? tk::item(in, "bitLen"_n) : py::int_(0);
        bitsOut = tk::truthy(out) ? tk::item(out, "bitLen"_n) : py::int_(0);
    }
    set(self, "pdInByteLength"_n, whole_bytes(bitsIn));
    set(self, "pdOutByteLength"_n, whole_bytes(bitsOut));
    tk::call_method(self, "_resetPdValues"_n);
}

void _resetPdValues(py::handle self) {
    set(self, "pdIndex"_n, tk::integer<-1>());
    py::object inLen = get(self, "pdInByteLength"_n);
    py::object outLen = get(self, "pdOutByteLength"_n);
    py::list source;
    if (tk::truthy(inLen))
        source.append(zero_bytes(inLen));
    py::object image = py::none();
    if (tk::truthy(outLen))
        image = zero_bytes(outLen);
    set(self, "pdIn"_n, source);
    if (tk::truthy(tk::call_method(self, "pluggedin"_n))) {
        py::object core = get(get(self, "master"_n), "core"_n);
        py::object pdOut = get(core, "pdOut"_n);
        set_port_entry(pdOut, port_index(self), image);
    }
}

}  // namespace velmora::mavvet::SimCore
