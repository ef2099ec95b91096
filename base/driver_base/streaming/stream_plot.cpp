// Live plot of a stream (IoddMasterDriver): figures for the plot targets,
// the plot set-up, the refresh every 200 ms on the GUI thread, tick texts.
#include "driver_base/streaming/stream_util.h"

#include <cmath>
#include <string>

namespace velmora::korrin {

namespace {

py::object borrow(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

bool is_instance(py::handle obj, py::handle cls) {
    if (!cls || cls.is_none())
        return false;
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0)
        throw py::error_already_set();
    return r == 1;
}

// fn(*args, **kwargs)
py::object call_with(py::handle fn, py::tuple args, py::handle kwargs) {
    return tk::steal(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
}

// A figure of dpi 100 with the caller's figure keywords (a dpi among them is
// a repeated keyword, as in a call).
py::object figure_100dpi(py::handle figKwArgs) {
    if (PyMapping_HasKey(figKwArgs.ptr(), tk::name<"dpi">().ptr()))
        tk::raise_builtin(PyExc_TypeError,
                          "Figure() got multiple values for keyword argument 'dpi'");
    py::dict kwargs;
    kwargs[tk::name<"dpi">()] = tk::integer<100>();
    if (PyDict_Update(kwargs.ptr(), figKwArgs.ptr()) < 0)
        throw py::error_already_set();
    return call_with(attr("Figure"), py::tuple(), kwargs);
}

py::str backend_text(py::handle backend) { return tk::str_of(backend); }

[[noreturn]] void cannot_plot(py::handle kind, py::handle backend) {
    tk::raise(tk::pellisk<"DriverException">(),
              tk::concat({tk::name<"Cannot plot on ">(), kind,
                              tk::name<" frame. Backend is '">(), backend_text(backend),
                              tk::name<"'">()}));
}

// The canvas of a Tk frame: the registered one, else a new one on a new figure.
py::object tk_canvas(py::handle self, py::handle frame, py::handle figKwArgs) {
    py::object canvases = get(self, tk::name<"_plotCanvas">());
    py::object canvas = tk::steal(PyObject_CallMethodObjArgs(
        canvases.ptr(), tk::name<"get">().ptr(), frame.ptr(), Py_None, nullptr));
    if (!canvas.is_none())
        return canvas;
    for (py::handle child : tk::call_method(frame, tk::name<"winfo_children">()))
        tk::call_method(child, tk::name<"destroy">());
    py::object figure = figure_100dpi(figKwArgs);
    py::dict kwargs;
    kwargs[tk::name<"master">()] = frame;
    return call_with(get(master::base_class(), tk::name<"FigureCanvas">()),
                     py::make_tuple(figure), kwargs);
}

// The canvas of a Qt frame: its first child that is a figure canvas (a layout
// or another widget may come first), else a new one parented to the frame.
py::object qt_canvas(py::handle frame, py::handle figKwArgs) {
    py::object canvasClass = get(master::base_class(), tk::name<"FigureCanvas">());
    for (py::handle child : tk::call_method(frame, tk::name<"children">()))
        if (is_instance(child, canvasClass))
            return borrow(child);
    py::object canvas = tk::call(canvasClass, figure_100dpi(figKwArgs));
    tk::call_method(canvas, tk::name<"setParent">(), frame);
    return canvas;
}

// The title of a y data name: long names keep their head and the end of their tail.
py::object title_of(py::handle name) {
    py::str text = tk::str_of(name);
    Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    if (n < 58)
        return std::move(text);
    Py_UCS4* chars = PyUnicode_AsUCS4Copy(text.ptr());
    if (!chars)
        throw py::error_already_set();
    std::u32string title = stream::plot_title(
        std::u32string_view(reinterpret_cast<const char32_t*>(chars), static_cast<std::size_t>(n)));
    PyMem_Free(chars);
    return tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, title.data(),
                                               static_cast<Py_ssize_t>(title.size())));
}

// ceil(a / b) for positive counts
Py_ssize_t ceil_div(Py_ssize_t a, double b) {
    return static_cast<Py_ssize_t>(std::ceil(static_cast<double>(a) / b));
}

// Record process data plotted as "value" or by a list of names: one plot per field.
void split_record(py::handle self, py::handle plot, py::handle iodd, py::handle maxPlotRows,
                  py::handle figKwArgs) {
    if (tk::length(plot) != 1 || iodd.is_none())
        return;
    py::object entry = tk::item(plot, 0);
    py::object y = tk::item(entry, 2);
    bool names = streaming::is_list(y);
    if (!names && !tk::compare(y, tk::name<"value">(), Py_EQ))
        return;
    py::object info = tk::call_method(iodd, tk::name<"getProcessDataInfo">(), tk::name<".in">());
    if (!tk::compare(info[tk::name<"type">()], tk::name<"RecordT">(), Py_EQ))
        return;

    py::object figure = tk::call_method(self, tk::name<"_plotConv">(), tk::item(entry, 0), figKwArgs);
    py::list fields;
    if (names) {
        for (py::handle f : y)
            fields.append(f);
    } else {
        py::object described =
            tk::call_method(iodd, tk::name<"getProcessDataFields">(), Py_None, tk::name<".in">());
        for (py::handle field : tk::call_method(described, tk::name<"values">()))
            fields.append(field[tk::name<"name">()]);
    }
    Py_ssize_t n = tk::length(fields);
    Py_ssize_t columns = 1, rows = n;
    if (tk::truthy(maxPlotRows) && n > 0) {
        double most = PyFloat_AsDouble(maxPlotRows.ptr());
        if (most == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        columns = ceil_div(n, most);
        rows = ceil_div(n, static_cast<double>(columns));
    }
    py::object axesClass = get(attr("plt"), tk::name<"Axes">());
    bool shared = is_instance(figure, axesClass);
    py::object existing = shared ? py::object() : get(figure, tk::name<"axes">());
    bool reuse = existing && tk::truthy(existing);
    py::object rest = tk::steal(PySequence_GetSlice(entry.ptr(), 3, PY_SSIZE_T_MAX));
    py::object xSpec = tk::item(entry, 1);

    py::list entries;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object axes;
        if (shared)
            axes = figure;
        else if (reuse)
            axes = tk::item(existing, i);
        else
            axes = tk::call_method(figure, tk::name<"add_subplot">(), py::int_(rows), py::int_(columns),
                        py::int_(i + 1));
        py::list e;
        e.append(axes);
        e.append(xSpec);
        e.append(tk::item(fields, i));
        for (py::handle r : rest)
            e.append(r);
        entries.append(e);
    }
    if (PySequence_SetSlice(plot.ptr(), 0, PY_SSIZE_T_MAX, entries.ptr()) < 0)
        throw py::error_already_set();
}

// The line of one plot entry on its axes, with title, x label and formatter.
void set_up_entry(py::handle self, py::handle plot, Py_ssize_t index, py::handle figKwArgs) {
    py::object entry = tk::item(plot, index);
    if (PyTuple_Check(entry.ptr())) {
        entry = tk::steal(PySequence_List(entry.ptr()));
        if (PySequence_SetItem(plot.ptr(), index, entry.ptr()) < 0)
            throw py::error_already_set();
    }
    py::object target = tk::call_method(self, tk::name<"_plotConv">(), tk::item(entry, 0), figKwArgs);
    py::object axes = target;
    if (is_instance(target, attr("Figure"))) {
        if (!tk::truthy(get(target, tk::name<"axes">())))
            tk::call_method(target, tk::name<"add_subplot">());
        axes = tk::item(get(target, tk::name<"axes">()), 0);
        if (tk::item(entry, 1).is_none() && tk::length(entry) > 3 && tk::truthy(tk::item(entry, 3)))
            tk::call_method(axes, tk::name<"set_xlim">(), tk::integer<1>(), tk::item(entry, 3));
    }
    py::object key = tk::item(entry, 0);
    if (is_instance(axes, get(attr("plt"), tk::name<"Axes">()))) {
        py::object nan = get(get(attr("plt"), tk::name<"np">()), tk::name<"nan">());
        py::object line = tk::item(tk::call_method(axes, tk::name<"plot">(), nan, nan, tk::name<".-">()), 0);
        if (PySequence_SetItem(entry.ptr(), 0, line.ptr()) < 0)
            throw py::error_already_set();
        key = line;

        py::object y = tk::item(entry, 2);
        if (!tk::truthy(tk::call_method(axes, tk::name<"get_title">())) &&
            !tk::compare(y, tk::name<"value">(), Py_EQ)) {
            py::dict kwargs;
            kwargs[tk::name<"fontsize">()] = tk::integer<10>();
            kwargs[tk::name<"fontweight">()] = tk::name<"bold">();
            call_with(get(axes, tk::name<"set_title">()), py::make_tuple(title_of(y)), kwargs);
        }
        py::object x = tk::item(entry, 1);
        if (PyUnicode_Check(x.ptr())) {
            if (!tk::truthy(tk::call_method(axes, tk::name<"get_xlabel">())))
                tk::call_method(axes, tk::name<"set_xlabel">(), x);
            py::object format;
            if (tk::compare(x, tk::name<"time">(), Py_EQ))
                format = get(self, tk::name<"_timeFormat">());
            else if (tk::compare(x, tk::name<"minutes">(), Py_EQ))
                format = get(self, tk::name<"_minutesFormat">());
            if (format)
                tk::call_method(get(axes, tk::name<"xaxis">()), tk::name<"set_major_formatter">(),
                     tk::call(attr("FuncFormatter"), format));
        }
    }
    py::object queues = get(self, tk::name<"_plotQueues">());
    if (PyObject_SetItem(queues.ptr(), key.ptr(), attr("deque")().ptr()) < 0)
        throw py::error_already_set();
}

}  // namespace

