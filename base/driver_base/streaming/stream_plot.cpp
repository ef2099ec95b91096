// Live plot of a stream (IoddMasterDriver): figures for the plot targets,
// the plot set-up, the refresh every 200 ms on the GUI thread, tick texts.
#include "driver_base/streaming/stream_util.h"

#include <cmath>
#include <string>

namespace velmora::korrin {

namespace {

// fn(*args, **kwargs)
py::object call_with(py::handle fn, py::tuple args, py::handle kwargs) {
    return tk::steal(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
}

// A figure of dpi 100 with the caller's figure keywords (a dpi among them is
// a repeated keyword, as in a call).
py::object figure_100dpi(py::handle figKwArgs) {
    // The check has to come before the update, which would silently replace the 100 with the
    // caller's dpi instead of raising.
    if (PyMapping_HasKey(figKwArgs.ptr(), "dpi"_n.ptr()))
        tk::raise_builtin(PyExc_TypeError,
                          "Figure() got multiple values for keyword argument 'dpi'");
    py::dict kwargs;
    kwargs["dpi"_n] = tk::integer<100>();
    if (PyDict_Update(kwargs.ptr(), figKwArgs.ptr()) < 0)
        throw py::error_already_set();
    return call_with(attr("Figure"), py::tuple(), kwargs);
}

py::str backend_text(py::handle backend) { return tk::str_of(backend); }

// Does not return, so _plotConv goes on to build a canvas only when the backend fits the frame.
[[noreturn]] void cannot_plot(py::handle kind, py::handle backend) {
    tk::raise_pellisk<"DriverException">(tk::concat(
        {"Cannot plot on "_n, kind, " frame. Backend is '"_n, backend_text(backend), "'"_n}));
}

// The canvas of a Tk frame: the registered one, else a new one on a new figure.
py::object tk_canvas(py::handle self, py::handle frame, py::handle figKwArgs) {
    // Canvases are registered by frame in _plotConv. Finding one here lets a second stream on the
    // same frame reuse its canvas and leave the widgets in place.
    py::object canvases = get(self, "_plotCanvas"_n);
    py::object canvas = tk::steal(
        PyObject_CallMethodObjArgs(canvases.ptr(), "get"_n.ptr(), frame.ptr(), Py_None, nullptr));
    if (!canvas.is_none())
        return canvas;
    // A frame without a registered canvas is emptied first, so widgets the caller had placed in it
    // are destroyed.
    for (py::handle child : tk::call_method(frame, "winfo_children"_n))
        tk::call_method(child, "destroy"_n);
    py::object figure = figure_100dpi(figKwArgs);
    py::dict kwargs;
    kwargs["master"_n] = frame;
    // The canvas class comes from the base class, and the frame becomes its Tk parent through the
    // master keyword.
    return call_with(get(master::base_class(), "FigureCanvas"_n), py::make_tuple(figure), kwargs);
}

// The canvas of a Qt frame: its first child that is a figure canvas (a layout
// or another widget may come first), else a new one parented to the frame.
py::object qt_canvas(py::handle frame, py::handle figKwArgs) {
    // Unlike the Tk case this asks the frame itself and not the register, so a canvas that the
    // application put there is found as well.
    py::object canvasClass = get(master::base_class(), "FigureCanvas"_n);
    for (py::handle child : tk::call_method(frame, "children"_n))
        if (tk::is_instance(child, canvasClass))
            return tk::borrow(child);
    py::object canvas = tk::call(canvasClass, figure_100dpi(figKwArgs));
    tk::call_method(canvas, "setParent"_n, frame);
    return canvas;
}

// The title of a y data name: long names keep their head and the end of their tail.
py::object title_of(py::handle name) {
    py::str text = tk::str_of(name);
    Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    // Names of up to 57 characters stay whole, which is the longest title that plot_title returns;
    // a name of 58 is shortened.
    if (n < 58)
        return text;
    // The copy has one element per code point, so plot_title cuts between characters and never
    // inside one. The buffer belongs to this function and must go back through PyMem_Free.
    Py_UCS4* chars = PyUnicode_AsUCS4Copy(text.ptr());
    if (!chars)
        throw py::error_already_set();
    std::u32string title = streaming::plot_title(
        std::u32string_view(reinterpret_cast<const char32_t*>(chars), static_cast<std::size_t>(n)));
    // The title owns its characters by now, so the buffer is no longer needed.
    PyMem_Free(chars);
    return tk::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, title.data(),
                                               static_cast<Py_ssize_t>(title.size())));
}

// ceil(a / b) for positive counts
Py_ssize_t ceil_div(Py_ssize_t a, double b) {
    // The divisor is a double because the row limit may be a Python float; 7 fields at 3 rows give
    // ceil(2.33) = 3.
    return static_cast<Py_ssize_t>(std::ceil(static_cast<double>(a) / b));
}

// Record process data plotted as "value" or by a list of names: one plot per field.
void split_record(py::handle self, py::handle plot, py::handle iodd, py::handle maxPlotRows,
                  py::handle figKwArgs) {
    // Only a single entry is split, and only when a device description can name the fields. On
    // each early return the plot list stays as it was.
    if (tk::length(plot) != 1 || iodd.is_none())
        return;
    py::object entry = tk::item(plot, 0);
    py::object y = tk::item(entry, 2);
    // A list in the third place names the fields to plot; the text "value" asks for all of them.
    // Another single name needs no split.
    bool names = streaming::is_list(y);
    if (!names && !tk::compare(y, "value"_n, Py_EQ))
        return;
    py::object info = tk::call_method(iodd, "getProcessDataInfo"_n, ".in"_n);
    if (!tk::compare(info["type"_n], "RecordT"_n, Py_EQ))
        return;

    // The target is converted once for all fields. Each new entry then carries its own axes, so a
    // target of None does not open one figure per field.
    py::object figure = tk::call_method(self, "_plotConv"_n, tk::item(entry, 0), figKwArgs);
    py::list fields;
    if (names) {
        for (py::handle f : y)
            fields.append(f);
    } else {
        py::object described = tk::call_method(iodd, "getProcessDataFields"_n, Py_None, ".in"_n);
        for (py::handle field : tk::call_method(described, "values"_n))
            fields.append(field["name"_n]);
    }
    Py_ssize_t n = tk::length(fields);
    Py_ssize_t columns = 1, rows = n;
    // Without a limit the fields stand in one column. The test of n keeps an empty record away
    // from the second division, where the column count would be 0.
    if (tk::truthy(maxPlotRows) && n > 0) {
        double most = PyFloat_AsDouble(maxPlotRows.ptr());
        if (most == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        // The limit sets the columns, and the rows then follow from the columns. With 4 fields and
        // at most 3 rows this gives 2 columns and 2 rows, so the grid can be lower than the limit
        // allows.
        columns = ceil_div(n, most);
        rows = ceil_div(n, static_cast<double>(columns));
    }
    py::object axesClass = get(attr("plt"), "Axes"_n);
    // When the caller gave an Axes, the lines of all fields share it.
    bool shared = tk::is_instance(figure, axesClass);
    py::object existing = shared ? py::object() : get(figure, "axes"_n);
    // _plotConv clears a Figure, so its list of axes is empty here and subplots are created. Axes
    // are reused for a target that still has some, and then it needs at least one per field.
    bool reuse = existing && tk::truthy(existing);
    // Whatever follows the y name, such as the point limit, is passed on to every field's entry.
    py::object rest = tk::steal(PySequence_GetSlice(entry.ptr(), 3, PY_SSIZE_T_MAX));
    py::object xSpec = tk::item(entry, 1);

    py::list entries;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Subplot numbers start at 1 and run row by row: in a grid of 3 columns, i = 3 becomes
        // subplot 4, the first of the second row.
        py::object axes;
        if (shared)
            axes = figure;
        else if (reuse)
            axes = tk::item(existing, i);
        else
            axes = tk::call_method(figure, "add_subplot"_n, py::int_(rows), py::int_(columns),
                                   py::int_(i + 1));
        py::list e;
        e.append(axes);
        e.append(xSpec);
        e.append(tk::item(fields, i));
        for (py::handle r : rest)
            e.append(r);
        entries.append(e);
    }
    // The entries replace the content of the same list object, so plot_setup and later readers of
    // that list see one entry per field.
    if (PySequence_SetSlice(plot.ptr(), 0, PY_SSIZE_T_MAX, entries.ptr()) < 0)
        throw py::error_already_set();
}

// The line of one plot entry on its axes, with title, x label and formatter.
void set_up_entry(py::handle self, py::handle plot, Py_ssize_t index, py::handle figKwArgs) {
    py::object entry = tk::item(plot, index);
    // Entries are modified in place below and in plot_setup, so a tuple is replaced by a list,
    // both here and in the plot list.
    if (PyTuple_Check(entry.ptr())) {
        entry = tk::steal(PySequence_List(entry.ptr()));
        if (PySequence_SetItem(plot.ptr(), index, entry.ptr()) < 0)
            throw py::error_already_set();
    }
    py::object target = tk::call_method(self, "_plotConv"_n, tk::item(entry, 0), figKwArgs);
    py::object axes = target;
    if (tk::is_instance(target, attr("Figure"))) {
        // A Figure needs axes to draw on: the first existing one is taken, or one is added.
        if (!tk::truthy(get(target, "axes"_n)))
            tk::call_method(target, "add_subplot"_n);
        axes = tk::item(get(target, "axes"_n), 0);
        // With no x given, the points are numbered from 1 up to the limit in feed_plot, so the x
        // range can be fixed in advance. The axis then does not move while the window fills.
        if (tk::item(entry, 1).is_none() && tk::length(entry) > 3 && tk::truthy(tk::item(entry, 3)))
            tk::call_method(axes, "set_xlim"_n, tk::integer<1>(), tk::item(entry, 3));
    }
    // If the target is not an Axes, for example a line the caller made, it serves as the queue key
    // itself and keeps its own title and formatter.
    py::object key = tk::item(entry, 0);
    if (tk::is_instance(axes, get(attr("plt"), "Axes"_n))) {
        py::object nan = get(get(attr("plt"), "np"_n), "nan"_n);
        // The line starts with a single NaN point, which draws nothing. feed_plot discards it when
        // it builds the first data.
        py::object line = tk::item(tk::call_method(axes, "plot"_n, nan, nan, ".-"_n), 0);
        // From here on the entry holds the line instead of the target. feed_plot finds the queue
        // by it, and start_refresh_timer reaches the figure through it.
        if (PySequence_SetItem(entry.ptr(), 0, line.ptr()) < 0)
            throw py::error_already_set();
        key = line;

        py::object y = tk::item(entry, 2);
        // An existing title is kept, so on shared axes the name of the first line stays. The
        // generic "value" is no useful title and is left out.
        if (!tk::truthy(tk::call_method(axes, "get_title"_n)) &&
            !tk::compare(y, "value"_n, Py_EQ)) {
            py::dict kwargs;
            kwargs["fontsize"_n] = tk::integer<10>();
            kwargs["fontweight"_n] = "bold"_n;
            call_with(get(axes, "set_title"_n), py::make_tuple(title_of(y)), kwargs);
        }
        py::object x = tk::item(entry, 1);
        // A text names the source of the x values and doubles as the axis label, unless the axes
        // already have one. None and lists of x values get neither label nor formatter.
        if (PyUnicode_Check(x.ptr())) {
            if (!tk::truthy(tk::call_method(axes, "get_xlabel"_n)))
                tk::call_method(axes, "set_xlabel"_n, x);
            // The formatter must match the numbers from new_values: "time" yields seconds since
            // the epoch, and "minutes" yields seconds since the start, shown as MM:SS. Plain
            // "seconds" keeps the default ticks.
            py::object format;
            if (tk::compare(x, "time"_n, Py_EQ))
                format = get(self, "_timeFormat"_n);
            else if (tk::compare(x, "minutes"_n, Py_EQ))
                format = get(self, "_minutesFormat"_n);
            if (format)
                tk::call_method(get(axes, "xaxis"_n), "set_major_formatter"_n,
                                tk::call(attr("FuncFormatter"), format));
        }
    }
    // Each line gets a fresh, empty queue, which also drops data left from an earlier stream.
    // feed_plot expects the key to exist.
    py::object queues = get(self, "_plotQueues"_n);
    if (PyObject_SetItem(queues.ptr(), key.ptr(), attr("deque")().ptr()) < 0)
        throw py::error_already_set();
}

}  // namespace

