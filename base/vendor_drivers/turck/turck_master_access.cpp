// TurckIpMasterDriver: object and index access over the master's TCP
// connection, and the master identity read through it.
//
// One exchange is one request and one whole reply within one TCP time-out:
// the transport returns its first receive, and a reply that came in pieces is
// completed here from the socket; what stays short or runs long fails the
// frame check. A late reply of an earlier exchange that comes first is
// dropped; whatever an exchange leaves unread the transport drops before the
// next request. A reply that was no whole frame leaves the connection out of
// step: the rest of it may come only after the next request, so the next
// exchange takes the first whole frame with a good checksum for its reply
// and drops the bytes before it.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/turck_base.h"

#include "toolkit/blocking.h"
#include "vendor_drivers/turck/codec/turck_objects.h"

#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>

namespace velmora::vendor {

using namespace turckutil;

namespace {

// The exchange's deadline: the master's TCP time-out from the start of the
// exchange (none: no end).
tk::Deadline exchange_deadline(py::handle self) {
    py::object timeout = tk::get(self, "tcpTimeout"_n);
    double secs = timeout.is_none() ? -1.0 : PyFloat_AsDouble(timeout.ptr());
    if (secs == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return tk::Deadline(secs);
}

// The reply to a request with `code`: the transport's first receive, completed
// from the socket until a whole frame is in or the exchange's deadline passes.
// Whole frames of other requests coming first (late replies of earlier
// exchanges) are dropped; on a connection out of step also the bytes before
// the first whole frame. The completion is a user of the socket: a
// disconnect meanwhile wakes it with ConnectionAbortedError.
py::object complete(py::handle self, py::object reply, std::uint8_t code,
                    const tk::Deadline& deadline, bool outOfStep) {
    auto arrival = outOfStep ? turck::arrival_out_of_step : turck::arrival;
    std::string have;
    {
        ByteView first(reply);
        turck::Arrival arrived = arrival(code, first.span());
        if (arrived.kind == turck::Arrived::Whole)
            return arrived.size == first.span().size() ? reply
                                                       : bytes_of(first.span().first(arrived.size));
        have.assign(reinterpret_cast<const char*>(first.span().data()), first.span().size());
    }
    auto span = [&] {
        return Span(reinterpret_cast<const std::uint8_t*>(have.data()), have.size());
    };
    py::object sock = tk::get(self, "sock"_n);
    if (sock.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    tk::FdUse use(sock);
    const int fd = tk::socket_view(sock).fd;
    std::string piece;
    for (;;) {
        turck::Arrival arrived = arrival(code, span());
        if (arrived.kind == turck::Arrived::Stale || arrived.kind == turck::Arrived::Junk) {
            have.erase(0, arrived.size);
            continue;
        }
        if (arrived.kind == turck::Arrived::Whole) {
            have.resize(arrived.size);
            break;
        }
        piece.resize(arrived.size - have.size());
        std::optional<std::size_t> got = tk::fd_call(use, fd, POLLIN, deadline, [&] {
            return ::recv(fd, piece.data(), piece.size(), MSG_DONTWAIT);
        });
        if (!got || *got == 0)  // the deadline passed, or the peer closed its side
            break;
        have.append(piece.data(), *got);
    }
    if (have.empty())  // only late replies of other requests came
        tk::raise_timed_out();
    return py::bytes(have);
}

// The request on the wire and its whole reply within one time-out; under the
// master's lock unless the caller holds it. The connection (its socket) on
// which a reply was no whole frame is kept as out of step until a reply on
// it is one again.
py::object exchange(py::handle self, py::handle request, std::uint8_t code, bool noLock) {
    std::optional<tk::Hold> hold;
    if (!noLock)
        hold.emplace(tk::get(self, "_threadLock"_n));
    tk::Deadline deadline = exchange_deadline(self);
    py::object behind = tk::optional_attr(self, "_outOfStep"_n);
    bool outOfStep = behind && !behind.is_none() && behind.ptr() == tk::get(self, "sock"_n).ptr();
    py::object reply = tk::call_method(self, "_tcpWriteRead"_n, request, Py_None, Py_True);
    reply = complete(self, std::move(reply), code, deadline, outOfStep);
    bool whole = turck::whole_frame(ByteView(reply).span());
    tk::set(self, "_outOfStep"_n, whole ? py::none() : tk::get(self, "sock"_n));
    return reply;
}

py::object decoded(std::uint8_t code, bool object, py::handle reply, bool asText) {
    ByteView frame(reply);
    turck::Reply r = turck::check_reply(code, object, frame.span());
    if (r.check != turck::Check::Ok)
        reply_error(r, frame.span());
    if (asText)
        return utf8(turck::until_nul(r.payload));
    return bytes_of(r.payload);
}

py::object object_access(py::handle self, std::uint8_t code, py::handle gom, py::handle stat,
                         py::handle port, py::handle data, bool noLock, bool asText) {
    double t0 = tk::wall_time();
    py::object request = request_frame(code, gom, port, ByteView(data).span());
    tk::set(self, "lastConnTime"_n, py::float_(t0));
    py::object reply = exchange(self, request, code, noLock);
    charge(stat, t0);
    return decoded(code, true, reply, asText);
}

py::object int_of(py::handle payload) {
    return tk::call_method(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)), "from_bytes"_n,
                           payload, "little"_n);
}

py::str dotted(py::handle payload) {
    return py::str(turck::dotted_reversed(ByteView(payload).span()));
}

}  // namespace

namespace turckutil {

py::bytes read_object(py::handle self, py::handle gom, py::handle stat, py::handle port,
                      bool noLock) {
    return object_access(self, turck::kReadObject, gom, stat, port, py::bytes(), noLock, false);
}

py::bytes write_object(py::handle self, py::handle gom, py::handle data, py::handle stat,
                       py::handle port) {
    return object_access(self, turck::kWriteObject, gom, stat, port, data, false, false);
}

py::list parse_ports(py::handle self, py::handle ports, py::handle data) {
    py::object list = tk::call_method(self, "_parsePorts"_n, ports, data);
    if (PyList_Check(list.ptr()))
        return tk::borrow(list);
    return tk::steal(PySequence_List(list.ptr()));
}

bool single_port(py::handle ret, py::handle ports) {
    return tk::truthy(tk::call_method(attr<"IoddMasterDriver">(), "isSinglePortRet"_n, ret, ports));
}

py::object unwrap(py::handle ret, py::handle ports) {
    if (single_port(ret, ports))
        return tk::item(ret, 0);
    return tk::borrow(ret);
}

py::object port_item(py::handle list, py::handle port) { return tk::item(list, port); }

}  // namespace turckutil

namespace TurckIpMasterDriver {

py::object _readGom(py::handle self, py::handle gom, py::handle stat, py::handle port,
                    py::handle retString, py::handle noLock) {
    return object_access(self, turck::kReadObject, gom, stat, port, py::bytes(), tk::truthy(noLock),
                         tk::truthy(retString));
}

py::object _writeGom(py::handle self, py::handle gom, py::handle data, py::handle stat,
                     py::handle port) {
    return write_object(self, gom, data, stat, port);
}

py::object _readIdx(py::handle self, py::handle idx, py::handle stat, py::handle retString) {
    double t0 = tk::wall_time();
    py::bytes none;
    py::object request = TurckIpBaseDriver::_reqTcp(idx, none, tk::integer<0>(), none);
    std::uint8_t code = static_cast<std::uint8_t>(unsigned_arg(idx, 1));
    tk::set(self, "lastConnTime"_n, py::float_(t0));
    py::object reply = exchange(self, request, code, false);
    charge(stat, t0);
    return decoded(code, false, reply, tk::truthy(retString));
}

py::object _readGomString(py::handle self, py::handle gom, py::handle stat) {
    return object_access(self, turck::kReadObject, gom, stat, tk::integer<0>(), py::bytes(), false,
                         true);
}

py::object _readGomInt(py::handle self, py::handle gom, py::handle stat) {
    return int_of(read_object(self, gom, stat, tk::integer<0>(), false));
}

py::object _readGomRevision(py::handle self, py::handle gom, py::handle stat) {
    return dotted(read_object(self, gom, stat, tk::integer<0>(), false));
}

py::object _rwIdent(py::handle port, py::handle index, py::handle subIdx, py::handle id) {
    py::object plus = tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
    auto p = static_cast<std::uint8_t>(unsigned_arg(plus, 1));
    auto i = static_cast<std::uint16_t>(unsigned_arg(index, 2));
    auto s = static_cast<std::uint8_t>(unsigned_arg(subIdx, 1));
    ByteView direction(id);
    std::array<std::uint8_t, 8> header = turck::isdu_header(p, i, s, 0);
    turck::Bytes out(header.begin(), header.begin() + 4);
    out.insert(out.end(), direction.span().begin(), direction.span().end());
    out.insert(out.end(), header.begin() + 5, header.end());
    return bytes_of(out);
}

// ---------------------------------------------------------------- identity

py::object getMasterInfo(py::handle self) {
    py::object stat = master_stat(self);
    py::object zero = tk::borrow(tk::integer<0>());
    if (!tk::truthy(tk::get(self, "mac"_n)))
        tk::set(self, "mac"_n, _readMasterMac(self, stat));
    py::object product = _readGomString(self, gom<0x03, 0x00, 0x06>(), stat);
    py::object code = _readGomInt(self, gom<0x16, 0x00, 0x42>(), stat);
    py::object firmware = readFirmwareVer(self, stat);
    py::object stack = _readGomInt(self, gom<0x1E, 0x00, 0x42>(), stat);
    py::object hardware = _readGomInt(self, gom<0x25, 0x00, 0x42>(), stat);
    py::object bootloader = _readGomRevision(self, gom<0x02, 0x00, 0x1C>(), stat);
    py::object tag = _readMasterTagName(self, stat);
    py::object none = py::none();
    py::dict info;
    info["Address"_n] = tk::get(self, "address"_n);
    info["MAC Address"_n] = tk::get(self, "mac"_n);
    info["Vendor ID"_n] = none;
    info["Device ID"_n] = none;
    info["Serial Number"_n] = none;
    info["Vendor Name"_n] = text<"Turck">();
    info["Product Name"_n] = product;
    info["Product Code"_n] = code;
    info["Firmware Version"_n] = firmware;
    info["Stack Version"_n] = stack;
    info["Hardware-Revision"_n] = hardware;
    info["Bootloader-Revision"_n] = bootloader;
    info["Application Tag"_n] = tag;
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object readFirmwareVer(py::handle self, py::handle stat) {
    return _readGomRevision(self, gom<0x01, 0x00, 0x42>(), stat);
}

py::object _readMasterTagName(py::handle self, py::handle stat) {
    return _readGomString(self, gom<0x01, 0x00, 0x2D>(), stat);
}

py::object _readMasterMac(py::handle self, py::handle stat) {
    py::object payload = _readIdx(self, py::int_(turck::kMacIndex), stat, Py_False);
    return py::str(turck::mac_text(ByteView(payload).span(), true));
}

py::object _readNetCfg(py::handle self, py::handle stat) {
    py::bytes payload = read_object(self, gom<0x18, 0x00, 0x0F>(), stat, tk::integer<0>(), false);
    ByteView view(payload);
    py::dict cfg;
    const char* keys[] = {"address", "mask", "gateway"};
    for (std::size_t i = 0; i < 3; ++i)
        cfg[keys[i]] = py::str(turck::dotted_reversed(turck::image_slice(view.span(), 4 * i, 4)));
    return cfg;
}

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
