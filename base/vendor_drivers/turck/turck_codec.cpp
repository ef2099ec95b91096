// TurckIpBaseDriver: the static frame codec, the single-frame ISDU and
// process-data helpers and the discovery datagram decoder.
#include "vendor_drivers/turck/turck_base.h"
#include "vendor_drivers/turck/turck_util.h"

#include "vendor_drivers/turck/codec/turck_crc.h"

namespace velmora::vendor {

using namespace turckutil;

namespace {

std::uint8_t byte_arg(py::handle value) {
    return static_cast<std::uint8_t>(unsigned_arg(value, 1));
}

// The ISDU header for a driver port: port + 1 must fit its byte.
std::array<std::uint8_t, 8> isdu_header(py::handle port, py::handle index, py::handle subIdx,
                                        std::uint8_t direction) {
    py::object plus = tk::steal(PyNumber_Add(port.ptr(), tk::integer<1>().ptr()));
    std::uint8_t p = byte_arg(plus);
    auto i = static_cast<std::uint16_t>(unsigned_arg(index, 2));
    return turck::isdu_header(p, i, byte_arg(subIdx), direction);
}

py::bytes isdu_frame(std::uint8_t code, const std::array<std::uint8_t, 8>& header, Span data) {
    turck::Bytes payload(header.begin(), header.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return request_frame(code, gom<0x09, 0x00, 0x3C>(), tk::integer<0>(), payload);
}

}  // namespace

namespace turckutil {

py::bytes request_frame(std::uint8_t code, py::handle gom, py::handle port, Span data) {
    ByteView address(gom);
    std::uint8_t p = 0;
    if (!address.span().empty()) {
        p = byte_arg(port);
        if (data.size() > turck::kMaxData)
            too_big();
    }
    return bytes_of(turck::request(code, address.span(), p, data));
}

}  // namespace turckutil

namespace TurckIpBaseDriver {

py::object _reqTcp(py::handle idx, py::handle gom, py::handle port, py::handle data) {
    std::uint8_t code = byte_arg(idx);
    ByteView payload(data);
    return request_frame(code, gom, port, payload.span());
}

py::object _decodeTcp(py::handle idx, py::handle data, py::handle hasGom, py::handle retString) {
    std::uint8_t code = byte_arg(idx);
    ByteView received(data);
    turck::Reply reply = turck::check_reply(code, tk::truthy(hasGom), received.span());
    if (reply.check != turck::Check::Ok)
        reply_error(reply, received.span());
    if (tk::truthy(retString))
        return utf8(turck::until_nul(reply.payload));
    return bytes_of(reply.payload);
}

py::object _decodeTcpString(py::handle idx, py::handle data, py::handle hasGom) {
    return _decodeTcp(idx, data, hasGom, Py_True);
}

py::object _decodeString(py::handle data) { return utf8(turck::until_nul(ByteView(data).span())); }

py::object _decodeIp(py::handle data) {
    return py::str(turck::dotted_reversed(ByteView(data).span()));
}

py::object _reqHttp(py::handle gom, py::handle data, py::handle write) {
    ByteView address(gom), payload(data);
    Span d = payload.span();
    if (d.size() + 12 > 0xFFFF)
        too_big();
    turck::Bytes out = {0x08,
                        static_cast<std::uint8_t>((d.size() + 12) & 0xFF),
                        static_cast<std::uint8_t>((d.size() + 12) >> 8),
                        static_cast<std::uint8_t>(tk::truthy(write) ? 1 : 0),
                        0,
                        0,
                        0};
    out.insert(out.end(), address.span().begin(), address.span().end());
    out.insert(out.end(), 5, 0);
    out.push_back(static_cast<std::uint8_t>(d.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(d.size() >> 8));
    out.insert(out.end(), 2, 0);
    out.insert(out.end(), d.begin(), d.end());
    return bytes_of(out);
}

py::object _pdRead(py::handle port) {
    return request_frame(turck::kReadObject, gom<0x07, 0x00, 0x3C>(), port, {});
}

py::object _pdWrite(py::handle port, py::handle data) {
    ByteView value(data);
    turck::Bytes payload = {0x01};
    payload.insert(payload.end(), value.span().begin(), value.span().end());
    if (payload.size() < 21)
        payload.resize(21, 0);
    return request_frame(turck::kWriteObject, gom<0x08, 0x00, 0x3C>(), port, payload);
}

py::object _setName(py::handle name) {
    py::object encoded = tk::call_method(name, "encode"_n, "utf-8"_n);
    ByteView text(encoded);
    turck::Bytes payload(text.span().begin(), text.span().end());
    payload.push_back(0);
    return request_frame(turck::kWriteObject, gom<0x01, 0x00, 0x2D>(), tk::integer<0>(), payload);
}

py::object _isduRequest(py::handle port, py::handle index, py::handle subIdx) {
    return isdu_frame(turck::kWriteObject, isdu_header(port, index, subIdx, turck::kIsduRead), {});
}

py::object _isduRead() {
    return request_frame(turck::kReadObject, gom<0x09, 0x00, 0x3C>(), tk::integer<0>(), {});
}

py::object _isduWrite(py::handle port, py::handle index, py::handle subIdx, py::handle data) {
    auto header = isdu_header(port, index, subIdx, turck::kIsduWrite);
    ByteView value(data);
    return isdu_frame(turck::kWriteObject, header, value.span());
}

py::object _decodeIsduRead(py::handle data) {
    ByteView received(data);
    turck::Reply reply = turck::check_reply(turck::kReadObject, true, received.span());
    if (reply.check != turck::Check::Ok)
        reply_error(reply, received.span());
    turck::IsduAnswer answer = turck::decode_isdu_answer(reply.payload);
    py::object none = py::none();
    switch (answer.content) {
        case turck::Content::Empty: return py::make_tuple(py::bytes(), none, none, none);
        case turck::Content::Underrun:
            raise_with_bytes(tk::pellisk<"CommException">(), "Content length underrrun: "_n,
                             received.span());
        case turck::Content::Invalid:
            raise_with_bytes(tk::pellisk<"CommException">(), "Invalid content: "_n,
                             received.span());
        default:
            return py::make_tuple(bytes_of(answer.data), py::int_(answer.port),
                                  py::int_(answer.index), py::int_(answer.subindex));
    }
}

py::object _reqDiscover() { return bytes_of(turck::discovery_broadcast()); }

py::object _decodeDiscover(py::handle data) {
    ByteView received(data);
    turck::DiscoveryAnswer a = turck::decode_discovery(received.span());
    if (a.status == turck::Discovery::InvalidLength)
        raise_with_bytes(tk::pellisk<"RequestException">(), "Invalid data length: "_n,
                         received.span());
    if (a.status == turck::Discovery::InvalidData)
        raise_with_bytes(tk::pellisk<"RequestException">(), "Invalid data: "_n, received.span());
    return py::make_tuple(py::str(a.address), py::str(a.mac), utf8(a.product), utf8(a.name),
                          py::int_(a.rid));
}

}  // namespace TurckIpBaseDriver

}  // namespace velmora::vendor
