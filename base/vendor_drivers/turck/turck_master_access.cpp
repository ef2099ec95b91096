// TurckIpMasterDriver: object and index access over the master's TCP
// connection, and the master identity read through it.
//
// One exchange is one request and one whole reply within one TCP time-out:
// the transport returns its first receive, and a reply that came in pieces is
// completed here from the socket. Which frame answers the request is for the
// master's reply book to judge (vendor_drivers/replies.h): a reply names only
// the request code, so a frame of another code, or one that may be the late
// reply of a request given up, is not taken while the next frame may still
// tell; what waits on the socket before the request goes out is older than
// it (read while the book owes a reply, else dropped unseen by the send's
// drain). In step, bytes that are no whole frame are the reply and fail the frame
// check, and so do bytes after the reply's checksum. They leave the
// connection out of step: the rest of them may come only later, so the
// exchanges drop the bytes before the next whole frame until one is taken.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/turck_base.h"

#include "toolkit/blocking.h"
#include "vendor_drivers/replies.h"
#include "vendor_drivers/turck/codec/turck_objects.h"

#include <optional>

#include <poll.h>
#include <sys/socket.h>

namespace velmora::vendor {

using namespace turckutil;

namespace {

using replies::Record;
using replies::Verdict;

// The master's TCP time-out in seconds; negative: none.
double tcp_timeout(py::handle self) {
    py::object timeout = tk::get(self, "tcpTimeout"_n);
    double secs = timeout.is_none() ? -1.0 : PyFloat_AsDouble(timeout.ptr());
    if (secs == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return secs;
}

// Bytes that came before the request in flight went out answer no request
// sent since: each whole frame settles what it answers of the requests given
// up; bytes that are no whole frame leave the stream out of step.
void drop_older(Record& rec, Span older) {
    while (!older.empty()) {
        turck::Cut c = turck::cut(older, true);
        if (c.piece == turck::Piece::Frame)
            rec.book.older(older.first(c.size), replies::now());
        else
            rec.broken = true;
        if (c.piece == turck::Piece::Need)
            break;
        older = older.subspan(c.size);
    }
}

// The reply taken, with what came after it in the same receive: whole frames
// are older than the next request; other bytes, in step, belong to the reply,
// which the frame check then refuses (nothing may follow its checksum).
py::object taken(Record& rec, Span reply, Span after) {
    const bool inStep = !rec.broken;
    rec.book.answered();
    if (inStep && turck::whole_frames(after) < after.size()) {
        rec.broken = true;
        turck::Bytes all(reply.begin(), reply.end());
        all.insert(all.end(), after.begin(), after.end());
        return bytes_of(all);
    }
    rec.broken = false;
    drop_older(rec, after);
    return bytes_of(reply);
}

// The reply to the request in flight: the transport's first receive, then
// more from the socket within the exchange's deadline (while a reply is held,
// no longer than the hold), judged frame by frame. The waits are a user of
// the socket: a disconnect meanwhile wakes them with ConnectionAbortedError.
py::object complete(py::handle self, Record& rec, py::handle first, const tk::Deadline& deadline,
                    bool mayHold) {
    turck::Bytes have;
    {
        ByteView view(first);
        have.assign(view.span().begin(), view.span().end());
    }
    std::size_t at = 0;  // judged or dropped
    py::object sock;
    std::optional<tk::FdUse> use;
    int fd = -1;
    for (;;) {
        Span rest = Span(have).subspan(at);
        turck::Cut c = turck::cut(rest, rec.broken);
        if (c.piece == turck::Piece::Junk) {
            at += c.size;
            continue;
        }
        if (c.piece == turck::Piece::Broken) {
            rec.book.answered();
            rec.broken = true;
            return bytes_of(rest);
        }
        if (c.piece == turck::Piece::Frame) {
            Span frame = rest.first(c.size);
            const bool alone = at == 0 && c.size == have.size() && !use;  // the first receive
            at += c.size;
            if (rec.book.judge(frame, replies::now(), {}, mayHold).verdict != Verdict::Take)
                continue;  // held, or late, or answering nothing: the next frame
            if (!alone)
                return taken(rec, frame, Span(have).subspan(at));
            rec.book.answered();
            rec.broken = false;
            return py::reinterpret_borrow<py::object>(first);
        }
        if (!use) {
            sock = tk::get(self, "sock"_n);
            if (sock.is_none())
                tk::raise_pellisk<"MasterNotConnectedException">();
            use.emplace(sock);
            fd = tk::socket_view(sock).fd;
        }
        have.erase(have.begin(), have.begin() + static_cast<std::ptrdiff_t>(at));
        at = 0;
        const std::size_t size = have.size(), want = c.size - size;
        const tk::Deadline until = replies::next_wait(rec.book, deadline);
        have.resize(size + want);
        std::optional<std::size_t> got = tk::fd_call(*use, fd, POLLIN, until, [&] {
            return ::recv(fd, have.data() + size, want, MSG_DONTWAIT);
        });
        have.resize(size + got.value_or(0));
        if (got && *got > 0)
            continue;
        // No more in time, or the peer closed its side.
        if (rec.book.holding()) {
            if (!have.empty())
                rec.broken = true;  // a frame begun after the held one: its rest is dropped
            return bytes_of(rec.book.take_held(replies::now()));
        }
        if (have.empty()) {  // nothing of a reply came
            rec.book.give_up(replies::now());
            tk::raise_timed_out();
        }
        rec.book.answered();  // a reply cut short: the frame check refuses it
        rec.broken = true;
        return bytes_of(have);
    }
}

// The request on the wire and its whole reply within one time-out; under the
// master's lock unless the caller holds it. The reply book of the master's
// connection (a new one starts clean) is told what goes out and judges what
// comes in; a failure after the request went out leaves it owed.
py::object exchange(py::handle self, py::handle request, bool noLock) {
    std::optional<tk::Hold> hold;
    if (!noLock)
        hold.emplace(tk::get(self, "_threadLock"_n));
    const double timeout = tcp_timeout(self);
    const tk::Deadline deadline(timeout);
    const double receive = timeout >= 0 ? timeout : 0.0;  // none: nothing stays owed
    py::object sock = tk::get(self, "sock"_n);
    py::object keep;
    Record* rec = &replies::record(self, turck::answers, keep, sock);
    replies::Turn turn(*rec);  // a connection made anew below keeps the record
    // While nothing is owed, what waits answers nothing: the send's drain drops it.
    if (!sock.is_none() && rec->book.owes(replies::now()))
        drop_older(*rec, replies::waiting(sock));
    ByteView frame(request);
    rec->book.sent(frame.span(), replies::now(), receive);
    try {
        py::object first = tk::call_method(self, "_tcpWriteRead"_n, request, Py_None, Py_True);
        py::object line = tk::get(self, "sock"_n);
        if (line.ptr() != sock.ptr()) {  // made anew: nothing sent on the old one can come
            rec = &replies::record(self, turck::answers, keep, line);
            rec->book.sent(frame.span(), replies::now(), receive);
        }
        return complete(self, *rec, first, deadline, timeout >= 0);
    } catch (...) {
        rec->book.give_up(replies::now());
        throw;
    }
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
    py::object reply = exchange(self, request, noLock);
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
    py::object reply = exchange(self, request, false);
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
