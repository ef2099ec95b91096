// Module versions, file digests and XML namespace prefixes.
#include "pellisk.h"

namespace velmora::pellisk {
namespace {

py::object builtin(const char* name) { return py::module_::import("builtins").attr(name); }

// str(value)
py::str plain(py::handle value) { return tk::steal(PyObject_Str(value.ptr())); }

// ---------------------------------------------------------------- versions

// importlib.metadata.version(name), or a null object when the distribution
// is not installed (PackageNotFoundError).
py::object distribution_version(py::handle name) {
    py::object metadata = attr("importlib").attr("metadata");
    try {
        return metadata.attr("version")(name);
    } catch (py::error_already_set& e) {
        if (e.matches(metadata.attr("PackageNotFoundError")))
            return py::object();
        throw;
    }
}

// ------------------------------------------------------------ file digest

// f.close() after a failure; an error of close() is raised in place of the
// first one, which becomes its context (as a with statement would do).
[[noreturn]] void close_after_failure(py::handle f, py::error_already_set& first) {
    try {
        f.attr("close")();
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
    int r = PyObject_RichCompareBool(block, empty, Py_EQ);
    if (r < 0)
        throw py::error_already_set();
    return r != 0;
}

// --------------------------------------------------------- XML namespaces

// re.match(r'\{.*\}', name).group(0), or '' when there is no match. Text is
// scanned here ('.' matches anything but a line feed, so the match runs from
// the opening brace at the start to the last closing brace before the first
// line feed); anything else goes to re, which raises the interpreter's error.
py::object namespace_prefix(py::handle name) {
    PyObject* s = name.ptr();
    if (!PyUnicode_Check(s)) {
        py::object m = attr("re").attr("match")(py::str(R"(\{.*\})"), name);
        if (!tk::truthy(m))
            return py::str("");
        return m.attr("group")(0);
    }
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (n == 0 || PyUnicode_READ_CHAR(s, 0) != '{')
        return py::str("");
    Py_ssize_t end = PyUnicode_FindChar(s, '\n', 1, n, 1);
    if (end == -2)
        throw py::error_already_set();
    if (end < 0)
        end = n;
    Py_ssize_t close = PyUnicode_FindChar(s, '}', 1, end, -1);
    if (close == -2)
        throw py::error_already_set();
    if (close < 0)
        return py::str("");
    return tk::steal(PyUnicode_Substring(s, 0, close + 1));
}

}  // namespace

void version_helpers(Functions& fns) {
    add(fns, "checkModuleVersion", {"mod", "minVersion"}, "Check module version",
        [](py::handle mod, py::handle minVersion) {
            py::object parse = attr("packaging").attr("version").attr("parse");
            py::object found = parse(mod.attr("__version__"));
            py::object minimum = parse(minVersion);
            int lower = PyObject_RichCompareBool(found.ptr(), minimum.ptr(), Py_LT);
            if (lower < 0)
                throw py::error_already_set();
            if (!lower)
                return;
            py::str msg = join({py::str("Minimum required "), plain(mod.attr("__name__")),
                                py::str(" version is "), plain(minVersion), py::str(". Found: "),
                                plain(mod.attr("__version__"))});
            builtin("print")(msg);
            PyErr_SetObject(PyExc_RuntimeError, msg.ptr());
            throw py::error_already_set();
        });

    add(fns, "getModuleVersions", {"modules"}, "Get module versions",
        [](py::handle modules) -> py::object {
            py::list lines;
            py::str sep(" = "), eol("\n");
            for (py::handle entry : modules) {
                if (!tk::truthy(entry))
                    continue;
                if (PyUnicode_Check(entry.ptr())) {
                    py::object version = distribution_version(entry);
                    if (version)
                        lines.append(join({plain(entry), sep, plain(version), eol}));
                    continue;
                }
                py::object name = entry.attr("__name__");
                py::object version = tk::optional_attr(entry, "__version__");
                if (!version) {
                    version = distribution_version(name);
                    if (!version)
                        version = py::str("unknown");
                }
                lines.append(join({plain(name), sep, plain(version), eol}));
            }
            return tk::steal(PyUnicode_Join(py::str("").ptr(), lines.ptr()));
        });

    add(fns, "filesha256", {"filename", tk::arg("blockSize") = 1048576}, "Get sha256 of file.",
        [](py::handle filename, py::handle blockSize) -> py::object {
            // A read size of 0 ends at once and would give the digest of
            // empty input for any file.
            if (PyLong_Check(blockSize.ptr()) && !tk::truthy(blockSize))
                tk::raise_builtin(PyExc_ValueError, "blockSize must not be 0");
            // The file object's read and hashlib's update release the GIL
            // around their blocking work.
            py::object f = builtin("open")(filename, "rb");
            py::object digest;
            try {
                py::object sha = attr("hashlib").attr("sha256")();
                py::object read = f.attr("read");
                py::object update = sha.attr("update");
                for (;;) {
                    py::object block = tk::steal(PyObject_CallOneArg(read.ptr(), blockSize.ptr()));
                    if (empty_block(block.ptr()))
                        break;
                    tk::steal(PyObject_CallOneArg(update.ptr(), block.ptr()));
                }
                digest = sha.attr("digest")();
            } catch (py::error_already_set& e) {
                close_after_failure(f, e);
            }
            f.attr("close")();
            return digest;
        });

    add(fns, "getRootNamespace", {"element"}, "Get name space of a root node",
        [](py::handle element) -> py::object { return namespace_prefix(element.attr("tag")); });

    add(fns, "getRootSchema", {"element"}, "Get schema of a root node",
        [](py::handle element) -> py::object {
            py::str local("schemaLocation");
            for (py::handle name : element.attr("attrib")) {
                py::object ns = namespace_prefix(name);
                py::object full = tk::steal(PyNumber_Add(ns.ptr(), local.ptr()));
                int eq = PyObject_RichCompareBool(name.ptr(), full.ptr(), Py_EQ);
                if (eq < 0)
                    throw py::error_already_set();
                if (eq)
                    return ns;
            }
            return py::str("");
        });
}

}  // namespace velmora::pellisk
