// TmgMasterDriver: the data-storage commands and the chunk protocol of an
// upload and a download, over the transport hooks.
#include "vendor_drivers/tmg/codec/tmg_ds.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <algorithm>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

// "Failed to send DS chunk nr <index> for <address>: <error>"
[[noreturn]] void chunk_failed(py::handle self, std::size_t index, py::error_already_set& e) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Failed to send DS chunk nr "_n, tk::str_of(py::int_(index)), " for "_n,
                    tk::str_of(address(self)), ": "_n, tk::str_of(e.value())}));
}

static_assert(velmora::master::kMaxDsSize == 2048, "the refusals name the bound");

// The chunks of an upload, in any order, until the last one and every one
// before it are in: (count, {index: bytes}). A master that never completes
// its upload is given up after as many chunks as an upload can have, one
// whose chunks hold more than a data storage does as soon as they do.
py::object read_chunks(py::handle self, py::handle stat, py::handle iodd) {
    long long numChunks = -1;
    py::dict chunks;
    tmg::DsUploadSize size;
    for (std::size_t received = 0; received < tmg::kMaxChunks; ++received) {
        py::object chunk = tk::call_method(self, "_readDataStorageChunk"_n, stat, iodd);
        py::object dsbytes = tk::item(chunk, 0), cnt = tk::item(chunk, 1);
        const long long clen = tk::as_int64(tk::item(chunk, 3));
        if (clen > 0) {
            Buffer b(dsbytes);
            const View v = b.view();
            const std::size_t from = std::min<std::size_t>(3, v.size());
            const View kept = v.subspan(from, std::min<std::size_t>(clen, v.size() - from));
            if (!size.add(static_cast<int>(tk::as_int64(cnt)), kept.size()))
                tk::raise_pellisk<"InvalidDataException">(
                    tk::concat({"Data storage too large for "_n, tk::str_of(address(self)),
                                ": more than 2048 bytes"_n}));
            chunks[cnt] = bytes(kept);
        }
        if (tk::truthy(tk::item(chunk, 2)))
            numChunks = tk::as_int64(cnt) + 1;
        if (numChunks >= 0 && numChunks <= static_cast<long long>(chunks.size()))
            return py::make_tuple(numChunks, chunks);
    }
    tk::raise_pellisk<"DriverException">(tk::concat(
        {"Data storage too large for "_n, tk::str_of(address(self)), ": more than 128 chunks"_n}));
}

}  // namespace

namespace TmgMasterDriver {

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle iodd) {
    own_port(self, port);
    const std::uint8_t c = request_byte(tk::steal(PyNumber_Long(cmd.ptr())), "cmd");
    Bytes request = tmg::frame(tmg::code::kDsCommand, request_byte(port, "port"), View(&c, 1));
    Exchange x;
    x.iodd = iodd;
    process(self, request, stat_of(self, port), x);
    return py::none();
}

py::object _readDataStorage(py::handle self, py::handle port, py::handle iodd) {
    Bytes request = tmg::frame(tmg::code::kDsRead, request_byte(port, "port"));
    tk::call_method(self, "_sendTMGdata"_n, bytes(request));
    try {
        py::object read = read_chunks(self, stat_of(self, port), iodd);
        answered(self);
        return read;
    } catch (py::error_already_set&) {
        // The master may still be sending the rest of its upload: owed, so the
        // next request skips it. A receive that ended inside a frame has put
        // the stream out of step itself.
        tk::quietly([&] { give_up(self); });
        throw;
    }
}

py::object _readDataStorageChunk(py::handle self, py::handle stat, py::handle) {
    py::object frame = tk::call_method(self, "_recvTMG"_n, stat);
    py::object reply = tk::call_method_kw<"retPort">(self, "_processTMGmsg"_n,
                                                     {frame, tk::integer<tmg::code::kDsRead>()},
                                                     {py::handle(Py_True)});
    py::object dsbytes = tk::item(reply, 0);
    if (dsbytes.is_none()) {
        Buffer err(tk::item(reply, 1));
        driver_error("Failed to read data storage chunk: " + tmg::hex(err.view(), " "));
    }
    Buffer b(dsbytes);
    tmg::DsChunk c = tmg::ds_chunk_reply(b.view());
    if (c.status == tmg::DsChunk::Status::NoData)
        return py::make_tuple(py::bytes(), -1, 1, 0);
    if (c.status == tmg::DsChunk::Status::TooShort)
        driver_error(tmg::ds_chunk_short_text(c));
    return py::make_tuple(dsbytes, c.index, c.last ? 128 : 0, c.length);
}

py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle iodd) {
    Bytes request = tmg::frame(tmg::code::kDsWriteStart, request_byte(port, "port"));
    py::object stat = stat_of(self, port);
    Exchange x;
    x.iodd = iodd;
    x.retPort = true;
    x.noLock = Py_True;
    Reply r = process(self, request, stat, x);
    check_reply_port(self, port, r.port);
    Buffer conf(r.data);
    const std::size_t chunkLen = static_cast<std::size_t>(tmg::le(conf.view(), 1, 2));
    Buffer image(data);
    const View all = image.view();
    py::object addr = address(self);
    if (!velmora::master::ds_chunk_fits(static_cast<long long>(chunkLen)))
        tk::raise_pellisk<"InvalidDataException">(
            tk::concat({"Data storage chunk length "_n, tk::str_of(py::int_(chunkLen)),
                        " announced by "_n, tk::str_of(addr)}));
    const tmg::DsCut cut = tmg::ds_cut(all.size(), chunkLen);
    if (cut.chunks > tmg::kMaxChunks)
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Data storage too large for "_n, tk::str_of(addr), ": "_n,
                        tk::str_of(py::int_(cut.chunks)), " chunks of "_n,
                        tk::str_of(py::int_(chunkLen)), " bytes, at most 128"_n}));
    sleep(py::float_(1.0));
    std::size_t offset = 0, index = 0;
    try {
        for (; index + 1 < cut.chunks; ++index, offset += chunkLen) {
            tk::call_method(self, "_setDataStorageChunk"_n, port, py::int_(index),
                            bytes(all.subspan(offset, chunkLen)), stat, iodd);
            sleep(py::float_(0.01));
        }
        tk::call_method(self, "_setDataStorageChunk"_n, port, py::int_(0x80 + index),
                        bytes(all.subspan(offset, cut.last)), stat, iodd);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        chunk_failed(self, index, e);
    }
    return py::none();
}

}  // namespace TmgMasterDriver

namespace tmgutil {

py::object get_data_storage(py::handle self, py::handle port, py::handle iodd, py::handle lock,
                            bool isV3) {
    py::object read;
    {
        Transfer transfer(self, lock);
        read = tk::call_method(self, "_readDataStorage"_n, port, iodd);
    }
    return tk::call_method(attr<"TmgMasterDriver">(), "_processDataStorageData"_n,
                           tk::item(read, 0), tk::item(read, 1), flag(isV3));
}

void set_data_storage(py::handle self, py::handle port, py::handle iodd, py::handle lock, bool isV3,
                      const DsContent& c) {
    py::object data = tk::call_method(attr<"TmgMasterDriver">(), "_genDataStorageData"_n, c.vid,
                                      c.did, c.chksum, c.indexList, c.dsdata, c.ds0, flag(isV3));
    Transfer transfer(self, lock);
    tk::call_method(self, "_writeDataStorage"_n, port, data, iodd);
}

}  // namespace tmgutil

}  // namespace velmora::vendor
