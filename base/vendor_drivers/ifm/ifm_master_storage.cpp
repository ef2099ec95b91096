// IfmMasterDriver: a port's data storage read and written in chunks over the
// master's data-storage services, the image coded as the TMG container.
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
    tk::Hold hold(tk::get(self, tk::name<"_commThreadLock">()));
    tk::call_method(self, tk::name<"disableEventChecking">());
    py::object result;
    try {
        result = transfer();
    } catch (py::error_already_set&) {
        tk::call_method(self, tk::name<"enableEventChecking">());
        throw;
    }
    tk::call_method(self, tk::name<"enableEventChecking">());
    return result;
}

// The chunk size the master reports, which must be a positive integer.
long long chunk_size(py::handle self, py::handle port, py::handle base, py::handle stat) {
    py::object size = tk::call_method(self, tk::name<"_readDsChunkSize">(), port, base, stat);
    std::optional<std::int64_t> n = PyBool_Check(size.ptr()) ? std::nullopt : tk::int_value(size);
    if (!n || *n <= 0)
        tk::raise(tk::pellisk<"DriverException">(),
                  tk::concat({tk::name<"Invalid data storage chunk size at ">(),
                              tk::str_of(tk::get(self, tk::name<"address">())), tk::name<": ">(),
                              tk::str_of(size)}));
    return *n;
}

// The bytes of one chunk of the image: the Base64 text of the reply's "data".
py::object blob_chunk(py::handle self, py::handle service, py::handle reply, py::handle decode) {
    py::object text =
        PyDict_Check(reply.ptr()) ? tk::optional_item(reply, tk::name<"data">()) : py::object();
    if (text && PyUnicode_Check(text.ptr()))
        try {
            return tk::call(decode, text);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError))
                throw;
        }
    ifm::invalid_reply(tk::get(self, tk::name<"_commAddr">()), service,
                       tk::name<"the data is no Base64 text">());
}

}  // namespace

namespace IfmMasterDriver {

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    ifm::check_port(self, port);
    py::object read = under_transfer_lock(
        self, [&] { return tk::call_method(self, tk::name<"_readDataStorage">(), port, iodd); });
    return tk::call(container(tk::name<"_processDataStorageData">()), tk::item(read, 0),
                    tk::item(read, 1), Py_False);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    ifm::check_port(self, port);
    py::object image = tk::call(container(tk::name<"_genDataStorageData">()), vid, did, chksum,
                                indexList, dsdata, ds0);
    under_transfer_lock(self, [&] {
        return tk::call_method(self, tk::name<"_writeDataStorage">(), port, image, iodd);
    });
    return py::none();
}

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle) {
    ifm::check_port(self, port);
    py::object upload = tk::get(tk::get(attr<"IoddMasterDriver">(), tk::name<"DataStorageCmd">()),
                                tk::name<"UPLOAD">());
    if (!tk::compare(cmd, upload, Py_EQ))
        ifm::not_supported(text<"Data Storage command not supported by ifm masters">(), Py_None);
    // ParamDownloadStore (0x05) to SystemCommand (index 2).
    py::object code = tk::call_method(self, tk::name<"write">(), port, tk::integer<2>(),
                                      tk::integer<0>(), py::bytes("\x05", 1), Py_None);
    if (!tk::compare(code, tk::integer<0>(), Py_EQ))
        tk::raise(tk::pellisk<"RequestException">(),
                  tk::concat({tk::name<"Request failed for ">(),
                              tk::str_of(tk::get(self, tk::name<"_commAddr">())), tk::name<": ">(),
                              tk::str_of(IfmIpBaseDriver::_getCodeText(code))}),
                  code);
    return py::none();
}

py::object _readDsChunkSize(py::handle self, py::handle, py::handle base, py::handle stat) {
    try {
        return tk::call_method(self, tk::name<"_getTlgValue">(),
                               tk::concat({tk::str_of(base), tk::name<"chunksize/getdata">()}),
                               stat);
    } catch (py::error_already_set& e) {
        if (!ifm::request_failed_with(e, tk::integer<404>()))
            throw;
    }
    py::object info = tk::get(self, tk::name<"_masterInfo">());
    auto field = [&](py::handle key) -> py::str {
        py::object value = info.is_none() ? py::object() : tk::optional_item(info, key);
        return tk::str_of(value ? value : py::none());
    };
    ifm::not_supported(
        tk::concat({tk::name<"Data Storage read/write not supported by this master/firmware at ">(),
                    tk::str_of(tk::get(self, tk::name<"address">())), tk::name<": ifm ">(),
                    field(tk::name<"Product Name">()), tk::name<", fw ">(),
                    field(tk::name<"Firmware Version">())}),
        Py_None);
}

py::object _readDataStorage(py::handle self, py::handle port, py::handle) {
    py::object stat = stat_of(self, port);
    py::str base = ifm::ds_adr(port);
    long long chunk = chunk_size(self, port, base, stat);
    py::object size = tk::call_method(self, tk::name<"_getTlgValueNotAvail">(),
                                      tk::concat({base, tk::name<"size/getdata">()}), stat);
    if (size.is_none() || !tk::truthy(size))
        return py::make_tuple(0, py::none());
    long long total = tk::as_int64(size);
    long long count = (total + chunk - 1) / chunk;
    py::object decode = tk::sysattr(tk::name<"base64">(), tk::name<"b64decode">());
    py::str service = tk::concat({base, tk::name<"getblobdata">()});
    py::dict chunks;
    for (long long i = 0; i < count; ++i) {
        long long pos = i * chunk;
        long long length = pos + chunk >= total ? total - pos : chunk;
        py::dict window;
        window[tk::name<"pos">()] = py::int_(pos);
        window[tk::name<"length">()] = py::int_(length);
        py::object reply = tk::call_method(self, tk::name<"_getTlgData">(), service, stat, window);
        chunks[py::int_(i)] = blob_chunk(self, service, reply, decode);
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
    tk::call_method(self, tk::name<"_getTlg">(), tk::concat({base, tk::name<"start_stream_set">()}),
                    stat, ifm::text_of(start), Py_None, tk::integer<-1>(), iodd);
    static PyObject* afterStart = PyFloat_FromDouble(1.0);
    static PyObject* afterChunk = PyFloat_FromDouble(0.01);
    ifm::sleep(afterStart);
    py::str service = tk::concat({base, tk::name<"stream_set">()});
    long long count = (total + chunk - 1) / chunk;
    for (long long i = 0; i < count; ++i) {
        long long pos = i * chunk;
        long long length = pos + chunk >= total ? total - pos : chunk;
        std::string members = "\"value\":\"";
        members += codec::base64(
            bytes.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length)));
        members += '"';
        tk::call_method(self, tk::name<"_getTlg">(), service, stat, ifm::text_of(members));
        ifm::sleep(afterChunk);
    }
    return py::none();
}

}  // namespace IfmMasterDriver

}  // namespace velmora::vendor
