// TmgMasterDriver: the data-storage container codec (static members, also used
// by the ifm family) and the download chunk frame.
#include "vendor_drivers/tmg/codec/tmg_ds.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

tmg::DsLayout layout_of(py::handle isV3) {
    return tk::truthy(isV3) ? tmg::DsLayout::V3 : tmg::DsLayout::Older;
}

py::tuple empty_result() {
    py::handle zero = tk::integer<0>();
    return py::make_tuple(zero, zero, zero, py::list(), py::dict(), zero);
}

// Unless indexList names every value of dsdata exactly once, the length field
// would count other entries than the container holds.
void check_index_list(py::handle indexList, py::handle dsdata) {
    py::set values;
    for (py::handle index : py::iter(tk::call_method(dsdata, "keys"_n)))
        for (py::handle sub : py::iter(tk::item(dsdata, index)))
            values.add(py::make_tuple(index, sub));
    py::set named;
    for (py::handle pair : py::iter(py::reinterpret_borrow<py::object>(indexList))) {
        py::tuple key = tk::steal(PySequence_Tuple(pair.ptr()));
        if (!tk::contains(values, key) || tk::contains(named, key))
            value_error("Index list " + std::string(py::str(indexList)) +
                        " does not name every data storage value exactly once");
        named.add(key);
    }
    if (named.size() != values.size())
        value_error("Index list " + std::string(py::str(indexList)) +
                    " does not name every data storage value exactly once");
}

}  // namespace

namespace TmgMasterDriver {

py::object _crc16Xmodem(py::handle data, py::handle crc) {
    py::object start = tk::steal(PyNumber_And(crc.ptr(), py::int_(0xFFFF).ptr()));
    Buffer buf(data);
    return py::int_(tmg::crc16(buf.view(), static_cast<std::uint16_t>(tk::as_int64(start))));
}

py::object _genDataStorageData(py::handle vid, py::handle did, py::handle chksum,
                               py::handle indexList, py::handle dsdata, py::handle,
                               py::handle isV3) {
    const tmg::DsLayout layout = layout_of(isV3);
    check_index_list(indexList, dsdata);
    py::object entries = tk::call_method(attr<"IoddMasterDriver">(), "_encodeDS"_n, indexList,
                                         dsdata, layout == tmg::DsLayout::V3 ? ">H"_n : "<H"_n);
    Buffer area(entries);
    if (!tmg::ds_length(area.view().size(), layout))
        tk::raise_builtin(PyExc_OverflowError, "int too big to convert");
    tmg::DsIdentity id;
    id.chksum = static_cast<std::uint32_t>(unsigned_field(chksum, 4));
    id.vid = static_cast<std::uint16_t>(unsigned_field(vid, 2));
    id.did = static_cast<std::uint32_t>(unsigned_field(did, 4));
    return bytes(tmg::ds_container(id, area.view(), layout));
}

py::object _processDataStorageData(py::handle numChunks, py::handle chunks, py::handle isV3) {
    const long long n = tk::as_int64(numChunks);
    if (n == 0)
        return empty_result();
    Bytes joined;
    for (long long i = 0; i < n; ++i) {
        py::int_ key(i);
        if (!tk::contains(chunks, key))
            driver_error(tmg::ds_missing_chunk_text(i));
        Buffer chunk(tk::item(chunks, key));
        joined.insert(joined.end(), chunk.view().begin(), chunk.view().end());
    }
    tmg::DsRead r = tmg::ds_read(joined, layout_of(isV3));
    switch (r.status) {
        case tmg::DsRead::Status::Empty: return empty_result();
        case tmg::DsRead::Status::CheckFailed:
            driver_error(tmg::ds_check_failed_text(std::string(tk::str_of(isV3)), joined));
        case tmg::DsRead::Status::Ok: break;
        default: driver_error(r.text);
    }
    py::list indexList;
    py::dict dsdata;
    for (const master::Entry& e : r.entries) {
        py::int_ index(e.index), sub(e.subindex);
        py::object inner = tk::optional_item(dsdata, index);
        if (!inner) {
            inner = py::dict();
            dsdata[index] = inner;
        }
        tk::set_item(inner, sub, bytes(View(joined).subspan(e.offset, e.length)));
        indexList.append(py::make_tuple(index, sub));
    }
    return py::make_tuple(py::int_(r.id.vid), py::int_(r.id.did), py::int_(r.id.chksum), indexList,
                          dsdata, py::none());
}

py::object _genDataStorageChunk(py::handle port, py::handle cnt, py::handle data) {
    Buffer chunk(data);
    if (chunk.view().size() + 8 > tmg::kMaxFrame)
        tk::raise_builtin(PyExc_OverflowError, "int too big to convert");
    const auto p = static_cast<std::uint8_t>(unsigned_field(port, 1));
    const auto c = static_cast<std::uint8_t>(unsigned_field(cnt, 1));
    return bytes(tmg::ds_chunk(p, c, chunk.view()));
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
