// RestMasterCommands: the help printer of the API description and its
// renderers of types, properties, single values and examples.
//
// Types and properties render each other along the nesting of the schemas.
// A schema met again inside its own expansion (a description whose schemas
// contain themselves) is written as its one line, and the nesting as a whole
// is bounded by the interpreter's recursion limit (RecursionError).
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

#include <string>
#include <vector>

namespace velmora::vendor {

namespace paths = velmora::rest;
namespace cmds = RestMasterDriver::RestMasterCommands;

namespace {

std::string text_of(py::handle value) { return tk::str_of(value); }

std::string spaces(long long n) { return std::string(n > 0 ? std::size_t(n) : 0, ' '); }

// The schemas being expanded: by a type (its properties, items) and by a
// property (the members of its combinators).
struct Expansion {
    enum Kind { Type, Property };
    std::vector<std::pair<PyObject*, Kind>> open;

    bool has(py::handle schema, Kind kind) const {
        for (const auto& [o, k] : open)
            if (o == schema.ptr() && k == kind)
                return true;
        return false;
    }
};

class Descent {
public:
    Descent(Expansion& e, py::handle schema, Expansion::Kind kind)
        : level_(" while rendering the API description"), e_(e) {
        e_.open.emplace_back(schema.ptr(), kind);
    }
    ~Descent() { e_.open.pop_back(); }
    Descent(const Descent&) = delete;
    Descent& operator=(const Descent&) = delete;

private:
    tk::Nesting level_;
    Expansion& e_;
};

struct Flags {
    bool addExample, descr, vals;
};

std::string simple_info(const std::string& ind, py::handle name, py::handle aType, py::handle req,
                        py::handle allOf, bool vals, py::handle adef) {
    std::string text = ind;
    if (rest::present(name))
        text += text_of(name) + ": ";
    if (rest::present(aType))
        text += text_of(aType);
    if (allOf.ptr() != Py_False && rest::present(req) && !tk::contains(req, name))
        text += " *";
    text += "\n";
    if (!vals)
        return text;
    std::string ind2 = ind + "  ";
    std::string type = rest::present(aType) ? text_of(aType) : std::string();
    if (type.rfind("enum", 0) == 0) {
        py::object fallback = rest::dict_member(adef, "default"_n);
        bool marked = false;
        for (py::handle entry : tk::item(adef, "enum"_n)) {
            text += ind2 + "- " + text_of(entry);
            if (!marked && rest::present(fallback) && tk::compare(entry, fallback, Py_EQ)) {
                text += " (default)";
                marked = true;
            }
            text += "\n";
        }
    } else if (type == "number" || type == "integer") {
        py::object low = rest::dict_member(adef, "minimum"_n);
        py::object high = rest::dict_member(adef, "maximum"_n);
        if (!low.is_none() || !high.is_none()) {
            text += ind2;
            if (!low.is_none())
                text += "min: " + text_of(low);
            if (!low.is_none() && !high.is_none())
                text += ", ";
            if (!high.is_none())
                text += "max: " + text_of(high);
            text += "\n";
        }
    }
    return text;
}

std::string examp_info(const std::string& ind, py::handle examples, bool multiEx) {
    py::object pformat = attr<"pprint">().attr("pformat"_n);
    py::object indent = attr<"textwrap">().attr("indent"_n);
    auto pretty = [&](py::handle value, const std::string& prefix) {
        py::object text =
            tk::call_kw<"width", "sort_dicts">(pformat, {value}, {tk::integer<80>(), Py_False});
        return text_of(indent(text, py::str(prefix))) + "\n";
    };
    std::string text = ind + "*Example" + (multiEx ? "s" : "") + "*:\n";
    std::string ind2 = ind + "  ";
    if (multiEx && PyDict_Check(examples.ptr())) {
        // Through the items' iterator: the formatting runs code that may change the dict.
        for (py::handle item : tk::call_method(examples, "items"_n)) {
            auto [key, value] = tk::unpack_pair(item);
            text += ind2 + "* " + text_of(key) + ":\n";
            text += pretty(value, ind2 + "  ");
        }
    } else {
        text += pretty(examples, ind2);
    }
    return text;
}

std::string prop_info(Expansion& e, py::handle yaml, py::handle pname, py::handle pdef,
                      py::handle req, const Flags& f, long long indent, py::handle isAllOf);

std::string type_info(Expansion& e, py::handle yaml, py::handle name, py::handle tinfo,
                      const Flags& f, long long indent, py::handle allOfIn, py::handle treq) {
    py::object typeName = tk::item(tinfo, Py_ssize_t(0));
    py::object definition = tk::item(tinfo, Py_ssize_t(1));
    py::object description = tk::item(tinfo, Py_ssize_t(2));
    py::object examples = tk::item(tinfo, Py_ssize_t(3));
    bool multiEx = tk::truthy(tk::item(tinfo, Py_ssize_t(4)));
    if (!rest::present(definition))
        return "";
    py::object allOf = tk::borrow(allOfIn);
    std::string ind = spaces(indent);
    std::string text;
    if (!tk::truthy(allOf) && rest::present(typeName)) {
        text = simple_info(ind, name, typeName, treq, allOf, f.vals, definition);
        allOf = rest::none();
    } else {
        indent -= 2;
    }
    ind += "  ";
    if (f.descr && rest::present(description))
        text += ind + "# " + text_of(description) + "\n";
    if (e.has(definition, Expansion::Type))
        return text;
    bool examplesGiven = rest::present(examples);
    bool addInner = f.addExample && !examplesGiven;
    if (rest::text_is(typeName, "object") || !allOf.is_none()) {
        Descent d(e, definition, Expansion::Type);
        py::object required = rest::dict_member(definition, "required"_n);
        py::object properties = rest::dict_member(definition, "properties"_n);
        Flags inner{addInner, f.descr, f.vals};
        if (rest::present(properties)) {
            // Only a dict's entries (anything else gives none), through the items' iterator.
            py::object entries = PyDict_Check(properties.ptr())
                                     ? tk::call_method(properties, "items"_n)
                                     : py::object(py::tuple());
            for (py::handle item : entries) {
                auto [pname, pdef] = tk::unpack_pair(item);
                text += prop_info(e, yaml, pname, pdef, required, inner, indent + 2, allOf);
            }
        } else {
            text += prop_info(e, yaml, py::str(""), definition, required, inner, indent + 2,
                              rest::none());
        }
        py::object ex = rest::dict_member(definition, "example"_n);
        if (f.addExample && rest::present(ex) && !examplesGiven)
            text += examp_info(ind, ex, false);
    } else if (rest::text_is(typeName, "array")) {
        Descent d(e, definition, Expansion::Type);
        py::object items = cmds::_getSchema(yaml, definition);
        py::object ex = rest::dict_member(definition, "example"_n);
        Flags inner{addInner && !rest::present(ex), f.descr, f.vals};
        text +=
            type_info(e, yaml, py::str(""), items, inner, indent + 2, rest::none(), rest::none());
        if (f.addExample && rest::present(ex) && !examplesGiven)
            text += examp_info(ind, ex, false);
    }
    if (f.addExample && examplesGiven)
        text += examp_info(ind, examples, multiEx);
    return text;
}

std::string prop_info(Expansion& e, py::handle yaml, py::handle pname, py::handle pdefIn,
                      py::handle req, const Flags& f, long long indent, py::handle isAllOf) {
    py::object resolved = cmds::_getDef(yaml, pdefIn);
    py::object pdef = tk::item(resolved, Py_ssize_t(0));
    py::object ref = tk::item(resolved, Py_ssize_t(1));
    py::object name = rest::present(isAllOf) || rest::present(pname) ? tk::borrow(pname)
                      : rest::present(ref)                           ? ref
                                                                     : tk::borrow(pname);
    std::string ind = spaces(indent);
    std::string text;
    if (tk::truthy(cmds::_isAnnot(pdef))) {
        indent += 2;
        std::string ind2 = ind;
        if (rest::present(name)) {
            text += simple_info(ind, name, py::str("object"), req, isAllOf, false, rest::none());
            ind2 = ind + "  ";
            indent += 2;
        }
        if (!e.has(pdef, Expansion::Property)) {
            Descent d(e, pdef, Expansion::Property);
            for (const char* combinator : {"allOf", "oneOf", "anyOf"}) {
                py::object members = rest::dict_member(pdef, py::str(combinator));
                if (!tk::contains(pdef, py::str(combinator)))
                    continue;
                bool all = std::string(combinator) == "allOf";
                if (!all)
                    text += ind2 + combinator + ":\n";
                long long memberIndent = all ? indent - 2 : indent;
                py::bool_ flag(all);
                for (py::handle m : members) {
                    py::object def = cmds::_getDef(yaml, m);
                    py::object schema = tk::item(def, Py_ssize_t(0));
                    py::object mref = tk::item(def, Py_ssize_t(1));
                    if (tk::truthy(cmds::_isAnnot(schema))) {
                        text += prop_info(e, yaml, py::str(""), schema, req, f, memberIndent, flag);
                        continue;
                    }
                    py::object t = cmds::_getTypeName(schema);
                    py::object required = rest::dict_member(schema, "required"_n);
                    py::object properties = rest::dict_member(schema, "properties"_n);
                    bool heading = rest::present(mref) ||
                                   (rest::text_is(t, "object") && rest::present(required) &&
                                    rest::present(properties) &&
                                    tk::length(required) != tk::length(properties));
                    py::tuple tinfo = py::make_tuple(heading ? t : rest::none(), schema,
                                                     rest::none(), rest::none(), rest::none());
                    text += type_info(e, yaml, mref, tinfo, f, memberIndent, flag, rest::none());
                }
            }
        }
    } else {
        py::object t = cmds::_getTypeName(pdef);
        if ((rest::text_is(t, "object") &&
             rest::present(rest::dict_member(pdef, "properties"_n))) ||
            (rest::text_is(t, "array") && rest::present(rest::dict_member(pdef, "items"_n)))) {
            py::tuple tinfo = py::make_tuple(t, pdef, rest::none(), rest::none(), rest::none());
            return type_info(e, yaml, name, tinfo, f, indent, isAllOf, req);
        }
        text += simple_info(ind, name, t, req, isAllOf, f.vals, pdef);
    }
    py::object description = rest::dict_member(pdef, "description"_n);
    if (f.descr && rest::present(description))
        text += ind + "  # " + text_of(description) + "\n";
    return text;
}

// " # " lines of an operation's summary and description, stripped.
std::string description_lines(py::handle pair) {
    std::string text;
    for (Py_ssize_t i = 0; i < 2; ++i) {
        py::object part = tk::item(pair, i);
        if (rest::present(part))
            text += "  # " + text_of(tk::call_method(tk::str_of(part), "strip"_n)) + "\n";
    }
    return text;
}

}  // namespace

namespace RestMasterDriver::RestMasterCommands {

py::object helpTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                    py::handle device, py::handle typeFilter, py::handle tag, py::handle doPrint) {
    tk::call_method(self, "_chkDlTree"_n);
    paths::HelpSpec spec = paths::parse_help(rest::utf8(adr, "adr"));
    py::object doc = tk::call_method(self, "_getTree"_n);
    std::string text;
    if (spec.adr.empty() && spec.mode > 1) {
        py::object info = tk::item(doc, "info"_n);
        text += "# REST API Version: " + text_of(tk::item(info, "version"_n)) + "\n";
        text += "# * = optional\n# tags:\n";
        for (py::handle t : tk::item(doc, "tags"_n))
            text += "#   " + text_of(tk::item(t, "name"_n)) + ": " +
                    text_of(tk::item(t, "description"_n)) + "\n";
    }
    py::object selection =
        tk::call_method(self, "_rawGetTree"_n, py::str(spec.adr), port, masterNumber, device,
                        typeFilter, tag, py::int_(spec.mode), py::bool_(spec.descr));
    py::object addresses = tk::item(selection, Py_ssize_t(0));
    py::object descriptions = tk::item(selection, Py_ssize_t(1));
    Py_ssize_t count = tk::length(addresses);
    if (spec.mode <= 1) {
        for (Py_ssize_t i = 0; i < count; ++i) {
            std::string a = text_of(tk::item(addresses, i));
            if (!spec.descr) {
                text += (i ? "\n" : "") + a;
                continue;
            }
            py::object pair = tk::item(descriptions, i);
            py::object summary = tk::item(pair, Py_ssize_t(0));
            py::object description = tk::item(pair, Py_ssize_t(1));
            text += a;
            if (rest::present(summary))
                text += " # " + text_of(summary);
            text += "\n";
            if (rest::present(description))
                text += "  # " + text_of(description) + "\n";
        }
    } else {
        Flags f{spec.mode >= 3 && count == 1, spec.descr, spec.vals};
        py::object params = tk::item(selection, Py_ssize_t(2));
        py::object requests = tk::item(selection, Py_ssize_t(3));
        py::object responses = tk::item(selection, Py_ssize_t(4));
        for (Py_ssize_t i = 0; i < count; ++i) {
            py::object p = tk::item(params, i);
            py::object r = tk::item(requests, i);
            py::object t = tk::item(responses, i);
            text += text_of(tk::item(addresses, i));
            if (spec.mode == 2) {
                std::string names;
                if (rest::present(p))
                    for (py::handle x : p) {
                        if (rest::text_is(tk::item(x, "in"_n), "path"))
                            continue;
                        names += (names.empty() ? "" : ", ") + text_of(tk::item(x, "name"_n)) +
                                 ": " + text_of(tk::item(_getSchema(doc, x), Py_ssize_t(0)));
                    }
                if (rest::present(r) || !names.empty()) {
                    text += "(";
                    if (rest::present(r))
                        text += text_of(tk::item(r, Py_ssize_t(0)));
                    if (rest::present(r) && !names.empty())
                        text += ", ";
                    text += names + ")";
                }
                if (rest::present(t))
                    text += ": " + text_of(tk::item(t, Py_ssize_t(0)));
                text += "\n";
                if (spec.descr)
                    text += description_lines(tk::item(descriptions, i));
                continue;
            }
            text += "\n";
            if (spec.descr)
                text += description_lines(tk::item(descriptions, i));
            Expansion e;
            if (rest::present(p)) {
                text += "  Parameters:\n";
                for (py::handle x : p)
                    text += type_info(e, doc, tk::item(x, "name"_n), _getSchema(doc, x), f, 4,
                                      rest::none(), rest::none());
            }
            if (rest::present(r))
                text +=
                    type_info(e, doc, py::str("Arguments"), r, f, 2, rest::none(), rest::none());
            if (rest::present(t))
                text += type_info(e, doc, py::str("Returns"), t, f, 2, rest::none(), rest::none());
        }
        if (!text.empty())
            text.pop_back();
    }
    if (text.empty())
        text = "Error: Address \"" + spec.adr + "\" not found";
    py::str result(text);
    if (!tk::truthy(doPrint))
        return result;
    py::module_::import("builtins").attr("print")(result);
    return py::none();
}

py::object _getTypeInfo(py::handle yaml, py::handle name, py::handle tinfo, py::handle addExample,
                        py::handle descr, py::handle vals, py::handle indent, py::handle allOf,
                        py::handle treq) {
    Expansion e;
    Flags f{tk::truthy(addExample), tk::truthy(descr), tk::truthy(vals)};
    return py::str(type_info(e, yaml, name, tinfo, f, tk::as_int64(indent), allOf, treq));
}

py::object _getExampInfo(py::handle ind, py::handle examples, py::handle multiEx) {
    return py::str(examp_info(text_of(ind), examples, tk::truthy(multiEx)));
}

py::object _getPropInfo(py::handle yaml, py::handle pname, py::handle pdef, py::handle req,
                        py::handle addExample, py::handle descr, py::handle vals, py::handle indent,
                        py::handle isAllOf) {
    Expansion e;
    Flags f{tk::truthy(addExample), tk::truthy(descr), tk::truthy(vals)};
    return py::str(prop_info(e, yaml, pname, pdef, req, f, tk::as_int64(indent), isAllOf));
}

py::object _getSimpleInfo(py::handle ind, py::handle name, py::handle aType, py::handle req,
                          py::handle allOf, py::handle vals, py::handle adef) {
    return py::str(simple_info(text_of(ind), name, aType, req, allOf, tk::truthy(vals), adef));
}

}  // namespace RestMasterDriver::RestMasterCommands

}  // namespace velmora::vendor
