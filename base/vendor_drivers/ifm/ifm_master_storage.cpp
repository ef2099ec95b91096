// IfmMasterDriver: a port's data storage read and written in chunks over the
// master's data-storage services, the image coded as the TMG container.
#include "driver_base/master/codec/ds_blob.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <string>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

// TmgMasterDriver.<name>, the container codec, looked up at call time.
py::object container(py::handle name) { return tk::get(attr<"TmgMasterDriver">(), name); }

// Event checking suspended and the master's multi-step lock held for one
// transfer; both undone however the transfer ends.
template <class Transfer>
py::object under_transfer_lock(py::handle self, Transfer transfer) {
    tk::Hold hold(tk::get(self, "_commThreadLock"_n));
    tk::call_method(self, "disableEventChecking"_n);
    py::object result;
    try {
        result = transfer();
    } catch (py::error_already_set&) {
        tk::call_method(self, "enableEventChecking"_n);
        throw;
    }
    tk::call_method(self, "enableEventChecking"_n);
    return result;
}

static_assert(velmora::master::kMaxDsSize == 2048, "the refusals name the bound");

// The chunk size the master reports: an integer of 1 to 2048 bytes, the most a
// data storage holds.
long long chunk_size(py::handle self, py::handle port, py::handle base, py::handle stat) {
    return ifm::judged(self, tk::concat({base, "chunksize/getdata"_n}), [&](const ifm::Reply&) {
        py::object size = tk::call_method(self, "_readDsChunkSize"_n, port, base, stat);
        std::optional<std::int64_t> n =
            PyBool_Check(size.ptr()) ? std::nullopt : tk::int_value(size);
        if (!n || !velmora::master::ds_chunk_fits(*n))
            tk::raise_pellisk<"InvalidDataException">(
                tk::concat({"Invalid data storage chunk size at "_n,
                            tk::str_of(tk::get(self, "address"_n)), ": "_n, tk::str_of(size)}));
        return static_cast<long long>(*n);
    });
}

// The size of the image, 0 without one (the service not available); at most
// 2048 bytes.
long long image_size(py::handle self, py::handle base, py::handle stat) {
    py::str adr = tk::concat({base, "size/getdata"_n});
    return ifm::judged(self, adr, [&](const ifm::Reply& r) -> long long {
        py::object size = tk::call_method(self, "_getTlgValueNotAvail"_n, adr, stat);
        if (size.is_none() || !tk::truthy(size))
            return 0;
        std::optional<std::int64_t> n = tk::int_value(r.integer(size));
        if (!n || !velmora::master::ds_size_fits(*n))
            r.fail(text<"the value is no data storage size of 0 to 2048 bytes">());
        return *n;
    });
}

// The bytes of one chunk of the image: the Base64 text of the reply's "data".
py::object blob_chunk(const ifm::Reply& r, py::handle reply, py::handle decode) {
    py::object text = PyDict_Check(reply.ptr()) ? tk::optional_item(reply, "data"_n) : py::object();
    if (text && PyUnicode_Check(text.ptr()))
        try {
            return tk::call(decode, text);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError))
                throw;
        }
    r.fail("the data is no Base64 text"_n);
}

}  // namespace

namespace IfmMasterDriver {

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    ifm::check_port(self, port);
    py::object read = under_transfer_lock(
        self, [&] { return tk::call_method(self, "_readDataStorage"_n, port, iodd); });
    return tk::call(container("_processDataStorageData"_n), tk::item(read, 0), tk::item(read, 1),
                    Py_False);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    ifm::check_port(self, port);
    py::object image =
        tk::call(container("_genDataStorageData"_n), vid, did, chksum, indexList, dsdata, ds0);
    under_transfer_lock(
        self, [&] { return tk::call_method(self, "_writeDataStorage"_n, port, image, iodd); });
    return py::none();
}

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle) {
    ifm::check_port(self, port);
    py::object upload =
        tk::get(tk::get(attr<"IoddMasterDriver">(), "DataStorageCmd"_n), "UPLOAD"_n);
    if (!tk::compare(cmd, upload, Py_EQ))
        ifm::not_supported(text<"Data Storage command not supported by ifm masters">(), Py_None);
    // ParamDownloadStore (0x05) to SystemCommand (index 2).
    py::object code = tk::call_method(self, "write"_n, port, tk::integer<2>(), tk::integer<0>(),
                                      py::bytes("\x05", 1), Py_None);
    if (!tk::compare(code, tk::integer<0>(), Py_EQ))
        tk::raise_pellisk<"RequestException">(
            tk::concat({"Request failed for "_n, tk::str_of(tk::get(self, "_commAddr"_n)), ": "_n,
                        tk::str_of(IfmIpBaseDriver::_getCodeText(code))}),
            code);
    return py::none();
}