namespace streaming {

void plot_setup(py::handle self, py::handle plot, py::handle iodd, py::handle maxPlotRows,
                py::handle figKwArgs, py::handle matlabFieldNaming) {
    split_record(self, plot, iodd, maxPlotRows, figKwArgs);
    Py_ssize_t n = tk::length(plot);
    for (Py_ssize_t i = 0; i < n; ++i)
        set_up_entry(self, plot, i, figKwArgs);
    // After the titles: they show the names as given.
    if (tk::truthy(matlabFieldNaming))
        for (py::handle entry : plot) {
            py::object y = tk::item(entry, 2);
            if (PyUnicode_Check(y.ptr()) &&
                PySequence_SetItem(entry.ptr(), 2,
                                   tk::pellisk<"_convertMatlabFieldName">()(y).ptr()) < 0)
                throw py::error_already_set();
        }
}

void start_refresh_timer(py::handle self) {
    py::object cls = master::base_class();
    py::object update = get(self, tk::name<"_updatePlots">());
    py::object backend = get(cls, tk::name<"_plotBackend">());
    if (!tk::truthy(get(self, tk::name<"_plotCanvas">()))) {
        py::object line = tk::item(tk::item(get(self, tk::name<"_pdPlot">()), 0), 0);
        py::dict kwargs;
        kwargs[tk::name<"interval">()] = tk::integer<200>();
        kwargs[tk::name<"cache_frame_data">()] = Py_False;
        set(self, tk::name<"_plotUpdateTimer">(),
            call_with(attr("FuncAnimation"), py::make_tuple(get(line, tk::name<"figure">()), update),
                      kwargs));
    } else if (tk::truthy(tk::call_method(backend, tk::name<"isTk">()))) {
        tk::call_method(self, tk::name<"_stopPlotUpdateTimer">());
        py::object root = get(self, tk::name<"_plotRoot">());
        py::object id = tk::call_method(root, tk::name<"after">(), tk::integer<200>(), update);
        py::list timer;
        timer.append(root);
        timer.append(id);
        set(self, tk::name<"_plotUpdateTimer">(), timer);
        add_to_counter(tk::name<"_numPlotApps">(), 1);
    } else if (tk::truthy(tk::call_method(backend, tk::name<"isQt">()))) {
        py::object timer = get(get(cls, tk::name<"QtCore">()), tk::name<"QTimer">())();
        tk::call_method(timer, tk::name<"setInterval">(), tk::integer<200>());
        tk::call_method(get(timer, tk::name<"timeout">()), tk::name<"connect">(), update);
        tk::call_method(timer, tk::name<"start">());
        set(self, tk::name<"_plotUpdateTimer">(), timer);
        add_to_counter(tk::name<"_numPlotApps">(), 1);
    }
}

}  // namespace streaming