namespace streaming {

// Splitting has to come first, since it changes the number of entries and replaces their targets
// with axes.
void plot_setup(py::handle self, py::handle plot, py::handle iodd, py::handle maxPlotRows,
                py::handle figKwArgs, py::handle matlabFieldNaming) {
    split_record(self, plot, iodd, maxPlotRows, figKwArgs);
    // Taken after the split, so the new entries are counted.
    Py_ssize_t n = tk::length(plot);
    for (Py_ssize_t i = 0; i < n; ++i)
        set_up_entry(self, plot, i, figKwArgs);
    // After the titles: they show the names as given.
    if (tk::truthy(matlabFieldNaming))
        for (py::handle entry : plot) {
            // The converted name is the key under which feed_plot looks up the collected values.
            // Writing it works because set_up_entry has turned tuples into lists.
            py::object y = tk::item(entry, 2);
            if (PyUnicode_Check(y.ptr()) &&
                PySequence_SetItem(entry.ptr(), 2,
                                   tk::pellisk<"_convertMatlabFieldName">()(y).ptr()) < 0)
                throw py::error_already_set();
        }
}

// Needs a finished plot_setup and a filled _pdPlot. Which timer is used depends on whether a
// canvas is registered and on the backend; the type of the stored object later tells
// _stopPlotUpdateTimer how to end it.
void start_refresh_timer(py::handle self) {
    py::object cls = master::base_class();
    py::object update = get(self, "_updatePlots"_n);
    py::object backend = get(cls, "_plotBackend"_n);
    // No registered canvas means that the figure runs in its own window, so an animation drives
    // the refresh. The first entry's line leads to that figure.
    if (!tk::truthy(get(self, "_plotCanvas"_n))) {
        py::object line = tk::item(tk::item(get(self, "_pdPlot"_n), 0), 0);
        py::dict kwargs;
        kwargs["interval"_n] = tk::integer<200>();
        // The animation has no fixed end, so cached frame data would grow with the stream.
        kwargs["cache_frame_data"_n] = Py_False;
        set(self, "_plotUpdateTimer"_n,
            call_with(attr("FuncAnimation"), py::make_tuple(get(line, "figure"_n), update),
                      kwargs));
    } else if (tk::truthy(tk::call_method(backend, "isTk"_n))) {
        // An old timer must be cancelled before its id is overwritten, or its callback would keep
        // running beside the new one.
        tk::call_method(self, "_stopPlotUpdateTimer"_n);
        py::object root = get(self, "_plotRoot"_n);
        // after fires once; _updatePlots schedules the next run itself as long as the stream is
        // active.
        py::object id = tk::call_method(root, "after"_n, tk::integer<200>(), update);
        // A list and not a tuple, because _updatePlots puts the id of each new run into the second
        // place.
        py::list timer;
        timer.append(root);
        timer.append(id);
        set(self, "_plotUpdateTimer"_n, timer);
        add_to_counter("_numPlotApps"_n, 1);
    } else if (tk::truthy(tk::call_method(backend, "isQt"_n))) {
        // A QTimer repeats on its own, so _updatePlots does not have to start it again. The
        // attribute set below keeps it alive.
        py::object timer = get(get(cls, "QtCore"_n), "QTimer"_n)();
        tk::call_method(timer, "setInterval"_n, tk::integer<200>());
        tk::call_method(get(timer, "timeout"_n), "connect"_n, update);
        tk::call_method(timer, "start"_n);
        set(self, "_plotUpdateTimer"_n, timer);
        add_to_counter("_numPlotApps"_n, 1);
    }
}

}  // namespace streaming

