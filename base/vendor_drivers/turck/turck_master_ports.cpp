// TurckIpMasterDriver: the port-configuration block of all ports (one
// record per port, flag pairs in its header), port configuration and the
// hooks of the generic port activation.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/codec/turck_objects.h"

namespace velmora::vendor {

using namespace turckutil;

namespace {

// Equality as Python's == gives it, not identity.
bool is(py::handle value, py::handle member) { return tk::compare(value, member, Py_EQ); }

template <tk::Literal Enum, tk::Literal Member>
py::object member() {
    return turckutil::master_enum<Enum>().attr(tk::name<Member>());
}

// The field holds an SIO code or, for OPERATE, the inspection level, as _encodePortConfig() writes
// it. So any code that is neither of the two SIO codes reads as OPERATE.
py::object mode_of(std::uint8_t code) {
    if (code == turck::kModeSioInput)
        return member<"Mode", "SIO_INPUT">();
    if (code == turck::kModeSioParamInput)
        return member<"Mode", "SIO_PARAM_INPUT">();
    return member<"Mode", "OPERATE">();
}

py::object inspection_of(std::uint8_t code) {
    switch (code) {
        case 0: return member<"InspectionLevel", "NO_CHECK">();
        case 1: return member<"InspectionLevel", "FAMILY_COMPATIBLE">();
        case 2: return member<"InspectionLevel", "COMPATIBLE">();
        default: return member<"InspectionLevel", "IDENTICAL">();
    }
}

py::object data_storage_of(std::uint8_t code) {
    switch (code) {
        case 0: return member<"DataStorageCfg", "UPLOAD_DOWNLOAD">();
        case 1: return member<"DataStorageCfg", "DOWNLOAD">();
        case 2: return member<"DataStorageCfg", "UPLOAD">();
        default: return member<"DataStorageCfg", "DISABLED">();
    }
}

// Has to stay the inverse of inspection_of(): when just the mode or DS changes,
// _encodePortConfig() runs the present level through both. A value outside the four raises a
// KeyError that carries it.
std::uint8_t inspection_code(py::handle level) {
    if (is(level, member<"InspectionLevel", "NO_CHECK">()))
        return 0;
    if (is(level, member<"InspectionLevel", "FAMILY_COMPATIBLE">()))
        return 1;
    if (is(level, member<"InspectionLevel", "COMPATIBLE">()))
        return 2;
    if (is(level, member<"InspectionLevel", "IDENTICAL">()))
        return 3;
    PyErr_SetObject(PyExc_KeyError, level.ptr());
    throw py::error_already_set();
}

// The inverse of data_storage_of(), with the same need to match it number by number. Whatever is
// not one of the four, ENABLED among them, ends in the NotSupportedError.
std::uint8_t data_storage_code(py::handle cfg) {
    if (is(cfg, member<"DataStorageCfg", "UPLOAD_DOWNLOAD">()))
        return 0;
    if (is(cfg, member<"DataStorageCfg", "DOWNLOAD">()))
        return 1;
    if (is(cfg, member<"DataStorageCfg", "UPLOAD">()))
        return 2;
    if (is(cfg, member<"DataStorageCfg", "DISABLED">()))
        return 3;
    tk::raise_pellisk<"NotSupportedError">("Turck does not support ENABLED data storage mode"_n);
}

[[noreturn]] void index_error() { tk::raise_builtin(PyExc_IndexError, "index out of range"); }

int byte_at(py::handle data, std::size_t at) {
    ByteView view(data);
    if (view.span().size() <= at)
        index_error();
    return view.span()[at];
}

py::object slice(Py_ssize_t from, Py_ssize_t to) {
    // The slice takes its own references, so the temporary ints may go at the end of the line.
    return tk::steal(PySlice_New(py::int_(from).ptr(), py::int_(to).ptr(), nullptr));
}

// list[index] = value, the list grown with None first when it is shorter.
void put(py::handle list, Py_ssize_t index, py::handle value) {
    // For index 3 and a list of two entries, two None are appended and the second is then replaced
    // by the value.
    while (tk::length(list) <= index)
        tk::call_method(list, "append"_n, Py_None);
    tk::set_item(list, py::int_(index), value);
}

py::list nones(Py_ssize_t n) {
    // A py::list made with a size has empty slots, which must be filled before Python code sees
    // it. A negative count gives an empty list.
    py::list list(n > 0 ? n : 0);
    for (Py_ssize_t i = 0; i < n; ++i)
        list[i] = py::none();
    return list;
}

}  // namespace

namespace TurckIpMasterDriver {

py::object _decodePortConfig(py::handle pr, py::handle oe, py::handle data) {
    // pr and oe carry the flag pair of this port in their lowest two bits; getPortConfigs() shifts
    // them there, and bits of later ports may still stand above.
    ByteView record(data);
    auto rec = turck::decode_record(static_cast<int>(tk::as_int64(pr) & 0xFF),
                                    static_cast<int>(tk::as_int64(oe) & 0xFF), record.span());
    if (!rec)
        index_error();
    py::dict special;
    special["manual output reset on overcurrent"] = py::bool_(rec->manualReset);
    special["quickStartup"] = py::bool_(rec->quickStartup);
    special["diag on PDin invalid"] = py::bool_(rec->diagPdInInvalid);
    special["diag deactivate"] = turck::kDiagDeactivate[rec->diagDeactivate];
    special["data mapping PDin"] = turck::kMapping[rec->mapIn];
    special["data mapping PDout"] = turck::kMapping[rec->mapOut];
    py::dict cfg;
    cfg["modeCQ"] = mode_of(rec->mode);
    cfg["modeDIO"] = rec->output ? member<"DioMode", "OUTPUT">() : member<"DioMode", "INPUT">();
    cfg["iolRev"] = rec->iol10 ? "1.0" : "1.1";
    cfg["DS"] = data_storage_of(rec->dataStorage);
    cfg["inspLevel"] = inspection_of(rec->inspection);
    cfg["vid"] = py::int_(rec->vendor);
    cfg["did"] = py::int_(rec->device);
    // The two lengths are not taken from the record; the keys are there with None.
    cfg["inBytes"] = py::none();
    cfg["outBytes"] = py::none();
    cfg["special"] = special;
    cfg["status"] = "ok";
    return cfg;
}

py::object _encodePortConfig(py::handle data, py::handle pinCQ, py::handle pinDIO, py::handle dsCfg,
                             py::handle iolVer, py::handle inspLevel, py::handle vid,
                             py::handle did) {
    // Supplies the present mode, DS and inspection level for arguments left None. It also refuses
    // a record too short to decode before a byte is changed.
    py::object cfg = _decodePortConfig(tk::integer<0>(), tk::integer<0>(), data);
    // Mode, inspection level and DS share byte 0, so one of them given means that all three are
    // encoded again, the others from the present record.
    if (!pinCQ.is_none() || !dsCfg.is_none() || !inspLevel.is_none()) {
        py::object mode = pinCQ.is_none() ? tk::item(cfg, "modeCQ"_n) : tk::borrow(pinCQ);
        std::uint8_t code;
        // OPERATE has no code of its own: the level stands in its place, 0 for NO_CHECK up to 3
        // for IDENTICAL. With an SIO mode the field is taken by the mode, and a given inspLevel
        // has no effect on the record.
        if (is(mode, member<"Mode", "OPERATE">())) {
            code = inspection_code(inspLevel.is_none() ? tk::item(cfg, "inspLevel"_n)
                                                       : tk::borrow(inspLevel));
        } else if (is(mode, member<"Mode", "SIO_INPUT">())) {
            code = turck::kModeSioInput;
        } else if (is(mode, member<"Mode", "SIO_PARAM_INPUT">())) {
            code = turck::kModeSioParamInput;
        } else {
            tk::raise_pellisk<"NotSupportedError">(
                "Turck only supports OPERATE, SIO_INPUT and SIO_PARAM_INPUT for "
                "pin 4 mode"_n);
        }
        std::uint8_t ds =
            data_storage_code(dsCfg.is_none() ? tk::item(cfg, "DS"_n) : tk::borrow(dsCfg));
        auto old = static_cast<std::uint8_t>(byte_at(data, 0));
        tk::set_item(data, tk::integer<0>(), py::int_(turck::record_byte0(old, code, ds)));
    }
    // The output enable lies in the block header, not in the record, so it goes back to the caller
    // as the port's pair: 0 for input, 2 for output, None for no change.
    py::object oe = py::none();
    if (!pinDIO.is_none()) {
        if (is(pinDIO, member<"DioMode", "INPUT">()))
            oe = py::int_(0);
        else if (is(pinDIO, member<"DioMode", "OUTPUT">()))
            oe = py::int_(2);
        else
            tk::raise_pellisk<"NotSupportedError">("Turck only supports DI/DO for DIO port mode"_n);
    }
    if (!iolVer.is_none()) {
        // Any version other than IOL_10 clears the 1.0 setting and is later read back as 1.1.
        bool iol10 = is(iolVer, member<"IolVersion", "IOL_10">());
        auto old = static_cast<std::uint8_t>(byte_at(data, 2));
        tk::set_item(data, tk::integer<2>(), py::int_(turck::record_byte2(old, iol10)));
    }
    // Little-endian at fixed places: a vid of 0x1234 becomes 34 12 in bytes 8 and 9, the did fills
    // bytes 10 to 12. A number too large for its two or three bytes raises an OverflowError in
    // to_bytes(); the slices keep their length, so the record does not grow.
    if (!vid.is_none())
        tk::set_item(data, slice(8, 10),
                     tk::call_method(vid, "to_bytes"_n, tk::integer<2>(), "little"_n));
    if (!did.is_none())
        tk::set_item(data, slice(10, 13),
                     tk::call_method(did, "to_bytes"_n, tk::integer<3>(), "little"_n));
    return py::make_tuple(data, oe);
}

py::object _readPortData(py::handle self, py::handle stat, py::handle) {
    py::bytes block = read_object(self, port_config_object(), stat, tk::integer<0>(), false);
    // A mutable copy, since setPortConfig() writes into it. Each read replaces the cache, so
    // changes made there without lastPort are lost if the configuration is read before the block
    // is sent.
    tk::set(self, "_portCache"_n, bytearray_of(ByteView(block).span()));
    return block;
}

py::object getPortConfigs(py::handle self, py::handle noLock) {
    py::object data = tk::call_method(self, "_readPortData"_n, master_stat(self), noLock);
    ByteView block(data);
    Span bytes = block.span();
    // The port count is worked out from the block size just while it is unknown or 0; a count
    // already set is kept, and so are the mode lists.
    if (!tk::truthy(tk::get(self, "numPorts"_n))) {
        auto n = static_cast<Py_ssize_t>(turck::block_ports(bytes.size()));
        tk::set(self, "numPorts"_n, py::int_(n));
        for (py::handle name : {"_portModes"_n, "_dioModes"_n, "_inspLevels"_n})
            tk::set(self, name, nones(n));
    }
    long long n = int_attr(self, "numPorts"_n);
    py::object modes = tk::get(self, "_portModes"_n);
    py::object dios = tk::get(self, "_dioModes"_n);
    py::list records;
    // Header bytes 2 and 4 are read for each port below, so the block has to reach at least byte
    // 4.
    if (n > 0 && bytes.size() < 5)
        index_error();
    for (long long p = 0; p < n; ++p) {
        Span rec = turck::image_slice(bytes, turck::kBlockHeader + turck::kRecordSize * p,
                                      turck::kRecordSize);
        // Two flag bits per port: for port 1 the shift is 2, and a header byte 4 of 0x08 becomes
        // 2, the pair for output. From port 4 on the byte holds no flags, and 0 is decoded
        // instead.
        int shift = static_cast<int>(2 * p);
        py::object cfg =
            _decodePortConfig(py::int_(shift < 8 ? bytes[2] >> shift : 0),
                              py::int_(shift < 8 ? bytes[4] >> shift : 0), bytes_of(rec));
        // Writes into the lists held by self, so _portModes and _dioModes follow each read of the
        // configuration.
        put(modes, p, tk::item(cfg, "modeCQ"_n));
        put(dios, p, tk::item(cfg, "modeDIO"_n));
        tk::call_method(self, "_setCachedInspLevel"_n, py::int_(p), tk::item(cfg, "inspLevel"_n),
                        tk::item(cfg, "vid"_n), tk::item(cfg, "did"_n));
        records.append(cfg);
    }
    return records;
}

py::object getPortConfig(py::handle self, py::handle port, py::handle noLock) {
    check_port(self, port);
    // The whole block is read even for one port, so modes and cache of the other ports are renewed
    // as well.
    return port_item(tk::call_method(self, "getPortConfigs"_n, noLock), port);
}

py::object getPortMode(py::handle self, py::handle port, py::handle noLock) {
    return tk::item(getPortConfig(self, port, noLock), "modeCQ"_n);
}

py::object _getNumPorts(py::handle self, py::handle) {
    tk::call_method(self, "getPortConfigs"_n);
    py::object address = tk::get(self, "address"_n);
    py::object count = tk::get(self, "numPorts"_n);
    tk::call_method(tk::api_logger_strict(), "debug"_n, "%s: %s ports detected"_n, address, count);
    // Checked after the log line, so the log shows the count that led to the exception. Without
    // ports the lists below are not made.
    if (count.is_none() || !tk::truthy(count))
        tk::raise_pellisk<"MasterMalfunctionException">(self);
    long long n = tk::as_int64(count);
    // None per port means the input length is not known; pd_in_length() and _checkPdInLen() then
    // turn to page 1.
    tk::set(self, "pdInLen"_n, nones(static_cast<Py_ssize_t>(n)));
    py::list activated;
    // A port whose mode is still None counts as not activated, since None has no activated() to
    // call.
    for (py::handle mode : tk::get(self, "_portModes"_n))
        activated.append(mode.is_none() ? py::bool_(false) : tk::call_method(mode, "activated"_n));
    tk::set(self, "_portsActivated"_n, activated);
    py::list status(2 * n);
    for (long long i = 0; i < 2 * n; ++i)
        status[i] = tk::integer<0>();
    tk::set(self, "_status"_n, status);
    return py::none();
}

py::object setPortConfig(py::handle self, py::handle port, py::handle pinCQ, py::handle pinDIO,
                         py::handle, py::handle, py::handle dsCfg, py::handle iolVer,
                         py::handle inspLevel, py::handle vid, py::handle did, py::handle lastPort,
                         py::handle noLock, py::handle check) {
    check_port(self, port);
    // The change is made on the block as last read, so getPortConfigs() or _readPortData() has to
    // run first.
    py::object block = tk::get(self, "_portCache"_n);
    if (block.is_none())
        tk::raise_builtin(PyExc_TypeError, "the port configuration was never read");
    long long p = tk::as_int64(port);
    Py_ssize_t at = static_cast<Py_ssize_t>(turck::kBlockHeader + turck::kRecordSize * p);
    py::object where = slice(at, at + static_cast<Py_ssize_t>(turck::kRecordSize));
    // Encoding works on a copy: if a mode or version is refused halfway, the cached block still
    // has the old record.
    py::object record = tk::steal(PyByteArray_FromObject(tk::item(block, where).ptr()));
    auto [encoded, oe] = tk::unpack_pair(
        _encodePortConfig(record, pinCQ, pinDIO, dsCfg, iolVer, inspLevel, vid, did));
    // The header byte is checked before anything is stored: an output enable
    // beyond the byte (ports from 4 on) leaves the cache as it was.
    int byte4 = -1;
    if (!oe.is_none()) {
        unsigned merged = turck::merge_output_enable(static_cast<unsigned>(byte_at(block, 4)),
                                                     static_cast<unsigned>(p),
                                                     static_cast<unsigned>(tk::as_int64(oe)));
        if (merged > 255)
            tk::raise_builtin(PyExc_ValueError, "byte must be in range(0, 256)");
        byte4 = static_cast<int>(merged);
    }
    // The slice is replaced by one of equal length, so the records of the other ports stay where
    // they are.
    tk::set_item(block, where, encoded);
    if (byte4 >= 0)
        tk::set_item(block, tk::integer<4>(), py::int_(byte4));
    tk::set(self, "_portCache"_n, block);
    // Nothing is sent until the call with lastPort true: earlier calls collect their changes in
    // the cache, and one write takes the records of all ports along. A series without such a last
    // call changes just the cache.
    if (tk::truthy(lastPort))
        write_object(self, port_config_object(), tk::steal(PyBytes_FromObject(block.ptr())),
                     master_stat(self), tk::integer<0>());
    // Follows the write, so the modes kept by the driver are not changed when the write raises.
    tk::call_method(self, "_updatePortCfg"_n, port, pinCQ, pinDIO, lastPort, noLock, check);
    tk::call_method(self, "_setCachedInspLevel"_n, port, inspLevel, vid, did);
    return py::none();
}

py::object _activatePorts(py::handle self, py::handle ports, py::handle options,
                          py::handle noLock) {
    return tk::call_method(self, "_activatePortsEx"_n, ports, options, "auto"_n, noLock);
}

py::object _activateReadPortModes(py::handle self, py::handle noLock) {
    // Nothing is written to the master: the modes it already holds are taken over into _portModes.
    py::object records = tk::call_method(self, "getPortConfigs"_n, noLock);
    py::object modes = tk::get(self, "_portModes"_n);
    long long n = int_attr(self, "numPorts"_n);
    for (long long p = 0; p < n; ++p)
        put(modes, p, tk::item(tk::item(records, p), "modeCQ"_n));
    return py::none();
}

py::object _activateSetPortConfigs(py::handle self, py::handle ports, py::handle portMode,
                                   py::handle dscfg, py::handle logger, py::handle noLock) {
    // Copied to a list because the ports are walked more than once and the last one must be known;
    // an iterator would be used up in the first round.
    py::list list = tk::steal(PySequence_List(ports.ptr()));
    py::object set = tk::get(self, "setPortConfig"_n);
    py::object address = tk::get(self, "address"_n);
    // Two rounds at most. A wrong port found in the first makes the second set all ports again,
    // not that one alone.
    for (bool repeated = false;; repeated = true) {
        Py_ssize_t n = tk::length(list);
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object port = tk::item(list, i);
            // Compared by value, so in [1, 2, 1] the first and the third entry both count as last
            // and send the block. Normally one write serves the whole list.
            bool last = tk::compare(port, tk::item(list, n - 1), Py_EQ);
            set(port, portMode, py::arg("dsCfg") = dscfg, py::arg("lastPort") = last,
                py::arg("noLock") = noLock, py::arg("check") = false);
        }
        // The master's own answer decides whether the modes were taken, not what was sent. This
        // also loads the cache anew for a second round.
        py::object records = tk::call_method(self, "getPortConfigs"_n, noLock);
        py::object wrong;
        for (py::handle port : list)
            if (!is(tk::item(tk::item(records, port), "modeCQ"_n), portMode)) {
                wrong = tk::borrow(port);
                break;
            }
        if (!wrong)
            return py::none();
        // A mode that fails twice is logged as a warning and the call returns normally, so one
        // port does not stop the activation of the master. The message names the first wrong port;
        // others may follow it.
        if (repeated) {
            tk::call_method(logger, "warning"_n, "%s, port %s: failed setting port mode"_n, address,
                            wrong);
            return py::none();
        }
        tk::call_method(logger, "debug"_n, "%s, port %s: repeat port mode setting"_n, address,
                        wrong);
    }
}

py::object _activateDeactivatePorts(py::handle self, py::handle ports, py::handle noLock) {
    py::list list = tk::steal(PySequence_List(ports.ptr()));
    py::object set = tk::get(self, "setPortConfig"_n);
    // Deactivated here means switched to SIO_INPUT. DIO mode, DS, version, inspection level and
    // IDs are passed as None and stay as they are in the record.
    py::object sio = member<"Mode", "SIO_INPUT">();
    py::object none = py::none();
    Py_ssize_t n = tk::length(list);
    // As in _activateSetPortConfigs() the changes gather in the cache and go out with the last
    // port, but there is no reading back and no second round. An empty list sends nothing.
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object port = tk::item(list, i);
        bool last = tk::compare(port, tk::item(list, n - 1), Py_EQ);
        set(port, sio, none, 32, 32, none, none, none, none, none, last, noLock,
            py::arg("check") = false);
    }
    return py::none();
}

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
