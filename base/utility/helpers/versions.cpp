// Module versions, file digests and XML namespace prefixes.
#include "utility/pellisk.h"

namespace velmora::pellisk {
namespace {

// A built-in of the interpreter (print, open), found in the builtins module.
template <tk::Literal Name>
py::object builtin() {
    return tk::sysattr("builtins"_n, tk::name<Name>());
}

py::object empty_text() { return py::reinterpret_borrow<py::object>(""_n); }

// str(value)
py::str plain(py::handle value) { return tk::steal(PyObject_Str(value.ptr())); }

// ---------------------------------------------------------------- versions

// importlib.metadata.version(name), or a null object when the distribution
// is not installed (PackageNotFoundError).
py::object distribution_version(py::handle name) {
    py::object metadata = py::getattr(attr<"importlib">(), "metadata"_n);
    try {
        return tk::call_method(metadata, "version"_n, name);
    } catch (py::error_already_set& e) {
        if (e.matches(py::getattr(metadata, "PackageNotFoundError"_n)))
            return py::object();
        throw;
    }
}

// ------------------------------------------------------------ file digest

// f.close() after a failure; an error of close() is raised in place of the
// first one, which becomes its context (as a with statement would do).
[[noreturn]] void close_after_failure(py::handle f, py::error_already_set& first) {
    try {
        tk::call_method(f, "close"_n);
    } catch (py::error_already_set& second) {
        PyException_SetContext(second.value().ptr(), first.value().inc_ref().ptr());
        throw;
    }
    throw first;
}

bool empty_block(PyObject* block) {
    if (PyBytes_CheckExact(block))
        return PyBytes_GET_SIZE(block) == 0;
    // iter(read, b""): the sentinel is compared for equality.
    static PyObject* empty = PyBytes_FromStringAndSize("", 0);
    if (!empty)
        throw py::error_already_set();
    return tk::compare(block, empty, Py_EQ);
}

// --------------------------------------------------------- XML namespaces

// re.match(r'\{.*\}', name).group(0), or '' when there is no match. Text is
// scanned here ('.' matches anything but a line feed, so the match runs from
// the opening brace at the start to the last closing brace before the first
// line feed); anything else goes to re, which raises the interpreter's error.
py::object namespace_prefix(py::handle name) {
    PyObject* s = name.ptr();
    if (!PyUnicode_Check(s)) {
        py::object m = tk::call_method(attr<"re">(), "match"_n, tk::name<R"(\{.*\})">(), name);
        if (!tk::truthy(m))
            return empty_text();
        return tk::call_method(m, "group"_n, tk::integer<0>());
    }
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (n == 0 || PyUnicode_READ_CHAR(s, 0) != '{')
        return empty_text();
    Py_ssize_t end = PyUnicode_FindChar(s, '\n', 1, n, 1);
    if (end == -2)
        throw py::error_already_set();
    if (end < 0)
        end = n;
    Py_ssize_t close = PyUnicode_FindChar(s, '}', 1, end, -1);
    if (close == -2)
        throw py::error_already_set();
    if (close < 0)
        return empty_text();
    return tk::steal(PyUnicode_Substring(s, 0, close + 1));
}

}  // namespace

void version_helpers(Functions& fns) {
    add(fns, "checkModuleVersion", {"mod", "minVersion"}, "Check module version",
        [](py::handle mod, py::handle minVersion) {
            py::object version = py::getattr(attr<"packaging">(), "version"_n);
            py::object parse = py::getattr(version, "parse"_n);
            py::object found = parse(py::getattr(mod, "__version__"_n));
            py::object minimum = parse(minVersion);
            if (!tk::compare(found, minimum, Py_LT))
                return;
            py::str msg = tk::concat({"Minimum required "_n, plain(py::getattr(mod, "__name__"_n)),
                                      " version is "_n, plain(minVersion), ". Found: "_n,
                                      plain(py::getattr(mod, "__version__"_n))});
            builtin<"print">()(msg);
            PyErr_SetObject(PyExc_RuntimeError, msg.ptr());
            throw py::error_already_set();
        });

    add(fns, "getModuleVersions", {"modules"}, "Get module versions",
        [](py::handle modules) -> py::object {
            py::list lines;
            py::handle sep = " = "_n, eol = "\n"_n;
            for (py::handle entry : modules) {
                if (!tk::truthy(entry))
                    continue;
                if (PyUnicode_Check(entry.ptr())) {
                    py::object version = distribution_version(entry);
                    if (version)
                        lines.append(tk::concat({plain(entry), sep, plain(version), eol}));
                    continue;
                }
                py::object name = py::getattr(entry, "__name__"_n);
                py::object version = tk::optional_attr(entry, "__version__"_n);
                if (!version) {
                    version = distribution_version(name);
                    if (!version)
                        version = py::reinterpret_borrow<py::object>("unknown"_n);
                }
                lines.append(tk::concat({plain(name), sep, plain(version), eol}));
            }
            return tk::steal(PyUnicode_Join(""_n.ptr(), lines.ptr()));
        });

    add(fns, "filesha256", {"filename", tk::arg("blockSize") = 1048576}, "Get sha256 of file.",
        [](py::handle filename, py::handle blockSize) -> py::object {
            // A read size of 0 ends at once and would give the digest of
            // empty input for any file.
            if (PyLong_Check(blockSize.ptr()) && !tk::truthy(blockSize))
                tk::raise_builtin(PyExc_ValueError, "blockSize must not be 0");
            // The file object's read and hashlib's update release the GIL
            // around their blocking work.
            py::object f = builtin<"open">()(filename, "rb"_n);
            py::object digest;
            try {
                py::object sha = tk::call_method(attr<"hashlib">(), "sha256"_n);
                py::object read = py::getattr(f, "read"_n);
                py::object update = py::getattr(sha, "update"_n);
                for (;;) {
                    py::object block = tk::steal(PyObject_CallOneArg(read.ptr(), blockSize.ptr()));
                    if (empty_block(block.ptr()))
                        break;
                    tk::steal(PyObject_CallOneArg(update.ptr(), block.ptr()));
                }
                digest = tk::call_method(sha, "digest"_n);
            } catch (py::error_already_set& e) {
                close_after_failure(f, e);
            }
            tk::call_method(f, "close"_n);
            return digest;
        });

    add(fns, "getRootNamespace", {"element"}, "Get name space of a root node",
        [](py::handle element) -> py::object {
            return namespace_prefix(py::getattr(element, "tag"_n));
        });

    add(fns, "getRootSchema", {"element"}, "Get schema of a root node",
        [](py::handle element) -> py::object {
            py::handle local = "schemaLocation"_n;
            for (py::handle name : py::getattr(element, "attrib"_n)) {
                py::object ns = namespace_prefix(name);
                py::object full = tk::steal(PyNumber_Add(ns.ptr(), local.ptr()));
                if (tk::compare(name, full, Py_EQ))
                    return ns;
            }
            return empty_text();
        });
}

}  // namespace velmora::pellisk
