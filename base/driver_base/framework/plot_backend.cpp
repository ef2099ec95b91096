// Plot backend selection (the GUI toolkit of live plots), plot-target tests,
// stream counters, the loaded-GUI probe and the GUI-aware sleep.
#include "driver_base/framework/base_driver.h"

namespace velmora::korrin {
namespace {

bool contains(py::handle container, const char* fragment) {
    int r = PySequence_Contains(container.ptr(), py::str(fragment).ptr());
    if (r < 0)
        throw py::error_already_set();
    return r == 1;
}

bool above_zero(py::handle value) { return tk::compare(value, py::int_(0), Py_GT); }

[[noreturn]] void fail(const py::str& message) { tk::raise_pellisk<"HalvexException">(message); }

// The type text of an object: str(type(obj)), e.g. "<class 'tkinter.Frame'>".
py::str type_text(py::handle obj) {
    return tk::str_of(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))));
}

constexpr const char* kTkFrame = "'tkinter.Frame'";
constexpr const char* kPySide6Frame = "'PySide6.QtWidgets.QFrame'";
constexpr const char* kQt6Frame = "'PyQt6.QtWidgets.QFrame'";

// One toolkit a selection can load, in the order an automatic selection tries them.
struct Toolkit {
    const char* member;
    const char* package;    // first import: the module, or the package holding QtCore
    bool qt;
    const char* canvas_module;
    const char* canvas;
    const char* backend;     // matplotlib backend name
    const char* install;     // install message before the backend text
    const char* install_tail;
};

constexpr Toolkit kToolkits[] = {
    {"TK", "tkinter", false, "matplotlib.backends.backend_tkagg", "FigureCanvasTkAgg", "TkAgg",
     "Please install `Tk` library to use the plot backend ",
     "\n For Linux install python3-tk package or similar."},
    {"PySide6", "PySide6", true, "matplotlib.backends.backend_qtagg", "FigureCanvasQTAgg", "QtAgg",
     "Please install `PySide6` library to use the plot backend ", ""},
    {"QT6", "PyQt6", true, "matplotlib.backends.backend_qtagg", "FigureCanvasQTAgg", "QtAgg",
     "Please install `Qt6` library to use the plot backend ", ""},
};

// secs * 1000, truncated toward zero.
py::object milliseconds(py::handle secs) {
    py::object product = tk::steal(PyNumber_Multiply(secs.ptr(), py::int_(1000).ptr()));
    return tk::steal(PyNumber_Long(product.ptr()));
}

void plain_sleep(py::handle secs) { mod("time", "sleep")(secs); }

}  // namespace