namespace IoddMasterDriver {

py::object _plotConv(py::handle self, py::handle pl, py::handle figKwArgs) {
    // This changes the caller's dictionary, but a layout already given there wins.
    tk::call_method(figKwArgs, "setdefault"_n, "layout"_n, "constrained"_n);
    py::object cls = master::base_class();
    py::object target = tk::borrow(pl);
    py::object frame;
    // A number selects the pyplot figure with that number, which may already be open; it is then
    // cleared at the end like any other figure.
    if (target.is_none() || PyLong_Check(target.ptr()) || PyFloat_Check(target.ptr())) {
        py::tuple args = target.is_none() ? py::tuple() : py::make_tuple(target);
        target = call_with(get(attr("plt"), "figure"_n), args, figKwArgs);
        tk::call_method(target, "show"_n);
    } else if (tk::truthy(tk::call_method(cls, "isPlotFrame"_n, target))) {
        frame = target;
        // The toolkit is recognised from the text of the frame's type, not by an instance check
        // against toolkit classes.
        py::str type = tk::str_of(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(frame.ptr()))));
        py::object backend = get(cls, "_plotBackend"_n);
        if (tk::truthy(tk::call_method(cls, "_isTkType"_n, type))) {
            // A frame of one toolkit cannot hold a canvas of the other, so a mismatch is reported
            // before any widget is destroyed or created.
            if (!tk::truthy(tk::call_method(backend, "isTk"_n)))
                cannot_plot("Tk"_n, backend);
            target = tk_canvas(self, frame, figKwArgs);
        } else if (tk::truthy(tk::call_method(cls, "_isPySide6Type"_n, type)) ||
                   tk::truthy(tk::call_method(cls, "_isQt6Type"_n, type))) {
            if (!tk::truthy(tk::call_method(backend, "isQt"_n)))
                cannot_plot("Qt"_n, backend);
            target = qt_canvas(frame, figKwArgs);
        }
    }
    // Reached both with a canvas the caller passed and with one made or found above.
    if (tk::truthy(tk::call_method(cls, "isPlotCanvas"_n, target))) {
        py::object figure = get(target, "figure"_n);
        py::object canvases = get(self, "_plotCanvas"_n);
        if (tk::truthy(tk::call_method(get(cls, "_plotBackend"_n), "isTk"_n))) {
            py::object widget = tk::call_method(target, "get_tk_widget"_n);
            // A Tk canvas passed directly has no frame yet; the parent of its widget takes that
            // role, so it is registered as well.
            frame = get(widget, "master"_n);
            // Removing the old entry lets the registration below store the present canvas, even if
            // the frame had another one before. The top-level window is kept because the refresh
            // is scheduled on it.
            tk::call_method(canvases, "pop"_n, frame, Py_None);
            set(self, "_plotRoot"_n, tk::call_method(widget, "winfo_toplevel"_n));
        }
        // For Qt the frame is known only if the caller passed one. A bare Qt canvas is therefore
        // not registered, and start_refresh_timer may then choose the animation.
        if (frame && tk::is_instance(target, get(cls, "FigureCanvas"_n)) &&
            !PySequence_Contains(canvases.ptr(), frame.ptr())) {
            if (PyObject_SetItem(canvases.ptr(), frame.ptr(), target.ptr()) < 0)
                throw py::error_already_set();
        }
        target = figure;
    }
    // Old axes and lines go away for every Figure, including one the caller made. An Axes passed
    // as target is not touched.
    if (tk::is_instance(target, attr("Figure")))
        tk::call_method(target, "clf"_n);
    return target;
}

