// SimCore: the BLOB channel on ISDU index 50 (decisions in sim_blob.h) and
// the BLOB contents, keyed by the magnitude of the BLOB ID.
#include "simulator/device/codec/sim_blob.h"
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

#include <algorithm>
#include <string>

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

py::object magnitude(py::handle bid) { return tk::steal(PyNumber_Absolute(bid.ptr())); }

py::object profiles(py::handle self) { return get(get(self, "iodd"_n), "profiles"_n); }

device::Channel channel(py::handle self) {
    device::Channel ch;
    ch.id = tk::as_int64(get(self, "_blobId"_n));
    ch.state = static_cast<int>(tk::as_int64(get(self, "_blobState"_n)));
    ch.pointer = static_cast<std::uint64_t>(
        std::max<std::int64_t>(tk::as_int64(get(self, "_blobPointer"_n)), 0));
    py::object size = get(self, "_maxIsduSize"_n);
    std::int64_t max = tk::as_int64(size);
    if (max < 2 || max > 255)
        tk::raise_builtin(
            PyExc_ValueError,
            "BLOB channel size _maxIsduSize must lie in 2 to 255: " + std::to_string(max));
    ch.max_isdu = static_cast<int>(max);
    return ch;
}

// An unsigned 32-bit number for a response field.
std::uint32_t u32(py::handle value, const char* what) {
    std::int64_t v = tk::as_int64(value);
    if (v < 0 || v > 0xFFFFFFFFLL)
        tk::raise_builtin(PyExc_ValueError,
                          std::string(what) + " does not fit 32 bits: " + std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

void pause(py::handle self) {
    py::object duration = get(self, "_blobChunkDuration"_n);
    if (tk::truthy(duration))
        tk::call(tk::sysattr("time"_n, "sleep"_n), duration);
}

void set_state(py::handle self, int state) { set(self, "_blobState"_n, py::int_(state)); }

// Whether the IODD object permits a BLOB ID: ID 1 with profile 0x31, any
// other among the values of index 49.
bool permitted(py::handle self, std::int64_t id) {
    py::object iodd = get(self, "iodd"_n);
    int in;
    if (id == 1)
        in = PySequence_Contains(tk::call_method(profiles(self), "getIDs"_n).ptr(),
                                 py::int_(0x31).ptr());
    else
        in = PySequence_Contains(tk::call_method(iodd, "getValues"_n, py::int_(49)).ptr(),
                                 py::int_(id).ptr());
    if (in < 0)
        throw py::error_already_set();
    return in == 1;
}

py::object with_flow(std::uint8_t flow, std::span<const std::uint8_t> content, std::uint64_t from,
                     std::uint64_t to) {
    from = std::min<std::uint64_t>(from, content.size());
    to = std::clamp<std::uint64_t>(to, from, content.size());
    device::Bytes out;
    out.reserve(1 + (to - from));
    out.push_back(flow);
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(from),
               content.begin() + static_cast<std::ptrdiff_t>(to));
    return to_bytes(out);
}

}  // namespace

void setBlobRead(py::handle self, py::handle bid, py::handle data) {
    py::object store = get(self, "_blobData"_n);
    if (PyObject_SetItem(store.ptr(), magnitude(bid).ptr(), data.ptr()) < 0)
        throw py::error_already_set();
}

py::object getBlobWritten(py::handle self, py::handle bid) {
    py::object content = get_item(get(self, "_blobData"_n), magnitude(bid));
    return content.is_none() ? py::bytes() : content;
}

void setChunkDuration(py::handle self, py::handle duration) {
    set(self, "_blobChunkDuration"_n, duration);
}

py::object _isBlobCh(py::handle self, py::handle index, py::handle subIdx) {
    if (tk::int_value(index) == 50 && tk::int_value(subIdx) == 0) {
        py::object has = tk::call_method(self, "_hasBlobCh"_n);
        if (tk::truthy(has))
            return has;
    }
    return py::bool_(false);
}

py::object _hasBlobCh(py::handle self) {
    py::object p = profiles(self);
    py::object has = tk::call_method(p, "has"_n, py::int_(0x30));
    if (tk::truthy(has))
        return has;
    return tk::call_method(p, "has"_n, py::int_(0x31));
}

py::object _getBlobRead(py::handle self, py::handle bid) { return getBlobWritten(self, bid); }

py::object _getBlobWritten(py::handle self, py::handle bid) { return getBlobWritten(self, bid); }

