// RestMasterCommands: the browser of the API description (the document in
// use, its listings, the selection behind the help printer) and the helpers
// that resolve references and read operations, schemas and parameters.
#include "vendor_drivers/rest/codec/rest_paths.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

#include <unordered_set>

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

// The keys of a mapping, in document order.
py::list keys_of(py::handle mapping) { return tk::steal(PySequence_List(mapping.ptr())); }

py::object document(py::handle self) { return tk::call_method(self, "_getTree"_n); }

}  // namespace

namespace RestMasterDriver::RestMasterCommands {

py::object getTreeInfo(py::handle self) {
    tk::call_method(self, "_chkDlTree"_n);
    py::object info = tk::item(document(self), "info"_n);
    py::object own = tk::get(tk::get(self, "_master"_n), "_tree"_n);
    py::object name =
        tk::truthy(own) ? tk::str_of(tk::item(info, "title"_n)) : py::str("Generic IO-Link Master");
    return tk::concat({name, " REST API, Version "_n, tk::str_of(tk::item(info, "version"_n))});
}

py::object getTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                   py::handle device) {
    tk::call_method(self, "_chkDlTree"_n);
    py::object prefix = _getHelpAdr(adr, port, masterNumber, device);
    py::object tree = tk::item(document(self), "paths"_n);
    py::list found;
    for (py::handle key : keys_of(tree))
        if (PyUnicode_Check(key.ptr()) && tk::truthy(tk::call_method(key, "startswith"_n, prefix)))
            found.append(key);
    if (found.empty())
        tk::raise_builtin(PyExc_ValueError, "Not found: " + std::string(rest::utf8(prefix, "")));
    return found;
}

py::object getTreeTags(py::handle self) {
    tk::call_method(self, "_chkDlTree"_n);
    py::dict tags;
    for (py::handle tag : tk::item(document(self), "tags"_n))
        tk::set_item(tags, tk::item(tag, "name"_n), tk::item(tag, "description"_n));
    return tags;
}

py::object _getTree(py::handle self) {
    py::object master = tk::get(self, "_master"_n);
    py::object own = tk::get(master, "_tree"_n);
    if (tk::truthy(own))
        return own;
    return tk::get(tk::get(master, "baseDrv"_n), "_tree"_n);
}

py::object _chkDlTree(py::handle) { return py::none(); }

py::object _rawGetTree(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                       py::handle device, py::handle typeFilter, py::handle tag, py::handle mode,
                       py::handle descr) {
    py::object help = _getHelpAdr(adr, port, masterNumber, device);
    auto [base, spec] = paths::split_method(rest::utf8(help, "adr"));
    py::str basePath(base);
    py::object specText = spec ? py::object(py::str(*spec)) : rest::none();
    py::object doc = document(self);
    py::object tree = tk::item(doc, "paths"_n);
    long long level = tk::as_int64(mode);
    bool brief = level >= 0 && level <= 1;
    bool withDescr = tk::truthy(descr);
    bool filter = tk::truthy(typeFilter);
    bool byTag = tk::truthy(tag);
    py::list addresses;
    py::object descriptions = withDescr ? py::object(py::list()) : rest::none();
    py::object params = brief ? rest::none() : py::object(py::list());
    py::object requests = brief ? rest::none() : py::object(py::list());
    py::object responses = brief ? rest::none() : py::object(py::list());

    for (py::handle p : keys_of(tree)) {
        if (!PyUnicode_Check(p.ptr()))
            continue;
        py::object item = tk::item(tree, p);
        bool match = spec ? tk::compare(p, basePath, Py_EQ) && tk::contains(item, specText)
                          : tk::truthy(tk::call_method(p, "startswith"_n, basePath));
        if (!match)
            continue;
        py::list modes = spec ? py::list(py::make_tuple(specText)) : keys_of(item);
        if (level < 2 && modes.size() >= 2)
            modes = py::list(py::make_tuple(modes[0]));
        for (py::handle m : modes) {
            if (byTag && !tk::contains(tk::item(tk::item(item, m), "tags"_n), tag))
                continue;
            py::object a = tk::concat({p, "/"_n, m});
            py::object info;
            if (filter || !brief || withDescr)
                info = _getTreeInfo(doc, tree, a, Py_False);
            if (filter) {
                py::object response = tk::item(info, Py_ssize_t(4));
                if (response.is_none() ||
                    !tk::compare(tk::item(response, Py_ssize_t(0)), typeFilter, Py_EQ))
                    continue;
            }
            addresses.append(level >= 2 ? a : tk::borrow(p));
            if (withDescr)
                descriptions.attr("append")(
                    py::make_tuple(tk::item(info, Py_ssize_t(0)), tk::item(info, Py_ssize_t(1))));
            if (!brief) {
                params.attr("append")(tk::item(info, Py_ssize_t(2)));
                requests.attr("append")(tk::item(info, Py_ssize_t(3)));
                responses.attr("append")(tk::item(info, Py_ssize_t(4)));
            }
        }
    }
    return py::make_tuple(addresses, descriptions, params, requests, responses);
}

