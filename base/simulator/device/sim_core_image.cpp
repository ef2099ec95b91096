// SimCore: construction, the device image built from the IODD object (or the
// built-in identity), validity and plug queries, process-data lengths.
#include "simulator/device/sim_device.h"
#include "simulator/device/codec/sim_image.h"
#include "simulator/device/sim_util.h"

#include <cmath>
#include <vector>

namespace velmora::mavvet::SimCore {
namespace {

using namespace sim;

// The simulator's IO-Link vendor ID of a device whose IODD object carries no
// identity.
constexpr long kDefaultVendorId = 0xFFF0;
constexpr long kDefaultDeviceId = 3;
constexpr double kDefaultMinCycleMs = 2.4;

// Identification texts of indexes 16 to 24 of a device without IODD file;
// index 23 (firmware revision) is the simulation driver's version.
const char* const kIdentTexts[] = {"Velmora UG",      "Tobrel",  "IODD-less Simulator",
                                   "simNoIODD",       "Simulation without IODD",
                                   "12345678",        "N001",    nullptr,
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
    py::object tenths = tk::steal(PyNumber_Multiply(
        tk::steal(PyNumber_Float(revision.ptr())).ptr(), tk::integer<10>().ptr()));
    py::object digits = tk::str_of(tk::steal(PyNumber_Long(tenths.ptr())));
    return tk::steal(PyLong_FromUnicodeObject(digits.ptr(), 16));
}

py::object cycle_code(py::handle ms) {
    double t = PyFloat_AsDouble(ms.ptr());
    if (t == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    std::optional<std::int64_t> code = simdev::cycle_time_code(t);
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
    py::object identity = get(iodd, tk::name<"_identity">());
    if (!tk::truthy(identity)) {
        id.vendorId = num(kDefaultVendorId);
        id.deviceId = num(kDefaultDeviceId);
        id.isdu = true;
        id.sio = true;
        id.minCycleMs = py::float_(kDefaultMinCycleMs);
        set(iodd, tk::name<"_pdInLen">(), tk::integer<16>());
        set(iodd, tk::name<"_pdOutLen">(), tk::integer<16>());
        set(iodd, tk::name<"_msequencecap">(), tk::integer<1>());
        return id;
    }
    id.vendorId = tk::item(identity, tk::name<"vendorId">());
    id.deviceId = tk::item(identity, tk::name<"deviceId">());
    py::object mseq = get(iodd, tk::name<"_msequencecap">());
    if (tk::truthy(mseq))
        id.isdu = tk::truthy(tk::steal(PyNumber_And(mseq.ptr(), tk::integer<1>().ptr())));
    else
        id.isdu = PyObject_Length(get(iodd, tk::name<"_variables">()).ptr()) > 2;
    if (PyErr_Occurred())
        throw py::error_already_set();
    id.minCycleMs = py::none();
    py::object profile = get(iodd, tk::name<"_commnetprofile">());
    if (tk::truthy(profile)) {
        py::object phys = tk::item(tk::item(profile, tk::name<"TransportLayers">()),
                               tk::name<"PhysicalLayer">());
        id.minCycleMs = tk::steal(PyNumber_TrueDivide(
            tk::item(phys, tk::name<"minCycleTime">()).ptr(), py::int_(1000).ptr()));
        id.sio = tk::truthy(tk::item(phys, tk::name<"sioSupported">()));
    }
    return id;
}

// The data-storage index (3) and its continuation lists, from _dsIndexes.
void build_ds_lists(py::handle iodd, py::handle dsIndexes, py::handle data) {
    std::vector<simdev::DsEntry> entries;
    py::object size = py::int_(0);
    for (py::handle pair : py::iter(dsIndexes)) {
        auto [index, sub] = tk::unpack_pair(pair);
        std::int64_t i = tk::as_int64(index), s = tk::as_int64(sub);
        if (i < 0 || i > 0xFFFF || s < 0 || s > 0xFF)
            tk::raise_builtin(PyExc_ValueError, "Data-storage index out of range: (" +
                                                    std::to_string(i) + ", " + std::to_string(s) +
                                                    ")");
        entries.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(s)});
        py::object bytes = tk::call_method(iodd, tk::name<"_getSizeBytes">(), index, sub);
        size = tk::steal(PyNumber_Add(size.ptr(), bytes.ptr()));
    }
    std::vector<std::int64_t> given;
    py::object listIndexes = get(iodd, tk::name<"_simDsListIndexes">());
    if (!listIndexes.is_none())
        for (py::handle v : py::iter(listIndexes))
            given.push_back(tk::as_int64(v));