void _checkBlobStarted(py::handle self) {
    if (tk::as_int64(get(self, "_blobId"_n)) == 0)
        raise_iolink_code(device::kRefused, get(self, "iodd"_n));
}

py::object _readBlobCh(py::handle self) {
    device::Channel ch = channel(self);
    py::object bid = get(self, "_blobId"_n);
    py::object content = ch.id ? tk::call_method(self, "_getBlobRead"_n, bid) : py::bytes();
    View view(content);
    device::ReadPlan p = device::plan_read(ch, view.bytes().size());
    using Kind = device::ReadPlan::Kind;
    switch (p.kind) {
        case Kind::Refuse: raise_iolink_code(p.error, get(self, "iodd"_n));
        case Kind::StartRead:
            set_state(self, p.next_state);
            return to_bytes(
                device::start_read_response(u32(py::int_(view.bytes().size()), "BLOB size")));
        case Kind::StartWrite: {
            py::object max = get_item(get(self, "_maxBlobSize"_n), bid);
            std::uint32_t size = max.is_none() ? device::default_max_blob_size(ch.id)
                                               : u32(max, "Maximum BLOB size");
            set_state(self, p.next_state);
            return to_bytes(
                device::start_write_response(size, static_cast<std::uint8_t>(ch.max_isdu)));
        }
        case Kind::Segment:
        case Kind::Last: {
            if (p.pause)
                pause(self);
            py::object out = p.kind == Kind::Last
                                 ? with_flow(0x30, view.bytes(), p.from, view.bytes().size())
                                 : with_flow(p.flow, view.bytes(), p.from, p.to);
            set_state(self, p.next_state);
            set(self, "_blobPointer"_n, py::int_(p.next_pointer));
            return out;
        }
        case Kind::Crc: {
            py::object crc = tk::call_method(profiles(self), "_crc"_n, content);
            return to_bytes(device::crc_response(u32(crc, "BLOB CRC")));
        }
    }
    return py::none();
}

py::object _writeBlobCh(py::handle self, py::handle data) {
    device::Channel ch = channel(self);
    py::object bid = get(self, "_blobId"_n);
    py::object request = data.is_none() ? py::bytes() : py::reinterpret_borrow<py::object>(data);
    View view(request);
    std::span<const std::uint8_t> bytes = view.bytes();
    py::object content = ch.id ? tk::call_method(self, "_getBlobWritten"_n, bid) : py::bytes();
    device::WritePlan p = device::plan_write(ch, bytes, View(content).bytes().size());
    if (p.pause)
        pause(self);

    py::object iodd = get(self, "iodd"_n);
    py::object store = get(self, "_blobData"_n);
    using Kind = device::WritePlan::Kind;
    switch (p.kind) {
        case Kind::Refuse: raise_iolink_code(p.error, iodd);
        case Kind::Abort:
        case Kind::End:
            set_state(self, 0);
            set(self, "_blobId"_n, tk::integer<0>());
            break;
        case Kind::Start: {
            if (!permitted(self, p.id))
                raise_iolink_code(device::kRefused, iodd);
            py::object id = py::int_(p.id);
            set(self, "_blobId"_n, id);
            set_state(self, 1);
            set(self, "_blobPointer"_n, tk::integer<0>());
            if (p.id > 0 && PyObject_SetItem(store.ptr(), id.ptr(), py::bytes().ptr()) < 0)
                throw py::error_already_set();
            break;
        }
        case Kind::Append:
        case Kind::Replace: {
            View old(content);
            device::Bytes next(old.bytes().begin(), old.bytes().end());
            if (p.kind == Kind::Replace)
                next.resize(next.size() - std::min(next.size(), bytes.size() - 1));
            next.insert(next.end(), bytes.begin() + 1, bytes.end());
            if (PyObject_SetItem(store.ptr(), magnitude(bid).ptr(), to_bytes(next).ptr()) < 0)
                throw py::error_already_set();
            set_state(self, p.next_state);
            break;
        }
        case Kind::CheckCrc: {
            py::object actual = tk::call_method(profiles(self), "_crc"_n, content);
            if (!tk::compare(py::int_(p.crc), actual, Py_EQ))
                raise_iolink_code(device::kInvalid, iodd);
            set_state(self, 18);
            break;
        }
    }
    return py::int_(0);
}

}  // namespace velmora::mavvet::SimCore