py::object getPlotCanvas(py::handle self) {
    return tk::steal(
        PySequence_List(tk::call_method(get(self, "_plotCanvas"_n), "values"_n).ptr()));
}

// For example, 125.7 gives "02:05" and 3725 gives "62:05".
py::object _minutesFormat(py::handle x, py::handle) {
    double value = PyFloat_AsDouble(x.ptr());
    if (value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    if (auto text = streaming::minutes_text(value))
        return py::str(*text);
    // Very large values, NaN and infinities: the interpreter's own arithmetic.
    py::object minutes = tk::steal(
        PyNumber_Long(tk::steal(PyNumber_FloorDivide(x.ptr(), py::int_(60).ptr())).ptr()));
    // What remains after whole minutes: x = 125 leaves 125 - 60 × 2 = 5. NaN and infinities do not
    // get this far, since their quotient is NaN and its conversion to int raises ValueError.
    py::object rest = tk::steal(PyNumber_Subtract(
        x.ptr(), tk::steal(PyNumber_Multiply(py::int_(60).ptr(), minutes.ptr())).ptr()));
    // Fractions of a second are cut off, not rounded, so 59.9 shows as 59 and never as 60.
    py::object seconds = tk::steal(PyNumber_Long(rest.ptr()));
    return tk::concat({tk::steal(PyObject_Format(minutes.ptr(), "02"_n.ptr())), ":"_n,
                       tk::steal(PyObject_Format(seconds.ptr(), "02"_n.ptr()))});
}

py::object _timeFormat(py::handle x, py::handle) {
    py::object datetime = get(attr("datetime"), "datetime"_n);
    return tk::call_method(tk::call_method(datetime, "fromtimestamp"_n, x), "strftime"_n,
                           "%H:%M:%S"_n);
}

py::object _updatePlots(py::handle self, py::handle) {
    // Flushing the canvas events below can run this callback again from within itself. The flag
    // makes the inner call return at once, before it would ask for the mutex that the outer one
    // holds.
    if (tk::truthy(get(self, "_plotCbAct"_n)))
        return py::none();
    set(self, "_plotCbAct"_n, Py_True);
    try {
        {
            // The same mutex guards the queues in feed_plot. It is held until the drawing is done
            // and released before the timer is handled.
            py::object mutex = get(self, "_plotMutex"_n);
            tk::Hold held(mutex);
            if (tk::truthy(get(self, "_plotDataAvail"_n))) {
                py::object queues = get(self, "_plotQueues"_n);
                py::object categories = get(self, "_plotCategories"_n);
                py::object last;
                for (py::handle pair : tk::call_method(queues, "items"_n)) {
                    auto [line, queue] = tk::unpack_pair(pair);
                    // Remembered even if its queue is empty, so there is a canvas to redraw as
                    // soon as one line exists.
                    last = line;
                    if (!tk::truthy(queue))
                        continue;
                    // A pair holds the complete x and y data of the line, not an increment, so the
                    // newest one is enough.
                    py::object data = tk::call_method(queue, "pop"_n);
                    tk::call_method(line, "set_data"_n, tk::item(data, 0), tk::item(data, 1));
                    py::object axes = get(line, "axes"_n);
                    py::object names = tk::steal(PyObject_CallMethodObjArgs(
                        categories.ptr(), "get"_n.ptr(), line.ptr(), Py_None, nullptr));
                    // Lines with text values have a list whose positions are their y values: with
                    // ["off", "on"] the ticks 0 and 1 get these names. The ticks are set first so
                    // that their number matches the labels.
                    if (tk::truthy(names)) {
                        tk::call_method(axes, "set_yticks"_n,
                                        mod("builtins", "range")(tk::length(names)));
                        tk::call_method(axes, "set_yticklabels"_n, names);
                    }
                    // New data does not update the limits of the axes by itself; they are
                    // recomputed first and then applied to the view.
                    tk::call_method(axes, "relim"_n);
                    tk::call_method(axes, "autoscale_view"_n);
                }
                if (last) {
                    py::object canvas = get(get(last, "figure"_n), "canvas"_n);
                    try {
                        // One draw request after all lines have their data, instead of one per
                        // line.
                        tk::call_method(canvas, "draw_idle"_n);
                        if (!tk::truthy(attr("IS_DARWIN")))
                            tk::call_method(canvas, "flush_events"_n);
                    } catch (py::error_already_set& e) {
                        // An ordinary drawing error is logged and the refresh goes on.
                        // KeyboardInterrupt and SystemExit are not derived from Exception and pass
                        // through.
                        if (!e.matches(PyExc_Exception))
                            throw;
                        streaming::log(api_logger(), "warning"_n,
                                       "Failed to update plot drawing: %s"_n, e.value());
                    }
                }
            }
        }
        py::object updater = get(self, "_plotUpdateTimer"_n);
        // While the stream runs, a Tk timer is armed for its next run; the animation and the
        // QTimer need no help.
        if (!get(self, "_pdTimer"_n).is_none()) {
            if (PyList_Check(updater.ptr())) {
                py::object id = tk::call_method(tk::item(updater, 0), "after"_n, tk::integer<200>(),
                                                get(self, "_updatePlots"_n));
                // The stored id must be that of the pending run, since _stopPlotUpdateTimer
                // cancels by it.
                if (PySequence_SetItem(updater.ptr(), 1, id.ptr()) < 0)
                    throw py::error_already_set();
            }
        } else {
            // The stream has ended. Stopping comes after the drawing above, so data queued last is
            // still shown.
            tk::call_method(self, "_stopPlotUpdateTimer"_n);
        }
    } catch (...) {
        tk::pass_forced_unwind();
        set(self, "_plotCbAct"_n, Py_False);
        throw;
    }
    set(self, "_plotCbAct"_n, Py_False);
    return py::none();
}

py::object _stopPlotUpdateTimer(py::handle self) {
    py::object timer = get(self, "_plotUpdateTimer"_n);
    if (timer.is_none())
        return py::none();
    // Let go of the timer also when stopping it fails (a window closed early).
    tk::ScopedAttr clear(self, "_plotUpdateTimer"_n, timer, Py_None);
    // May be empty or None when Qt is not in use, hence the test before QTimer is looked up in it.
    py::object qtCore = get(master::base_class(), "QtCore"_n);
    if (tk::is_instance(timer, streaming::optional_module_attr("FuncAnimation"))) {
        tk::call_method(timer, "pause"_n);
    } else if (tk::truthy(qtCore) && tk::is_instance(timer, get(qtCore, "QTimer"_n))) {
        tk::call_method(timer, "stop"_n);
    } else if (PyList_Check(timer.ptr())) {
        // The list form belongs to Tk: the window at position 0 cancels the pending run at
        // position 1.
        tk::call_method(tk::item(timer, 0), "after_cancel"_n, tk::item(timer, 1));
    }
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
