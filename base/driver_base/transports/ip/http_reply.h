// One reply of a master read member by member: the checks the HTTP families
// share. A family's Reply (ifm::Reply, rest::Reply) words what it refuses,
// missing() and wrong(), as its own exception, so that a reply the driver
// cannot read fails inside the exchange that judges it (judged(),
// http_exchange.h), never with a bare lookup or type error. Header only, as
// http_exchange.h: the families of _Korrin derive from it.
//
//   py::object mode = r.text(r.object(reply), "mode"_n);    // missing, or no text: refused
#pragma once

#include "driver_base/transports/ip/codec/http_text.h"
#include "toolkit/objects.h"

#include <string>
#include <string_view>

namespace velmora::korrin::ip {

namespace py = pybind11;
using namespace tk::literals;

// The kinds of value the shared checks take.
enum class Kind { Object, List, Text, Integer, Key };

// A reply of the master at `address`, where the caller knows no master driver
// (the request codecs).
struct At {
    py::handle address;
};

class Reply {
public:
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    // The refusals, as the family words them: the member `key` missing below
    // `parent` ("" for the reply itself), or the value at `path` ("" for the
    // reply itself) not of `kind`.
    [[noreturn]] virtual void missing(std::string_view parent, py::handle key) const = 0;
    [[noreturn]] virtual void wrong(std::string_view path, Kind kind) const = 0;

    // object[key]; a value that is no JSON object has no members.
    py::object need(py::handle object, py::handle key, std::string_view parent = {}) const {
        py::object found;
        if (PyDict_Check(object.ptr()))
            found = tk::optional_item(object, key);
        if (!found)
            missing(parent, key);
        return found;
    }

    py::object object(py::handle value, std::string_view path = {}) const {
        if (!PyDict_Check(value.ptr()))
            wrong(path, Kind::Object);
        return tk::borrow(value);
    }

    py::list list(py::handle value, std::string_view path = {}) const {
        if (!PyList_Check(value.ptr()))
            wrong(path, Kind::List);
        return py::reinterpret_borrow<py::list>(value);
    }

    // An integer (not a boolean) as it came; with `nullable` null too.
    py::object integer(py::handle value, std::string_view path, bool nullable = false) const {
        if ((nullable && value.is_none()) ||
            (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())))
            return tk::borrow(value);
        wrong(path, Kind::Integer);
    }

    // A text as it came; one without UTF-8 (a lone surrogate) is none either.
    py::object text_value(py::handle value, std::string_view path) const {
        if (!tk::utf8_text(value))
            wrong(path, Kind::Text);
        return tk::borrow(value);
    }

    // The UTF-8 of the text member `key`, valid while the object lives.
    std::string_view text(py::handle object, py::handle key, std::string_view parent = {}) const {
        py::object value = need(object, key, parent);
        std::optional<std::string_view> text = tk::utf8_text(value);
        if (!text)
            wrong(member_path(parent, key), Kind::Text);
        return *text;
    }

    // A value a value list may hold as a key: no list, no object.
    py::object key(py::handle value, std::string_view path = {}) const {
        if (PyObject_Hash(value.ptr()) == -1) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError))
                throw py::error_already_set();
            PyErr_Clear();
            wrong(path, Kind::Key);
        }
        return tk::borrow(value);
    }

    // "<parent>.<key>", the key alone at the top.
    static std::string member_path(std::string_view parent, py::handle key) {
        return velmora::ip::member_path(parent, tk::utf8_text(key).value_or(std::string_view()));
    }

protected:
    Reply() = default;
    ~Reply() = default;
};

// InvalidDataException "Invalid reply from <address> to <resource>: <what>": a
// reply the protocol does not allow.
[[noreturn]] inline void invalid_reply(py::handle address, py::handle resource, py::handle what) {
    tk::raise_pellisk<"InvalidDataException">(
        tk::concat({"Invalid reply from "_n, tk::str_of(address), " to "_n, tk::str_of(resource),
                    ": "_n, what}));
}

// A reply refused as one the protocol does not allow (invalid_reply): `no
// "<key>"`, `"<path>" is no <kind>`, `the value is no <kind>` (ifm::Reply, the
// Balluff pages).
class InvalidReply : public Reply {
public:
    InvalidReply(At at, py::handle resource) : address_(at.address), resource_(resource) {}

    [[noreturn]] void fail(py::handle what) const { invalid_reply(address(), resource_, what); }
    [[noreturn]] void missing(std::string_view, py::handle key) const override {
        fail(tk::concat({"no \""_n, tk::str_of(key), "\""_n}));
    }
    [[noreturn]] void wrong(std::string_view path, Kind kind) const override {
        py::handle noun = kind == Kind::Object    ? "JSON object"_n
                          : kind == Kind::List    ? "list"_n
                          : kind == Kind::Text    ? "text"_n
                          : kind == Kind::Integer ? "integer"_n
                                                  : "value of an enumeration"_n;
        if (path.empty())
            fail(tk::concat({"the value is no "_n, noun}));
        fail(tk::concat({"\""_n, py::str(path.data(), path.size()), "\" is no "_n, noun}));
    }

protected:
    // The master's address, for a message.
    virtual py::object address() const { return tk::borrow(address_); }

    py::handle address_, resource_;
};

}  // namespace velmora::korrin::ip
