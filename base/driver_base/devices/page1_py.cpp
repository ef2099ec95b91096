// The page-1 codec of Korrin: direct parameter page 1 into the page1 record,
// and the single-byte codecs.
#include "driver_base/devices/device.h"
#include "driver_base/devices/device_util.h"
#include "driver_base/devices/codec/page1.h"

#include <array>
#include <string>

namespace velmora::korrin {
namespace {

py::str text(const std::string& s) { return py::str(s.data(), s.size()); }

// (ms, text) of a cycle-time byte; `c` is the original argument.
py::tuple cycle_time(py::handle c) {
    devices::Int v = devices::int_arg(c);
    devices::CycleTime t = devices::cycle_time(v.v);
    switch (t.kind) {
        case devices::CycleTime::Kind::None: return py::make_tuple(py::none(), "none"_n);
        case devices::CycleTime::Kind::Invalid: {
            if (!v.big)
                return py::make_tuple(-1, text(t.text));
            py::object n = tk::steal(PyNumber_Index(c.ptr()));  // the whole number in the text
            return py::make_tuple(-1, py::str("invalid (" + std::string(py::str(n)) + ")"));
        }
        default: return py::make_tuple(py::float_(t.ms), text(t.text));
    }
}

// ({"Type": ..., "Byte Length": ...[, "SIO Supported": ...]}, bit length)
py::tuple pd_length(std::int64_t p, bool isPdIn) {
    devices::PdLength l = devices::pd_length(p);
    py::dict record;
    record["Type"_n] = text(l.type);
    record["Byte Length"_n] = py::int_(l.byte_length);
    if (isPdIn)
        record["SIO Supported"_n] = py::bool_(l.sio);
    return py::make_tuple(record, py::int_(l.bit_length));
}

py::str revision(py::handle r) {
    devices::Int v = devices::int_arg(r);
    if (!v.big) {
        devices::Revision rev = devices::revision(v.v);
        return py::str(std::to_string(rev.major) + "." + std::to_string(rev.minor));
    }
    py::object n = tk::steal(PyNumber_Index(r.ptr()));
    py::object major = tk::steal(PyNumber_Rshift(n.ptr(), py::int_(4).ptr()));
    py::object minor = tk::steal(PyNumber_And(n.ptr(), py::int_(15).ptr()));
    return py::str(std::string(py::str(major)) + "." + std::string(py::str(minor)));
}

py::object mseq(py::handle cap, py::handle pdIn, py::handle pdOut) {
    return tk::call(tk::pellisk("parseMseqCapability"), cap, pdIn, pdOut);
}

// The values of a page that a whole-page decode reads (positions 1 to
// kUsedLength - 1), as integers and as int objects. Byte strings are read
// directly; text gives its character codes; any other sequence is indexed.
struct Page {
    std::array<py::object, devices::kUsedLength> ints;  // general sequences: the items as ints
    std::array<std::int64_t, devices::kUsedLength> values{};
    std::size_t size = 0;  // values present, at most kUsedLength

    py::object item(std::size_t i) const {
        return ints[i] ? ints[i] : py::object(py::int_(values[i]));
    }
};

[[noreturn]] void index_error() { tk::raise_builtin(PyExc_IndexError, "index out of range"); }

Page read_page(py::handle page) {
    Page pg;
    PyObject* o = page.ptr();
    if (PyBytes_Check(o) || PyByteArray_Check(o)) {
        const char* data = PyBytes_Check(o) ? PyBytes_AS_STRING(o) : PyByteArray_AS_STRING(o);
        pg.size = std::min(static_cast<std::size_t>(Py_SIZE(o)), devices::kUsedLength);
        for (std::size_t i = 0; i < pg.size; ++i)
            pg.values[i] = static_cast<unsigned char>(data[i]);
        return pg;
    }
    if (PyUnicode_Check(o)) {
        pg.size = std::min(static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)), devices::kUsedLength);
        for (std::size_t i = 0; i < pg.size; ++i)
            pg.values[i] = PyUnicode_READ_CHAR(o, static_cast<Py_ssize_t>(i));
        return pg;
    }
    Py_ssize_t len = PySequence_Size(o);
    if (len < 0)
        throw py::error_already_set();
    pg.size = std::min(static_cast<std::size_t>(len), devices::kUsedLength);
    for (std::size_t i = 1; i < pg.size; ++i) {  // byte 0 (master command) is not decoded
        py::object item = tk::steal(PySequence_GetItem(o, static_cast<Py_ssize_t>(i)));
        pg.ints[i] = tk::steal(PyNumber_Index(item.ptr()));
        pg.values[i] = devices::int_arg(pg.ints[i]).v;
    }
    return pg;
}