py::object _getTreeInfo(py::handle yaml, py::handle tree, py::handle adr, py::handle) {
    auto [address, method] = paths::split_method(rest::utf8(adr, "adr"));
    py::object entry = tk::item(tree, py::str(address));
    py::list methods = method ? py::list(py::make_tuple(py::str(*method))) : keys_of(entry);
    if (methods.empty())
        tk::raise_builtin(PyExc_KeyError, address);
    py::object result;
    for (py::handle m : methods) {
        py::object op = tk::item(entry, m);
        if (!PyDict_Check(op.ptr()))
            tk::raise_builtin(PyExc_TypeError,
                              "Not an operation: " + address + "/" + std::string(tk::str_of(m)));
        py::object responses = tk::optional_item(op, "responses"_n);
        py::object ret = rest::none();
        if (responses) {
            if (!PyDict_Check(responses.ptr()))
                tk::raise_builtin(PyExc_TypeError, "Not a responses record: " + address);
            ret = _getType(yaml, rest::dict_member(responses, "200"_n));
        }
        result = py::make_tuple(rest::dict_member(op, "summary"_n),
                                rest::dict_member(op, "description"_n),
                                _getParameters(yaml, rest::dict_member(op, "parameters"_n)),
                                _getType(yaml, rest::dict_member(op, "requestBody"_n)), ret);
    }
    return result;
}

py::object _getType(py::handle yaml, py::handle res) {
    if (!rest::present(res))
        return rest::none();
    py::object content = tk::item(res, "content"_n);
    py::list types = keys_of(content);
    if (types.empty())
        tk::raise_builtin(PyExc_KeyError, "content");
    return _getSchema(yaml, tk::item(content, types[0]));
}

py::object _getSchema(py::handle yaml, py::handle tdef) {
    py::object description = rest::dict_member(tdef, "description"_n);
    bool array = rest::text_is(rest::dict_member(tdef, "type"_n), "array");
    py::object examples = rest::dict_member(tdef, "examples"_n);
    bool multi = rest::present(examples);
    if (!multi)
        examples = rest::dict_member(tdef, "example"_n);
    py::object def = tk::item(tdef, array ? "items"_n : "schema"_n);
    py::object schema = tk::item(_getDef(yaml, def), Py_ssize_t(0));
    py::object type =
        tk::truthy(_isAnnot(schema)) ? py::object(py::str("object")) : _getTypeName(schema);
    return py::make_tuple(type, schema, description, examples, multi);
}

py::object _getTypeName(py::handle adef) {
    if (!PyDict_Check(adef.ptr()))
        tk::raise_builtin(PyExc_TypeError, "Not a schema: " + std::string(tk::str_of(adef)));
    py::object type = tk::item(adef, "type"_n);
    if (rest::text_is(type, "string") && rest::present(rest::dict_member(adef, "enum"_n)))
        return py::str("enum_string");
    return type;
}

py::object _isAnnot(py::handle adef) {
    if (!PyDict_Check(adef.ptr()))
        return py::bool_(false);
    for (py::handle key : {"allOf"_n, "oneOf"_n, "anyOf"_n})
        if (tk::contains(adef, key))
            return py::bool_(true);
    return py::bool_(false);
}

py::object _getParameters(py::handle yaml, py::handle adef) {
    if (!rest::present(adef))
        return rest::none();
    py::list params;
    for (py::handle entry : adef)
        params.append(tk::item(_getDef(yaml, entry), Py_ssize_t(0)));
    return params;
}

py::object _getDef(py::handle yaml, py::handle adef) {
    py::object schema = tk::borrow(adef);
    py::object name = py::str("");
    std::unordered_set<std::string> seen;
    bool first = true;
    while (true) {
        py::object ref = rest::dict_member(schema, "$ref"_n);
        if (!rest::present(ref))
            break;
        std::string text(rest::utf8(ref, "$ref"));
        if (!seen.insert(text).second)
            tk::raise_builtin(PyExc_ValueError, "Cyclic reference: " + text);
        py::object found = _getTreeRef(yaml, ref);
        if (first)
            name = tk::item(found, Py_ssize_t(1));
        first = false;
        schema = tk::item(found, Py_ssize_t(0));
    }
    return py::make_tuple(schema, name);
}

py::object _getTreeRef(py::handle yaml, py::handle ref) {
    std::string_view text = rest::utf8(ref, "$ref");
    std::size_t start = text.find('/');
    if (start == std::string_view::npos)
        tk::raise_builtin(PyExc_ValueError, "Invalid reference: " + std::string(text));
    py::object node = tk::borrow(yaml);
    std::string_view last;
    while (start != std::string_view::npos) {
        std::size_t end = text.find('/', start + 1);
        last = text.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        node = tk::item(node, py::str(std::string(last)));
        start = end;
    }
    return py::make_tuple(node, py::str("`" + std::string(last) + "`"));
}

}  // namespace RestMasterDriver::RestMasterCommands

}  // namespace velmora::vendor