    simdev::DsLists packed = simdev::pack_ds_lists(entries, given);
    if (packed.status == simdev::DsLists::Status::NoContinuation)
        tk::raise_pellisk<"DriverException">(py::str("More than 70 data-storage entries need continuation list indexes "
                           "(_simDsListIndexes)"));
    if (packed.status == simdev::DsLists::Status::IndexOutOfRange)
        tk::raise_builtin(PyExc_ValueError, "Data-storage list index out of range: " +
                                                std::to_string(packed.bad_index));
    py::dict lists;
    for (const simdev::DsList& l : packed.lists)
        lists[py::int_(l.index)] = to_bytes(l.bytes);

    py::dict record;
    record["DS Command"] = 0;
    record["State Property"] = 0;
    record["Data Storage Size"] = size;
    record["Parameter Checksum"] = 0;
    record["Index List"] = lists[py::int_(3)];
    lists[py::int_(3)] = record;
    for (auto [index, value] : lists) {
        py::object written = call_allow_nolog(iodd, tk::name<"_getWriteData">(),
                                              {index, tk::integer<0>(), value}, true);
        if (PyObject_SetItem(data.ptr(), index.ptr(), encoded(written).ptr()) < 0)
            throw py::error_already_set();
    }
}

}  // namespace

void init(tk::Ctx ctx, py::handle self, py::handle master, py::handle port, py::handle iodd,
          py::handle baseDrv, py::handle) {
    py::handle none = Py_None;
    set(self, tk::name<"core">(), none);
    set(self, tk::name<"_valid">(), Py_True);
    set(self, tk::name<"_pluggedin">(), Py_False);
    set(self, tk::name<"_masterBak">(), none);
    set(self, tk::name<"_blobId">(), tk::integer<0>());
    set(self, tk::name<"_blobState">(), tk::integer<0>());
    set(self, tk::name<"_blobData">(), empty_dict());
    set(self, tk::name<"_maxBlobSize">(), empty_dict());
    set(self, tk::name<"_maxIsduSize">(), tk::integer<201>());
    set(self, tk::name<"_blobPointer">(), tk::integer<0>());
    set(self, tk::name<"_blobChunkDuration">(), py::float_(0.001));

    tk::call_method(ctx.super(self), tk::name<"__init__">(), master, port, iodd, baseDrv);

    set(self, tk::name<"_connectediodd">(), none);
    set(self, tk::name<"readDefaultIfEmpty">(), Py_True);
    set(self, tk::name<"readZeroIfEmpty">(), Py_True);
    set(self, tk::name<"_dsState">(), none);
    set(self, tk::name<"_blockparamState">(), none);
    set(self, tk::name<"_blockWriteData">(), empty_dict());
    set(self, tk::name<"_blockParamWriteCheckDataCallback">(), none);
    set(self, tk::name<"_writeCallback">(), empty_dict());
    set(self, tk::name<"vendorId">(), none);
    set(self, tk::name<"deviceId">(), none);
    set(self, tk::name<"data">(), empty_dict());
    py::list invalid;
    invalid.append(py::bool_(true));
    set(self, tk::name<"pdInInvalid">(), invalid);
    set(self, tk::name<"pdIn">(), py::list());
    set(self, tk::name<"_digitalInput">(), py::list());
    set(self, tk::name<"pdIndex">(), tk::integer<-1>());
    set(self, tk::name<"diIndex">(), tk::integer<-1>());

    tk::call_method(self, tk::name<"_reset">());
}

py::object isValid(py::handle self) {
    py::object valid = get(self, tk::name<"_valid">());
    if (!tk::truthy(valid))
        return valid;
    return tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"isValid">());
}

py::object pluggedin(py::handle self) { return get(self, tk::name<"_pluggedin">()); }

py::object connected(py::handle self) { return get(self, tk::name<"_connected">()); }

py::object hasIolink(py::handle, py::handle) { return py::int_(2); }

void checkValid(py::handle self) {
    if (!tk::truthy(get(self, tk::name<"_valid">())))
        tk::raise_pellisk<"DriverException">(tk::name<"Simulation device is invalid">());
    tk::call_method(get(self, tk::name<"baseDrv">()), tk::name<"checkValid">());
}

