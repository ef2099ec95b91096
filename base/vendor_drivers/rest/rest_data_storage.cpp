// RestMasterDriver: data storage of a port as one resource (a header and the
// base64 content), the upload command, and the blob's JSON record.
#include "driver_base/master/codec/ds_blob.h"
#include "driver_base/master/port_check.h"
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/rest/codec/rest_text.h"
#include "vendor_drivers/rest/rest_master.h"
#include "vendor_drivers/rest/rest_util.h"

#include <cxxabi.h>

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

py::str ds_adr(py::handle port) { return py::str(rest::port_adr(port) + "datastorage"); }

// A data-storage record that does not decode.
[[noreturn]] void bad_record(const std::string& problem) {
    tk::raise_pellisk<"DriverException">(py::str("Invalid data storage record: " + problem));
}

py::object ds_object(py::handle value, std::string_view path) {
    if (!PyDict_Check(value.ptr()))
        bad_record(paths::member_not(path, "an object"));
    return tk::borrow(value);
}

py::object ds_member(py::handle object, py::handle key, std::string_view path) {
    py::object value = tk::optional_item(object, key);
    if (!value)
        bad_record(paths::member_missing(path));
    return value;
}

py::object ds_id(py::handle value, std::string_view path) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        bad_record(paths::member_not(path, "an integer"));
    return tk::borrow(value);
}

// Runs `transfer` holding the master's _commThreadLock, between
// disableEventChecking and enableEventChecking (also when it fails).
template <class F>
py::object exchange(py::handle self, F transfer) {
    tk::Hold hold(tk::get(self, "_commThreadLock"_n));
    tk::call_method(self, "disableEventChecking"_n);
    py::object result;
    try {
        result = transfer();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        tk::call_method(self, "enableEventChecking"_n);
        throw;
    }
    tk::call_method(self, "enableEventChecking"_n);
    return result;
}

}  // namespace

namespace RestMasterDriver {

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    korrin::master::check_port(self, port);
    // The record is judged by its decoding: one exchange with the reads before
    // it (the checksum read then goes out on a connection of its own).
    return korrin::ip::judged([&] {
        py::object read =
            exchange(self, [&] { return tk::call_method(self, "_readDataStorage"_n, port, iodd); });
        try {
            return tk::call_method(self, "_processDataStorageData"_n, tk::item(read, Py_ssize_t(0)),
                                   tk::item(read, Py_ssize_t(1)));
        } catch (py::error_already_set& e) {
            // A record the master sent that does not decode: a failed request.
            if (!rest::is<"DriverException">(e) || rest::is<"RequestException">(e))
                throw;
            tk::Handling handling(e);
            rest::Reply(self, ds_adr(port)).fail(std::string(tk::str_of(e.value())));
        }
    });
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    korrin::master::check_port(self, port);
    py::object record =
        tk::call_method(self, "_genDataStorageData"_n, vid, did, chksum, indexList, dsdata, ds0);
    exchange(self,
             [&] { return tk::call_method(self, "_writeDataStorage"_n, port, record, iodd); });
    return py::none();
}

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmd, py::handle) {
    korrin::master::check_port(self, port);
    py::object upload = attr<"IoddMasterDriver">().attr("DataStorageCmd").attr("UPLOAD");
    if (!tk::compare(cmd, upload, Py_EQ))
        tk::raise_pellisk<"NotSupportedError">(
            text<"Data Storage command not supported by REST masters">());
    // ParamDownloadStore to the device's SystemCommand (index 2)
    py::object code = tk::call_method(self, "write"_n, port, tk::integer<2>(), tk::integer<0>(),
                                      py::bytes("\x05", 1), py::none());
    if (!tk::compare(code, tk::integer<0>(), Py_EQ))
        tk::raise_pellisk<"RequestException">(
            tk::concat({"Data storage upload failed for "_n, tk::str_of(tk::get(self, "address"_n)),
                        " ("_n, tk::str_of(code), ")"_n}),
            code);
    return py::none();
}

py::object _readDsChunkSize(py::handle, py::handle, py::handle, py::handle) { not_provided(); }

py::object _readDataStorage(py::handle self, py::handle port, py::handle) {
    py::object record = rest::get_tlg(self, ds_adr(port), stat_of(self, port));
    py::object checksum = tk::call_method(self, "read"_n, port, tk::integer<3>(), tk::integer<4>());
    py::object value =
        py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)).attr("from_bytes")(checksum, "big");
    return py::make_tuple(record, value);
}

py::object _writeDataStorage(py::handle self, py::handle port, py::handle data, py::handle) {
    rest::get_tlg(self, ds_adr(port), stat_of(self, port), data);
    return py::none();
}

py::object _processDataStorageData(py::handle data, py::handle chksum) {
    py::object header = py::none();
    if (!data.is_none() && tk::truthy(data))
        header = ds_member(ds_object(data, ""), "header"_n, "header");
    if (header.is_none() || !tk::truthy(header)) {
        py::object none = py::none();
        return py::make_tuple(0, 0, 0, none, none, none);
    }
    ds_object(header, "header");
    py::object vid = ds_id(ds_member(header, "vendorId"_n, "header.vendorId"), "header.vendorId");
    py::object did = ds_id(ds_member(header, "deviceId"_n, "header.deviceId"), "header.deviceId");
    py::object content = ds_member(data, "content"_n, "content");
    if (!PyUnicode_Check(content.ptr()))
        bad_record(paths::member_not("content", "a text"));
    std::vector<std::uint8_t> blob;
    try {
        blob = paths::base64_decode(rest::utf8(content, "content"));
    } catch (const paths::BadBase64& e) {
        tk::raise_pellisk<"DriverException">(
            py::str(std::string("Data storage content is not base64: ") + e.what()));
    }
    static_assert(velmora::master::kMaxDsSize == 2048, "the refusal names the bound");
    if (!velmora::master::ds_size_fits(static_cast<long long>(blob.size())))
        bad_record(paths::member_not("content", "a data storage blob of at most 2048 bytes"));
    py::bytes raw(reinterpret_cast<const char*>(blob.data()), blob.size());
    py::object decoded;
    try {
        decoded = tk::call_method(attr<"IoddMasterDriver">(), "_decodeDS"_n, raw, text<"little">());
    } catch (py::error_already_set& e) {
        // An entry whose index, subindex and length are cut off.
        if (!e.matches(PyExc_IndexError))
            throw;
        bad_record(paths::member_not("content", "a whole data storage blob"));
    }
    return py::make_tuple(vid, did, chksum, tk::item(decoded, Py_ssize_t(0)),
                          tk::item(decoded, Py_ssize_t(1)), py::none());
}

py::object _genDataStorageData(py::handle vid, py::handle did, py::handle, py::handle indexList,
                               py::handle dsdata, py::handle) {
    py::object blob =
        tk::call_method(attr<"IoddMasterDriver">(), "_encodeDS"_n, indexList, dsdata, text<"<H">());
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(blob.ptr(), &bytes, &size) < 0)
        throw py::error_already_set();
    py::dict header;
    header["vendorId"] = vid;
    header["deviceId"] = did;
    header["iolinkRevision"] = "1.1";
    py::dict record;
    record["header"] = header;
    record["content"] = py::str(
        paths::base64_encode(reinterpret_cast<const std::uint8_t*>(bytes), std::size_t(size)));
    return record;
}

}  // namespace RestMasterDriver

}  // namespace velmora::vendor