// The first value of the data of one subindex, unchanged (an int for byte
// strings and text).
py::object first_value(py::handle data) {
    PyObject* o = data.ptr();
    if (PyBytes_Check(o) || PyByteArray_Check(o)) {
        if (Py_SIZE(o) == 0)
            index_error();
        const char* bytes = PyBytes_Check(o) ? PyBytes_AS_STRING(o) : PyByteArray_AS_STRING(o);
        return py::int_(static_cast<unsigned char>(bytes[0]));
    }
    if (PyUnicode_Check(o)) {
        if (PyUnicode_GET_LENGTH(o) == 0)
            index_error();
        return py::int_(PyUnicode_READ_CHAR(o, 0));
    }
    return tk::steal(PySequence_GetItem(o, 0));
}

py::object id_number(const Page& pg, std::size_t from, std::size_t to) {
    devices::Number n = devices::big_endian(pg.values.data(), pg.size, from, to);
    if (!n.ok)
        tk::raise_builtin(PyExc_ValueError, "bytes must be in range(0, 256)");
    return py::int_(n.value);
}

py::object whole_page(py::handle page) {
    Page pg = read_page(page);
    if (pg.size < devices::kMinLength)
        index_error();
    py::tuple in = pd_length(pg.values[devices::kPdIn], true);
    py::tuple out = pd_length(pg.values[devices::kPdOut], false);
    py::tuple master = cycle_time(pg.item(devices::kMasterCycle));
    py::dict inRecord = in[0], outRecord = out[0];
    py::object inLen = inRecord["Byte Length"_n];
    py::object outLen = outRecord["Byte Length"_n];

    py::dict record;
    record["Device ID"_n] = id_number(pg, devices::kDeviceFrom, devices::kDeviceTo);
    record["Vendor ID"_n] = id_number(pg, devices::kVendorFrom, devices::kVendorTo);
    record["IO-Link Version ID"_n] = revision(pg.item(devices::kRevision));
    record["Master Cycle Time"_n] = master[1];
    record["Min Cycle Time"_n] = cycle_time(pg.item(devices::kMinCycle))[1];
    record["Process Data Input Length"_n] = inRecord;
    record["Process Data Output Length"_n] = outRecord;
    record["Frame Capability"_n] = mseq(pg.item(devices::kMseqCap), inLen, outLen);
    return py::make_tuple(record, inLen, outLen, master[0]);
}

// Which subindex a value selects: 0 (whole page), 2..7, or another (-1).
int subindex(py::handle subIdx) {
    if (std::optional<std::int64_t> v = tk::int_value(subIdx))
        return (*v == 0 || (*v >= 2 && *v <= 7)) ? static_cast<int>(*v) : -1;
    if (PyLong_Check(subIdx.ptr()))
        return -1;  // beyond int64
    for (int k : {0, 2, 3, 4, 5, 6, 7})  // floats and the like, by equality
        if (tk::compare(subIdx, py::int_(k), Py_EQ))
            return k;
    return -1;
}

}  // namespace

namespace Korrin {

py::object encodePdLength(py::handle pdLen, py::handle sio) {
    if (pdLen.is_none())
        return py::int_(0);
    devices::Int bits = devices::int_arg(pdLen);
    std::optional<std::int64_t> code =
        bits.big ? std::nullopt : devices::encode_pd_length(bits.v, tk::truthy(sio));
    if (!code)
        tk::raise_builtin(PyExc_ValueError, "process data length must be 0 to 256 bits, not " +
                                                std::string(py::str(pdLen)));
    return py::int_(*code);
}

py::object parsePdLength(py::handle pdLen, py::handle isPdIn) {
    return pd_length(devices::int_arg(pdLen).v, tk::truthy(isPdIn));
}

py::object parseCycleTimeMs(py::handle cycleTime) { return cycle_time(cycleTime); }

py::object parseCycleTime(py::handle cycleTime) { return cycle_time(cycleTime)[1]; }

py::object parseIolRev(py::handle val) { return revision(val); }

py::object toStr(py::handle obj) {
    if (PyUnicode_Check(obj.ptr()))
        return py::reinterpret_borrow<py::object>(obj);
    return tk::steal(PyUnicode_FromEncodedObject(obj.ptr(), "utf-8", "strict"));
}

py::object parseDirectParameterPage(py::handle page, py::handle subIdx) {
    int sub = subindex(subIdx);
    if (sub == 0)
        return whole_page(page);
    py::object v = first_value(page);
    switch (sub) {
        case 2:
        case 3: return cycle_time(v)[1];
        case 4: return mseq(tk::steal(PyNumber_Index(v.ptr())), py::int_(0), py::int_(0));
        case 5: return revision(v);
        case 6: return pd_length(devices::int_arg(v).v, true)[0];
        case 7: return pd_length(devices::int_arg(v).v, false)[0];
        default: return v;
    }
}

}  // namespace Korrin

}  // namespace velmora::korrin