void _reset(py::handle self) {
    py::object iodd = get(self, tk::name<"iodd">());
    py::object data = get(self, tk::name<"data">());
    // Emptied in place: holders of the dictionaries see it.
    tk::call_method(data, tk::name<"clear">());
    tk::call_method(get(self, tk::name<"_blockWriteData">()), tk::name<"clear">());
    py::object inactive = param_state(tk::name<"INACTIVE">());
    set(self, tk::name<"_dsState">(), inactive);
    set(self, tk::name<"_blockparamState">(), inactive);

    py::object page1 = tk::call_method(iodd, tk::name<"_getDefaultValue">(), tk::integer<0>(),
                            tk::integer<0>(), Py_True, Py_False, Py_False);
    py::object names = call_kw(iodd, tk::name<"getRecordFieldNames">(), {tk::integer<0>()},
                               {{tk::name<"sort">(), Py_False}});
    put(page1, names, 4, revision_code(get(iodd, tk::name<"_revision">())));

    Identity id = identity_of(iodd);
    set(self, tk::name<"vendorId">(), id.vendorId);
    set(self, tk::name<"deviceId">(), id.deviceId);
    set(self, tk::name<"_isduSupport">(), py::bool_(id.isdu));

    put(page1, names, 8, byte_of(id.vendorId, 0));
    put(page1, names, 7, byte_of(id.vendorId, 8));
    put(page1, names, 11, byte_of(id.deviceId, 0));
    put(page1, names, 10, byte_of(id.deviceId, 8));
    put(page1, names, 9, byte_of(id.deviceId, 16));

    py::object mseq = get(iodd, tk::name<"_msequencecap">());
    put(page1, names, 3, tk::truthy(mseq) ? mseq : py::int_(id.isdu ? 1 : 0));

    if (!id.minCycleMs.is_none() && tk::truthy(id.minCycleMs)) {
        py::object code = cycle_code(id.minCycleMs);
        put(page1, names, 2, code);
        put(page1, names, 1, code);
    }
    py::object korrin = attr<"Korrin">();
    put(page1, names, 5,
        tk::call_method(korrin, tk::name<"encodePdLength">(), get(iodd, tk::name<"_pdInLen">()),
             py::bool_(id.sio)));
    put(page1, names, 6,
        tk::call_method(korrin, tk::name<"encodePdLength">(), get(iodd, tk::name<"_pdOutLen">())));

    py::object written = call_nolog(iodd, tk::name<"_getWriteData">(),
                                    {tk::integer<0>(), tk::integer<0>(), page1, Py_True});
    if (PyObject_SetItem(data.ptr(), tk::integer<0>().ptr(), encoded(written).ptr()) < 0)
        throw py::error_already_set();

    tk::call_method(self, tk::name<"_setPdLen">());
    set(self, tk::name<"_digitalInput">(), tk::integer<0>());

    if (!tk::truthy(get(iodd, tk::name<"ioddFile">()))) {
        for (long i = 0; i < 9; ++i) {
            py::object index = py::int_(16 + i);
            py::object value = kIdentTexts[i] ? py::object(py::str(kIdentTexts[i]))
                                              : tk::call_method(get(self, tk::name<"baseDrv">()),
                                                     tk::name<"getDriverVersion">());
            py::object ident =
                call_nolog(iodd, tk::name<"_getWriteData">(), {index, tk::integer<0>(), value});
            if (PyObject_SetItem(data.ptr(), index.ptr(), encoded(ident).ptr()) < 0)
                throw py::error_already_set();
        }
    }

    py::object dsIndexes = get(iodd, tk::name<"_dsIndexes">());
    if (tk::truthy(dsIndexes))
        build_ds_lists(iodd, dsIndexes, data);
}

void _setPdLen(py::handle self, py::handle pdDef) {
    py::object iodd = get(self, tk::name<"iodd">());
    py::object bitsIn, bitsOut;
    if (pdDef.is_none() || !tk::truthy(pdDef)) {
        bitsIn = get(iodd, tk::name<"_pdInLen">());
        bitsOut = get(iodd, tk::name<"_pdOutLen">());
    } else {
        py::object in = tk::item(pdDef, tk::name<"in">());
        py::object out = tk::item(pdDef, tk::name<"out">());
        bitsIn = tk::truthy(in) ? tk::item(in, tk::name<"bitLen">()) : py::int_(0);
        bitsOut = tk::truthy(out) ? tk::item(out, tk::name<"bitLen">()) : py::int_(0);
    }
    set(self, tk::name<"pdInByteLength">(), whole_bytes(bitsIn));
    set(self, tk::name<"pdOutByteLength">(), whole_bytes(bitsOut));
    tk::call_method(self, tk::name<"_resetPdValues">());
}

void _resetPdValues(py::handle self) {
    set(self, tk::name<"pdIndex">(), tk::integer<-1>());
    py::object inLen = get(self, tk::name<"pdInByteLength">());
    py::object outLen = get(self, tk::name<"pdOutByteLength">());
    py::list source;
    if (tk::truthy(inLen))
        source.append(zero_bytes(inLen));
    py::object image = py::none();
    if (tk::truthy(outLen))
        image = zero_bytes(outLen);
    set(self, tk::name<"pdIn">(), source);
    if (tk::truthy(tk::call_method(self, tk::name<"pluggedin">()))) {
        py::object core = get(get(self, tk::name<"master">()), tk::name<"core">());
        py::object pdOut = get(core, tk::name<"pdOut">());
        set_port_entry(pdOut, port_index(self), image);
    }
}

}  // namespace velmora::mavvet::SimCore
