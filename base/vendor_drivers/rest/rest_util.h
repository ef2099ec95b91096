// Helpers shared by the bodies of the REST family: conversions between
// Python arguments and the path codec, and the master's request calls.
#pragma once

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

// The bytes of a byte array of a reply (a list or tuple of values 0..255); a
// TypeError for anything else, a ValueError for a value out of range.
py::bytes byte_string(py::handle values);
// The byte values of caller data (bytes, bytearray, list or tuple) as a list.
py::list byte_values(py::handle data);

// Whether a cached port mode is activated (PREOPERATE or OPERATE); a mode
// the tables do not know (a text) is not.
bool activated(py::handle mode);
// IoddMasterDriver.<Enum>(value)
py::object member_of(py::handle enumName, long long value);
// Pellisk.is_list(value)
using tk::is_list;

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

// time.time(), looked up at each call.
inline double now() { return py::cast<double>(tk::call(attr<"time">().attr(tk::name<"time">()))); }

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