namespace IoddMasterDriver {

py::object _plotConv(py::handle self, py::handle pl, py::handle figKwArgs) {
    tk::call_method(figKwArgs, tk::name<"setdefault">(), tk::name<"layout">(), tk::name<"constrained">());
    py::object cls = master::base_class();
    py::object target = borrow(pl);
    py::object frame;
    if (target.is_none() || PyLong_Check(target.ptr()) || PyFloat_Check(target.ptr())) {
        py::tuple args = target.is_none() ? py::tuple() : py::make_tuple(target);
        target = call_with(get(attr("plt"), tk::name<"figure">()), args, figKwArgs);
        tk::call_method(target, tk::name<"show">());
    } else if (tk::truthy(tk::call_method(cls, tk::name<"isPlotFrame">(), target))) {
        frame = target;
        py::str type = tk::str_of(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(frame.ptr()))));
        py::object backend = get(cls, tk::name<"_plotBackend">());
        if (tk::truthy(tk::call_method(cls, tk::name<"_isTkType">(), type))) {
            if (!tk::truthy(tk::call_method(backend, tk::name<"isTk">())))
                cannot_plot(tk::name<"Tk">(), backend);
            target = tk_canvas(self, frame, figKwArgs);
        } else if (tk::truthy(tk::call_method(cls, tk::name<"_isPySide6Type">(), type)) ||
                   tk::truthy(tk::call_method(cls, tk::name<"_isQt6Type">(), type))) {
            if (!tk::truthy(tk::call_method(backend, tk::name<"isQt">())))
                cannot_plot(tk::name<"Qt">(), backend);
            target = qt_canvas(frame, figKwArgs);
        }
    }
    if (tk::truthy(tk::call_method(cls, tk::name<"isPlotCanvas">(), target))) {
        py::object figure = get(target, tk::name<"figure">());
        py::object canvases = get(self, tk::name<"_plotCanvas">());
        if (tk::truthy(tk::call_method(get(cls, tk::name<"_plotBackend">()), tk::name<"isTk">()))) {
            py::object widget = tk::call_method(target, tk::name<"get_tk_widget">());
            frame = get(widget, tk::name<"master">());
            tk::call_method(canvases, tk::name<"pop">(), frame, Py_None);
            set(self, tk::name<"_plotRoot">(), tk::call_method(widget, tk::name<"winfo_toplevel">()));
        }
        if (frame && is_instance(target, get(cls, tk::name<"FigureCanvas">())) &&
            !PySequence_Contains(canvases.ptr(), frame.ptr())) {
            if (PyObject_SetItem(canvases.ptr(), frame.ptr(), target.ptr()) < 0)
                throw py::error_already_set();
        }
        target = figure;
    }
    if (is_instance(target, attr("Figure")))
        tk::call_method(target, tk::name<"clf">());
    return target;
}