namespace IoddBaseDriver {

py::object getGui() {
    PyObject* modules = PyImport_GetModuleDict();
    for (const char* name : {"PyQt5", "PyQt6", "PySide2", "PySide6", "tkinter", "wx"}) {
        PyObject* found = PyDict_GetItemString(modules, name);
        if (found)
            return py::str(name);
    }
    return py::none();
}

py::object numStreamingActive() { return get(base_driver_class(), "_numStreamingActive"_n); }

py::object numStreamPlottingActive() {
    return get(base_driver_class(), "_numStreamPlottingActive"_n);
}

py::object _isTkType(py::handle btype) { return py::bool_(contains(btype, kTkFrame)); }
py::object _isPySide6Type(py::handle btype) { return py::bool_(contains(btype, kPySide6Frame)); }
py::object _isQt6Type(py::handle btype) { return py::bool_(contains(btype, kQt6Frame)); }
py::object _isQtType(py::handle btype) {
    return py::bool_(contains(btype, kPySide6Frame) || contains(btype, kQt6Frame));
}

py::object isPlotFrame(py::handle obj) {
    py::str btype = type_text(obj);
    return py::bool_(contains(btype, kTkFrame) || contains(btype, kPySide6Frame) ||
                     contains(btype, kQt6Frame));
}

py::object isPlotCanvas(py::handle obj) {
    py::object canvas = get(base_driver_class(), "FigureCanvas"_n);
    if (canvas.is_none())
        return py::bool_(false);
    return py::bool_(py::isinstance(obj, canvas));
}

py::object getPlotBackend() { return get(base_driver_class(), "_plotBackend"_n); }

py::object setPlotBackend(py::handle backend, py::handle init) {
    py::object cls = base_driver_class();
    py::object backends = attr("PlotBackendEnum");
    bool full = tk::truthy(init);

    // 1. The requested member.
    py::object resolved;
    if (PyUnicode_Check(backend.ptr())) {
        py::object wanted = backend.attr("lower")();
        for (py::handle mbr : backends) {
            py::object name = mbr.attr("name").attr("lower")();
            if (tk::compare(name, wanted, Py_EQ)) {
                resolved = py::reinterpret_borrow<py::object>(mbr);
                break;
            }
        }
        if (!resolved)
            fail(py::str("Invalid plot backend: ") + py::reinterpret_borrow<py::str>(backend));
    } else if (!full) {
        // Without init only a name is accepted.
        fail(py::str("Invalid plot backend: ") + tk::str_of(backend));
    } else if (py::isinstance(backend, backends)) {
        resolved = py::reinterpret_borrow<py::object>(backend);
    } else {
        py::str btype = type_text(backend);
        if (contains(btype, kTkFrame))
            resolved = backends.attr("TK");
        else if (contains(btype, kPySide6Frame))
            resolved = backends.attr("PySide6");
        else if (contains(btype, kQt6Frame))
            resolved = backends.attr("QT6");
        else
            fail(py::str("Invalid plot frame: ") + btype);
    }

    // 2. No other toolkit while plots are drawn.
    if (resolved.ptr() != get(cls, "_plotBackend"_n).ptr() &&
        above_zero(get(cls, "_numStreamPlottingActive"_n)))
        fail(py::str("Cannot change plot backend while plots are active"));

    bool automatic = tk::truthy(resolved.attr("isAuto")());
    if (!full && automatic) {
        cls.attr("_plotBackend") = resolved;
        return py::none();
    }

    // 3. Full selection: the first toolkit that loads (automatic) or the one asked for.
    py::object tk_module = py::none(), qt_core = py::none(), canvas = py::none();
    for (const Toolkit& kit : kToolkits) {
        py::object member = backends.attr(kit.member);
        if (!automatic && resolved.ptr() != member.ptr())
            continue;
        py::object failure;
        try {
            if (kit.qt)
                qt_core = from_import(kit.package, "QtCore");
            else
                tk_module = py::module_::import(kit.package);
            canvas = from_import(kit.canvas_module, kit.canvas);
            attr("matplotlib").attr("use")(kit.backend, py::arg("force") = true);
            resolved = member;
            automatic = false;
            break;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ImportError))
                throw;
            failure = e.value();
        }
        // A toolkit asked for by name that did not load completely.
        if (!automatic)
            fail(py::str(kit.install) + tk::str_of(resolved) + py::str(":\n") +
                 tk::str_of(failure) + py::str(kit.install_tail));
    }
    if (automatic)
        fail(py::str("No plot backend found: install tkinter, PySide6 or Qt6"));

    cls.attr("_plotBackend") = resolved;
    cls.attr("FigureCanvas") = canvas;
    cls.attr("tk") = tk_module;
    cls.attr("QtCore") = qt_core;
    return py::none();
}

py::object sleep(py::handle secs) {
    py::object cls = base_driver_class();
    if (!above_zero(get(cls, "_numPlotApps"_n)) &&
        !above_zero(get(cls, "_numStreamPlottingActive"_n))) {
        plain_sleep(secs);
        return py::none();
    }
    py::object backend = get(cls, "_plotBackend"_n);
    if (tk::truthy(backend.attr("isQt")())) {
        py::object qt_core = get(cls, "QtCore"_n);
        py::object loop = qt_core.attr("QEventLoop")();
        qt_core.attr("QTimer").attr("singleShot")(milliseconds(secs), loop.attr("quit"));
        loop.attr("exec")();
        return py::none();
    }
    if (tk::truthy(backend.attr("isTk")())) {
        py::object ms = milliseconds(secs);
        py::object tk_module = tk::optional_attr(cls, "tk");
        py::object root = tk_module && !tk_module.is_none()
                              ? tk::optional_attr(tk_module, "_default_root")
                              : py::object();
        if (root && !root.is_none()) {
            py::object done = tk_module.attr("IntVar")(py::arg("value") = 0);
            root.attr("after")(ms, mod("functools", "partial")(done.attr("set"), 1));
            root.attr("wait_variable")(done);
            return py::none();
        }
        py::object plt = attr("plt");
        if (!plt.is_none()) {
            plt.attr("pause")(secs);
            return py::none();
        }
    }
    // Plots ran earlier but no toolkit path applies (automatic selection again,
    // or no plotting library): a plain wait of the full time.
    plain_sleep(secs);
    return py::none();
}

}  // namespace IoddBaseDriver
}  // namespace velmora::korrin
