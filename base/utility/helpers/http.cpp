// HTTP get and post through the shared pool _http.
//
// Each function reaches the next one through the Pellisk attribute of that
// name at call time, so replacing _http (or one of the functions) redirects
// the others. urllib3 is Python code and releases the GIL itself.
#include "utility/pellisk.h"

namespace velmora::pellisk {
namespace {

// The reply when its status is 200; else RequestException("<status> <reason>", status).
py::object require_ok(py::object reply) {
    py::object status = py::getattr(reply, "status"_n);
    if (tk::compare(status, tk::integer<200>(), Py_NE)) {
        py::object reason = py::getattr(reply, "reason"_n);
        py::str message = tk::concat({py::str(status), " "_n, py::str(reason)});
        tk::raise_pellisk<"RequestException">(message, status);
    }
    return reply;
}

}  // namespace

void http_helpers(Functions& fns) {
    add(fns, "postUrl", {"url", tk::kwargs("kwargs")},
        "Read URL with Post data\n\nRaises:\n    RequestException: if status is not 200",
        [](py::handle url, py::dict kwargs) -> py::object {
            return attr<"readUrl">()(url, "POST"_n, **kwargs);
        });
    add(fns, "readUrl", {"url", tk::arg("method") = "GET", tk::kwargs("kwargs")},
        "Read URL\n\nRaises:\n    RequestException: if status is not 200",
        [](py::handle url, py::handle method, py::dict kwargs) -> py::object {
            return require_ok(attr<"readUrlNoException">()(url, method, **kwargs));
        });
    add(fns, "postUrlNoException", {"url", tk::kwargs("kwargs")},
        "Read URL with Post data without exception",
        [](py::handle url, py::dict kwargs) -> py::object {
            return attr<"readUrlNoException">()(url, "POST"_n, **kwargs);
        });
    add(fns, "readUrlNoException", {"url", tk::arg("method") = "GET", tk::kwargs("kwargs")},
        "Read URL without exception",
        [](py::handle url, py::handle method, py::dict kwargs) -> py::object {
            return py::getattr(attr<"_http">(), "request"_n)(method, url, **kwargs);
        });
}

}  // namespace velmora::pellisk