py::object _readDsChunkSize(py::handle self, py::handle, py::handle base, py::handle stat) {
    try {
        return tk::call_method(self, "_getTlgValue"_n,
                               tk::concat({tk::str_of(base), "chunksize/getdata"_n}), stat);
    } catch (py::error_already_set& e) {
        if (!ifm::request_failed_with(e, tk::integer<404>()))
            throw;
    }
    py::object info = tk::get(self, "_masterInfo"_n);
    auto field = [&](py::handle key) -> py::str {
        py::object value = info.is_none() ? py::object() : tk::optional_item(info, key);
        return tk::str_of(value ? value : py::none());
    };
    ifm::not_supported(
        tk::concat({"Data Storage read/write not supported by this master/firmware at "_n,
                    tk::str_of(tk::get(self, "address"_n)), ": ifm "_n, field("Product Name"_n),
                    ", fw "_n, field("Firmware Version"_n)}),
        Py_None);
}

py::object _readDataStorage(py::handle self, py::handle port, py::handle) {
    py::object stat = stat_of(self, port);
    py::str base = ifm::ds_adr(port);
    long long chunk = chunk_size(self, port, base, stat);
    long long total = image_size(self, base, stat);
    if (total == 0)
        return py::make_tuple(0, py::none());
    long long count = (total + chunk - 1) / chunk;
    py::object decode = tk::sysattr("base64"_n, "b64decode"_n);
    py::str service = tk::concat({base, "getblobdata"_n});
    py::dict chunks;
    for (long long i = 0; i < count; ++i) {
        long long pos = i * chunk;
        long long length = pos + chunk >= total ? total - pos : chunk;
        py::dict window;
        window["pos"_n] = py::int_(pos);
        window["length"_n] = py::int_(length);
        chunks[py::int_(i)] = ifm::judged(self, service, [&](const ifm::Reply& r) {
            py::object reply = tk::call_method(self, "_getTlgData"_n, service, stat, window);
            return blob_chunk(r, reply, decode);
        });
    }
    return py::make_tuple(count, chunks);
}

py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle iodd) {
    py::str base = ifm::ds_adr(port);
    py::object stat = stat_of(self, port);
    long long chunk = chunk_size(self, port, base, stat);
    py::bytes image = tk::steal(PyBytes_FromObject(data.ptr()));
    std::string_view bytes(PyBytes_AS_STRING(image.ptr()),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(image.ptr())));
    long long total = static_cast<long long>(bytes.size());
    std::string start = "\"size\":" + std::to_string(total);
    tk::call_method(self, "_getTlg"_n, tk::concat({base, "start_stream_set"_n}), stat,
                    ifm::text_of(start), Py_None, tk::integer<-1>(), iodd);
    static PyObject* afterStart = PyFloat_FromDouble(1.0);
    static PyObject* afterChunk = PyFloat_FromDouble(0.01);
    ifm::sleep(afterStart);
    py::str service = tk::concat({base, "stream_set"_n});
    long long count = (total + chunk - 1) / chunk;
    for (long long i = 0; i < count; ++i) {
        long long pos = i * chunk;
        long long length = pos + chunk >= total ? total - pos : chunk;
        std::string members = "\"value\":\"";
        members += codec::base64(
            bytes.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length)));
        members += '"';
        tk::call_method(self, "_getTlg"_n, service, stat, ifm::text_of(members));
        ifm::sleep(afterChunk);
    }
    return py::none();
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