py::object getPlotCanvas(py::handle self) {
    return tk::steal(PySequence_List(
        tk::call_method(get(self, tk::name<"_plotCanvas">()), tk::name<"values">()).ptr()));
}

py::object _minutesFormat(py::handle x, py::handle) {
    double value = PyFloat_AsDouble(x.ptr());
    if (value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    if (auto text = stream::minutes_text(value))
        return py::str(*text);
    // Very large values, NaN and infinities: the interpreter's own arithmetic.
    py::object minutes = tk::steal(PyNumber_Long(
        tk::steal(PyNumber_FloorDivide(x.ptr(), py::int_(60).ptr())).ptr()));
    py::object rest = tk::steal(PyNumber_Subtract(
        x.ptr(), tk::steal(PyNumber_Multiply(py::int_(60).ptr(), minutes.ptr())).ptr()));
    py::object seconds = tk::steal(PyNumber_Long(rest.ptr()));
    return tk::concat({tk::steal(PyObject_Format(minutes.ptr(), tk::name<"02">().ptr())),
                           tk::name<":">(),
                           tk::steal(PyObject_Format(seconds.ptr(), tk::name<"02">().ptr()))});
}

py::object _timeFormat(py::handle x, py::handle) {
    py::object datetime = get(attr("datetime"), tk::name<"datetime">());
    return tk::call_method(tk::call_method(datetime, tk::name<"fromtimestamp">(), x), tk::name<"strftime">(),
                tk::name<"%H:%M:%S">());
}

py::object _updatePlots(py::handle self, py::handle) {
    if (tk::truthy(get(self, tk::name<"_plotCbAct">())))
        return py::none();
    set(self, tk::name<"_plotCbAct">(), Py_True);
    try {
        {
            py::object mutex = get(self, tk::name<"_plotMutex">());
            tk::Hold held(mutex);
            if (tk::truthy(get(self, tk::name<"_plotDataAvail">()))) {
                py::object queues = get(self, tk::name<"_plotQueues">());
                py::object categories = get(self, tk::name<"_plotCategories">());
                py::object last;
                for (py::handle pair : tk::call_method(queues, tk::name<"items">())) {
                    auto [line, queue] = tk::unpack_pair(pair);
                    last = line;
                    if (!tk::truthy(queue))
                        continue;
                    py::object data = tk::call_method(queue, tk::name<"pop">());
                    tk::call_method(line, tk::name<"set_data">(), tk::item(data, 0), tk::item(data, 1));
                    py::object axes = get(line, tk::name<"axes">());
                    py::object names = tk::steal(PyObject_CallMethodObjArgs(
                        categories.ptr(), tk::name<"get">().ptr(), line.ptr(), Py_None, nullptr));
                    if (tk::truthy(names)) {
                        tk::call_method(axes, tk::name<"set_yticks">(),
                             mod("builtins", "range")(tk::length(names)));
                        tk::call_method(axes, tk::name<"set_yticklabels">(), names);
                    }
                    tk::call_method(axes, tk::name<"relim">());
                    tk::call_method(axes, tk::name<"autoscale_view">());
                }
                if (last) {
                    py::object canvas = get(get(last, tk::name<"figure">()), tk::name<"canvas">());
                    try {
                        tk::call_method(canvas, tk::name<"draw_idle">());
                        if (!tk::truthy(attr("IS_DARWIN")))
                            tk::call_method(canvas, tk::name<"flush_events">());
                    } catch (py::error_already_set& e) {
                        if (!e.matches(PyExc_Exception))
                            throw;
                        streaming::log(api_logger(), tk::name<"warning">(),
                                       tk::name<"Failed to update plot drawing: %s">(), e.value());
                    }
                }
            }
        }
        py::object updater = get(self, tk::name<"_plotUpdateTimer">());
        if (!get(self, tk::name<"_pdTimer">()).is_none()) {
            if (PyList_Check(updater.ptr())) {
                py::object id = tk::call_method(tk::item(updater, 0), tk::name<"after">(), tk::integer<200>(),
                                     get(self, tk::name<"_updatePlots">()));
                if (PySequence_SetItem(updater.ptr(), 1, id.ptr()) < 0)
                    throw py::error_already_set();
            }
        } else {
            tk::call_method(self, tk::name<"_stopPlotUpdateTimer">());
        }
    } catch (...) {
        set(self, tk::name<"_plotCbAct">(), Py_False);
        throw;
    }
    set(self, tk::name<"_plotCbAct">(), Py_False);
    return py::none();
}

py::object _stopPlotUpdateTimer(py::handle self) {
    py::object timer = get(self, tk::name<"_plotUpdateTimer">());
    if (timer.is_none())
        return py::none();
    // Let go of the timer also when stopping it fails (a window closed early).
    struct Clear {
        py::handle self;
        ~Clear() {
            PyObject *type, *value, *tb;
            PyErr_Fetch(&type, &value, &tb);
            if (PyObject_SetAttr(self.ptr(), tk::name<"_plotUpdateTimer">().ptr(), Py_None) < 0)
                PyErr_WriteUnraisable(self.ptr());
            PyErr_Restore(type, value, tb);
        }
    } clear{self};
    py::object qtCore = get(master::base_class(), tk::name<"QtCore">());
    if (is_instance(timer, streaming::optional_module_attr("FuncAnimation"))) {
        tk::call_method(timer, tk::name<"pause">());
    } else if (tk::truthy(qtCore) && is_instance(timer, get(qtCore, tk::name<"QTimer">()))) {
        tk::call_method(timer, tk::name<"stop">());
    } else if (PyList_Check(timer.ptr())) {
        tk::call_method(tk::item(timer, 0), tk::name<"after_cancel">(), tk::item(timer, 1));
    }
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
