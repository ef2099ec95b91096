// Helpers shared by the bodies of the REST family: conversions between
// Python arguments and the path codec, and the master's request calls.
#pragma once

#include "driver_base/transports/ip/http_exchange.h"
#include "driver_base/transports/ip/http_reply.h"
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/vendor.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::vendor::rest {

using velmora::rest::Part;

// The UTF-8 text of a str; a TypeError naming `what` for anything else.
std::string_view utf8(py::handle text, const char* what);
inline py::str str(const std::string& text) { return py::str(text); }

// A path segment: a str as text, anything else through operator.index.
Part part(py::handle value);
// An API root: none, or a str.
std::optional<std::string> root(py::handle base);

// The query asking for values as arrays of byte values (RestCommDriver.FORMAT).
inline constexpr const char* kFormat = "?format=byteArray";

// master._getTlg(adr, stat[, data]) through the master's request operation.
py::object get_tlg(py::handle master, py::handle adr, py::handle stat,
                   py::handle data = py::none());

// The device address of a 0-based port of master 1, and its port address.
std::string device_adr(py::handle port);
std::string port_adr(py::handle port);

// The byte values of caller data (bytes, bytearray, list or tuple) as a list.
py::list byte_values(py::handle data);

// Whether a cached port mode is activated (PREOPERATE or OPERATE); a mode
// the tables do not know (a text) is not.
bool activated(py::handle mode);
// IoddMasterDriver.<Enum>(value)
py::object member_of(py::handle enumName, long long value);
// Pellisk.is_list(value)
using tk::is_list;

// One reply of the master, read member by member. A reply that is not the
// object or list the driver expects, lacks a member it reads or has one in
// another form raises RequestException "Request failed for <address>:
// Unexpected reply to <resource>: <problem>" (code 0), never a bare lookup or
// type error; the shared checks (korrin::ip::Reply: need, object, list, text,
// integer, key) word theirs so too. A path names a member for the message (""
// for the reply itself, "iolink", "[2].result"); the resource may be None when
// not known. The master's address is looked up only for a message.
class Reply : public korrin::ip::Reply {
public:
    Reply(py::handle master, py::handle resource)
        : master_(tk::borrow(master)), resource_(tk::borrow(resource)) {}
    // A reply of the master at an address, for the codec's own requests.
    Reply(korrin::ip::At at, py::handle resource)
        : address_(tk::borrow(at.address)), resource_(tk::borrow(resource)) {}

    [[noreturn]] void fail(const std::string& problem) const;
    [[noreturn]] void missing(std::string_view parent, py::handle key) const override;
    [[noreturn]] void wrong(std::string_view path, korrin::ip::Kind kind) const override;
    // The value at `path` is not `kind` ("a level", "a byte array").
    [[noreturn]] void wrong(std::string_view path, const char* kind) const;

    // A byte array: a list of integers 0..255, as bytes.
    py::bytes bytes(py::handle values, std::string_view path) const;

private:
    py::object master_, address_, resource_;
};

// One reply of the master and its checks, judged as one exchange
// (korrin::ip::judged): judge(r) makes the request and reads the reply, r
// wording its refusals. What it returns must not point into the reply.
template <class Judge>
auto judged(py::handle master, py::handle resource, Judge&& judge) {
    return korrin::ip::judged_with<Reply>(judge, master, resource);
}

// sendRcvFnc(address, adr, data, stat, auth, noLock, timeout, req=req): the
// reply body; RequestException "Invalid JSON data" for a body that is no text.
py::object send(py::handle fn, py::handle address, py::handle adr, py::handle data, py::handle stat,
                py::handle auth, py::handle noLock, py::handle timeout, py::handle req);

// A reply body decoded (none when empty); RequestException "Invalid JSON data"
// when it is not JSON. And the exception of an API error object in a reply.
py::object decode_reply(py::handle address, py::handle body);
void check_reply(py::handle address, py::handle reply, py::handle iodd);

// A new HTTP pool of the base driver with its current time-out and size, in
// place of the one it has (which is cleared).
void make_pool(py::handle base);

// json.dumps(obj, indent=4, ensure_ascii=False): the JSON form of the drivers.
py::str json_text(py::handle obj);

// The logger of the API object (CommonDriverManager.iodd._logger).
py::object logger();

// Whether the exception in flight is an instance of the class of Pellisk E.
template <tk::Literal E>
bool is(py::error_already_set& e) {
    return e.matches(tk::pellisk<E>());
}

// What a write reports for the failed request `e` it caught: the code of a
// RequestException the master answered. Any other failure is raised again, so
// is a RequestException of code 0 (a reply that could not be read), which
// the result 0 would report as success.
py::object refusal_code(py::error_already_set& e);

// time.time(), looked up at each call.
inline double now() { return tk::wall_time(); }

// None as an object (for conditionals that mix it with other objects).
inline py::object none() { return py::none(); }

// Whether value is neither None nor false.
inline bool present(py::handle value) { return !value.is_none() && tk::truthy(value); }

// Whether value is the str `text`.
inline bool text_is(py::handle value, const char* text) {
    return PyUnicode_Check(value.ptr()) && PyUnicode_CompareWithASCIIString(value.ptr(), text) == 0;
}

// object[key], None when missing; dict_member also None when mapping is no dict.
inline py::object member(py::handle object, py::handle key) {
    py::object value = tk::optional_item(object, key);
    return value ? value : py::none();
}
inline py::object dict_member(py::handle mapping, py::handle key) {
    return PyDict_Check(mapping.ptr()) ? member(mapping, key) : py::none();
}

}  // namespace velmora::vendor::rest
