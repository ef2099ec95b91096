// One streaming step (IoddMasterDriver.readStreamProcessData): take the
// samples available now, stamp and decode them, and hand each to the CSV
// file and the table; then feed the plot queues and call the callback once.
#include "driver_base/streaming/stream_util.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velmora::korrin {

namespace {

void append(py::handle list, py::handle value) {
    if (PyList_Append(list.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

// The raw bytes of a sample as "01 A2 FF".
py::object hex_cell(py::handle sample) {
    // Bytes and bytearrays are formatted directly from their buffer; other kinds of sample go
    // through the Python helper.
    if (PyBytes_Check(sample.ptr()) || PyByteArray_Check(sample.ptr())) {
        bool bytes = PyBytes_Check(sample.ptr());
        auto* data = reinterpret_cast<const unsigned char*>(
            bytes ? PyBytes_AS_STRING(sample.ptr()) : PyByteArray_AS_STRING(sample.ptr()));
        Py_ssize_t size =
            bytes ? PyBytes_GET_SIZE(sample.ptr()) : PyByteArray_GET_SIZE(sample.ptr());
        // The size is passed along because a zero byte is ordinary data here and does not end the
        // sample.
        std::string text = streaming::hex_text(data, static_cast<std::size_t>(size), " ");
        return tk::steal(
            PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    }
    return tk::pellisk<"toHexDelim">()(sample, " "_n);
}

// [first, values of the record in order] or [first, value]
py::list cells(py::handle first, py::handle value, bool record) {
    // One row for the CSV writer or the table. A record is spread over several cells in the order
    // of its dictionary, so that order has to match the columns.
    py::list row;
    append(row, first);
    if (record) {
        PyObject *key, *v;
        Py_ssize_t pos = 0;
        // A dictionary subclass may define its own values(), so the direct walk is kept to exact
        // dictionaries.
        if (PyDict_CheckExact(value.ptr())) {
            while (PyDict_Next(value.ptr(), &pos, &key, &v))
                append(row, v);
        } else {
            for (py::handle v2 : tk::call_method(value, "values"_n))
                append(row, v2);
        }
    } else {
        append(row, value);
    }
    return row;
}

// The data a step collects for the plot and the callback.
struct Collected {
    // The lists run in parallel: position i of index, time and value, or of records, belongs to
    // the same sample. For records, each column also grows by one value per sample.
    bool isDict = false;
    py::list index, time, value, records;
    py::dict columns;  // data name -> values, for record tables

    // row counts from 1 over the whole stream, not from the start of the step.
    void add(Py_ssize_t row, py::handle stamp, py::handle decoded) {
        append(index, py::int_(row));
        append(time, stamp);
        if (!isDict) {
            // A mutable byte array is plotted as its unsigned big-endian integer.
            if (PyByteArray_Check(decoded.ptr()))
                append(value, tk::call_method(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                              "from_bytes"_n, decoded, "big"_n));
            else
                append(value, decoded);
            return;
        }
        append(records, decoded);
        for (py::handle pair : tk::call_method(decoded, "items"_n)) {
            auto [key, v] = tk::unpack_pair(pair);
            // The columns are created beforehand from the table's names, so a name not among them
            // raises KeyError. A null result without a Python error means just that; with one, the
            // lookup itself failed and its error is kept.
            PyObject* column = PyDict_GetItemWithError(columns.ptr(), key.ptr());
            if (!column) {
                if (!PyErr_Occurred())
                    PyErr_SetObject(PyExc_KeyError, key.ptr());
                throw py::error_already_set();
            }
            append(column, v);
        }
    }

    // Tuples are copies, so a callback that gets them cannot change the collected lists.
    py::dict data() const {
        py::dict d;
        d["index"_n] = py::tuple(index);
        d["time"_n] = py::tuple(time);
        if (!isDict) {
            d["value"_n] = py::tuple(value);
        } else {
            PyObject *key, *column;
            Py_ssize_t pos = 0;
            while (PyDict_Next(columns.ptr(), &pos, &key, &column))
                d[key] = py::tuple(py::reinterpret_borrow<py::object>(column));
        }
        return d;
    }
};

double timestamp(py::handle stamp) {
    double t = PyFloat_AsDouble(tk::call_method(stamp, "timestamp"_n).ptr());
    // -1.0 is also the true result for one second before the epoch, so the error indicator
    // decides.
    if (t == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return t;
}

// The new values of one part of a plot line.
py::object new_values(py::handle self, py::handle name, const py::dict& cdata) {
    // "seconds" and "minutes" produce the same numbers, seconds since _pdInitialTime, and differ
    // only in the tick format chosen by set_up_entry. "time" gives seconds since the epoch, and
    // any other name must be a key of the collected data.
    bool time = tk::compare(name, "time"_n, Py_EQ);
    bool since =
        !time && (tk::compare(name, "seconds"_n, Py_EQ) || tk::compare(name, "minutes"_n, Py_EQ));
    if (!time && !since)
        return tk::steal(PyObject_GetItem(cdata.ptr(), name.ptr()));
    double origin = since ? timestamp(get(self, "_pdInitialTime"_n)) : 0.0;
    py::list values;
    for (py::handle stamp : cdata["time"_n])
        append(values, py::float_(timestamp(stamp) - origin));
    return values;
}

// Text values become their positions in the line's category list.
py::object categorised(py::handle categories, py::handle line, py::object values) {
    py::object list = tk::steal(
        PyObject_CallMethodObjArgs(categories.ptr(), "get"_n.ptr(), line.ptr(), Py_None, nullptr));
    // The first value of a line decides: text starts a category list, and from then on every value
    // of that line is looked up in it. Since values[0] is read, the list must not be empty;
    // feed_plot is called only after at least one recorded row.
    bool known = !list.is_none() && tk::length(list) > 0;
    if (!known && !PyUnicode_Check(tk::item(values, 0).ptr()))
        return values;
    if (!known) {
        list = py::list();
        if (PyObject_SetItem(categories.ptr(), line.ptr(), list.ptr()) < 0)
            throw py::error_already_set();
    }
    // Names are added at the end and never moved, so positions already plotted stay right. "off",
    // "on", "off" gives 0, 1, 0 and the list ["off", "on"].
    py::list positions;
    for (py::handle v : values) {
        Py_ssize_t at = PySequence_Index(list.ptr(), v.ptr());
        if (at < 0) {
            // ValueError means the value is new. Other errors, such as one raised by a comparison,
            // are passed on.
            if (!PyErr_ExceptionMatches(PyExc_ValueError))
                throw py::error_already_set();
            PyErr_Clear();
            append(list, v);
            at = tk::length(list) - 1;
        }
        append(positions, py::int_(at));
    }
    return positions;
}

py::object slice(py::handle seq, Py_ssize_t start, Py_ssize_t stop) {
    return tk::steal(PySequence_GetSlice(seq.ptr(), start, stop));
}

void feed_plot(py::handle self, py::handle plot, const py::dict& cdata, Py_ssize_t startRows,
               Py_ssize_t recorded, py::handle logger) {
    py::object mutex = get(self, "_plotMutex"_n);
    // The wait is bounded so that a slow redraw cannot hold up sampling. After half a second this
    // step's samples are left out of the plot; the file and the table have them already.
    if (!tk::truthy(tk::call_method(mutex, "acquire"_n, Py_True, py::float_(0.5)))) {
        if (logger && streaming::logs_at(logger, 11))
            streaming::log(logger, "debugSendRecv"_n, "Stream plot failed to get lock: %s"_n,
                           get(self, "address"_n));
        return;
    }
    // Takes over the mutex acquired above and releases it on every way out.
    tk::Hold held(mutex, tk::Hold::acquired);
    py::object np = py::module_::import("numpy");
    // Rows of the stream including this step, whether or not they are still visible in the plot.
    Py_ssize_t total = startRows + recorded;
    bool pending = tk::truthy(get(self, "_plotDataAvail"_n));
    py::object queues = get(self, "_plotQueues"_n);
    py::object categories = get(self, "_plotCategories"_n);

    for (py::handle entry : plot) {
        py::object xSpec = tk::item(entry, 1);
        bool xList = tk::truthy(tk::pellisk<"is_list">()(xSpec));
        py::object line = tk::item(entry, 0);
        // 0 stands for no limit, which is also the result of a missing, None or zero fourth item.
        Py_ssize_t limit = 0;
        if (tk::length(entry) > 3) {
            py::object l = tk::item(entry, 3);
            if (tk::truthy(l))
                limit = PyNumber_AsSsize_t(l.ptr(), PyExc_OverflowError);
            if (limit == -1 && PyErr_Occurred())
                throw py::error_already_set();
        }
        py::object queue = tk::steal(PyObject_GetItem(queues.ptr(), line.ptr()));

        py::list pair;
        // The old data comes from the newest place. A pair not yet drawn is taken back out of the
        // queue and extended, so nothing waits there twice; otherwise the line itself has what was
        // drawn last.
        if (pending && tk::length(queue) > 0) {
            py::object first = tk::item(queue, 0);
            tk::call_method(queue, "clear"_n);
            pair = tk::steal(PySequence_List(first.ptr()));
        } else if (limit == 0 || startRows > 0) {
            pair.append(tk::call_method(line, "get_xdata"_n));
            pair.append(tk::call_method(line, "get_ydata"_n));
        } else {
            pair.append(py::list());
            pair.append(py::list());
        }

        // Number of points the line should show after this step.
        Py_ssize_t k = limit ? std::min(limit, total) : total;
        // Part 0 is x and part 1 is y, matching positions 1 and 2 of the entry.
        for (int part = 0; part < 2; ++part) {
            // A list of x values is used from its beginning, so it needs at least as many values
            // as there are points.
            if (part == 0 && xList) {
                pair[0] = slice(xSpec, 0, k);
                continue;
            }
            py::object name = tk::item(entry, 1 + part);
            if (name.is_none()) {
                // Without an x source the points are numbered 1 to k. Once the limit is reached
                // the numbers stay the same and the y values move through them.
                pair[part] = tk::call_method(np, "arange"_n, tk::integer<1>(), py::int_(k + 1));
                continue;
            }
            py::object values = new_values(self, name, cdata);
            // Only y values can be text categories; x values stay as they are.
            if (part == 1)
                values = categorised(categories, line, values);
            py::object old = pair[part];
            py::object combined;
            // The window slides: with a limit of 100, 95 old points and 10 new ones, the old part
            // is cut from position 95 - (100 - 10) = 5, and 90 + 10 points remain. If the step
            // alone fills the window, only its last values are kept. The lower bound of 0 matters
            // when fewer old points exist, because a negative start would count from the end.
            if (limit && total > limit) {
                if (recorded >= limit)
                    combined = tk::call_method(
                        np, "array"_n,
                        slice(values, tk::length(values) - limit, tk::length(values)));
                else
                    combined = tk::call_method(
                        np, "append"_n,
                        slice(old, std::max<Py_ssize_t>(0, tk::length(old) - (limit - recorded)),
                              PY_SSIZE_T_MAX),
                        values);
            } else if (startRows == 0) {
                // The first data of a stream replaces what the line held, including the NaN point
                // it was created with.
                combined = tk::call_method(np, "array"_n, values);
            } else {
                combined = tk::call_method(np, "append"_n, old, values);
            }
            pair[part] = combined;
        }
        // Both parts are complete by now, so the refresh never sees new x values with old y
        // values.
        tk::call_method(queue, "append"_n, pair);
    }
    set(self, "_plotDataAvail"_n, Py_True);
}

// Parameters of the user callback, known per callback object.
Py_ssize_t callback_arity(py::handle self, py::handle callback) {
    // The cache holds the callback together with its count. Comparing by identity is enough,
    // because the tuple keeps the object alive and its address cannot be reused.
    py::object cached = tk::optional_attr(self, "_streamCallbackArity"_n);
    if (cached && PyTuple_Check(cached.ptr()) && PyTuple_GET_SIZE(cached.ptr()) == 2 &&
        PyTuple_GET_ITEM(cached.ptr(), 0) == callback.ptr())
        return PyLong_AsSsize_t(PyTuple_GET_ITEM(cached.ptr(), 1));
    // Inspecting a signature is slow compared with a step, so it is done once per callback. For a
    // bound method self is not counted.
    py::object signature = tk::call_method(attr("inspect"), "signature"_n, callback);
    Py_ssize_t n = tk::length(get(signature, "parameters"_n));
    set(self, "_streamCallbackArity"_n, py::make_tuple(callback, n));
    return n;
}

}  // namespace

namespace IoddMasterDriver {

py::object readStreamProcessData(py::handle self, py::handle finish) {
    py::object logger = api_logger();
    // Asked once per step, so the loop does not look up the level for every sample.
    bool logSamples = logger && streaming::logs_at(logger, 11);
    py::object plot = get(self, "_pdPlot"_n);
    py::object callback = get(self, "_pdCallback"_n);
    // Without a plot or a callback nobody reads the collected lists, and they stay empty.
    bool collect = tk::truthy(plot) || tk::truthy(callback);
    py::object table = get(self, "_pdTable"_n);

    Collected collected;
    if (collect) {
        collected.isDict = tk::truthy(get(table, "isDict"_n));
        if (collected.isDict)
            for (py::handle name : get(table, "names"_n))
                collected.columns[name] = py::list();
    }

    // The stream this step belongs to: once its timer is retired (a stop
    // that did not wait for this step), samples are dropped, not written
    // into a closed file or a table handed out already.
    py::object stream = get(self, "_pdTimer"_n);
    py::object writeLock = get(self, "_pdWriteLock"_n);

    // Rows are counted once: len() of the table, never a copy of its rows.
    const Py_ssize_t startRows = tk::length(table);
    // Goes on counting from the rows of earlier steps, so the maximum and the index refer to the
    // whole stream.
    Py_ssize_t rows = startRows;
    // Hardware samples: the first is stamped one period after the last one
    // of the previous step, and not before that step ended (_pdStartTime);
    // each later one a period after the one before; none after the moment it
    // was read (`read`: a clock reading of this step, taken when needed).
    py::object stamp = get(self, "_pdStartTime"_n);
    py::object read;
    py::object delta = get(self, "_pdDelta"_n);
    py::object maxNum = get(self, "_pdMaxNum"_n);
    // None and 0 both mean that there is no maximum.
    bool limited = tk::truthy(maxNum);
    bool timed = tk::truthy(get(self, "_pdTimedReading"_n));
    bool finishing = tk::truthy(finish);
    py::object port = get(self, "_pdPort"_n);
    py::object iodd = get(self, "_pdIodd"_n);
    py::object named = get(self, "_pdStreamReadNamedValues"_n);
    py::object writer = get(self, "_pdWriter"_n);
    py::object format = get(self, "_pdTimeFormat"_n);
    bool writing = !get(self, "_pdFile"_n).is_none();
    bool decoding = !iodd.is_none();
    py::object address;

    Py_ssize_t recorded = 0;
    // The next step's first hardware stamp: a period after this step's last,
    // not before this step ends.
    auto next_start = [&] {
        // A hardware stamp that is already ahead of the clock is kept, so the next step continues
        // the series without going back. Timed reading takes a new stamp for each sample anyway.
        py::object left = streaming::now();
        return !timed && tk::compare(stamp, left, Py_GT) ? stamp : left;
    };
    try {
        // Timed reading passes through once; hardware reading repeats until there is nothing more
        // to take.
        for (;;) {
            py::object sample;
            if (timed) {
                // The stamp is taken before the read, so it marks the start of the access and not
                // its end.
                stamp = streaming::now();
                py::object stat = tk::call_method(self, "_getStat"_n, port);
                sample = tk::call_method_kw<"noLock">(self, "readProcessData"_n, {port, stat},
                                                      {Py_True});
            } else {
                auto [waiting, data] = tk::unpack_pair(tk::call_method(self, "_hasData"_n));
                if (!tk::truthy(waiting)) {
                    // In a normal step an empty buffer ends the loop. When finishing, samples may
                    // still be on their way, so reading goes on until the end of the stream is
                    // marked or parsing returns None.
                    if (!finishing)
                        break;
                    py::object ended = tk::optional_attr(self, "_pdStreamEnd"_n);
                    if (ended && tk::truthy(ended))
                        break;
                }
                sample = tk::call_method(self, "parseStreamProcessDataCmd"_n, data, finish);
                if (logSamples) {
                    if (!address)
                        address = get(self, "address"_n);
                    streaming::log(logger, "debugSendRecv"_n, "read stream PD for %s: %s"_n,
                                   address, sample);
                }
                if (sample.is_none())
                    break;
            }

            // Past the maximum, hardware samples are still read, which empties the buffer, but
            // they are not recorded.
            if (!limited || tk::compare(py::int_(rows), maxNum, Py_LT)) {
                py::object value = decoding ? tk::call_method_kw<"readNamedValues">(
                                                  iodd, "_parseProcessDataIn"_n, {sample}, {named})
                                            : sample;
                // Decoding gives either a dictionary of named fields or one value; only the
                // dictionary is spread over columns.
                bool record = decoding && PyDict_Check(value.ptr());
                // The clock is read again only when the stamp has passed the last reading. With a
                // stamp of 30 ms and a reading of 25 ms, a new reading of 28 ms becomes the stamp,
                // and the next sample starts from 28 ms plus the period.
                if (!timed && (!read || tk::compare(stamp, read, Py_GT))) {
                    read = streaming::now();
                    if (tk::compare(stamp, read, Py_GT))
                        stamp = read;
                }
                // Held over the check, the file and the table, so a stop that takes this lock
                // finds a sample in both or in neither.
                tk::Hold hold(writeLock);
                // Compared by identity, so a new timer counts as a different stream just as None
                // does.
                if (get(self, "_pdTimer"_n).ptr() != stream.ptr())
                    break;
                if (writing) {
                    py::object time = tk::call_method(stamp, "strftime"_n, format);
                    // Undecoded samples go into the file as hex text, while the table gets the raw
                    // sample and an unformatted stamp.
                    py::object cell = decoding ? value : hex_cell(sample);
                    tk::call_method(writer, "writerow"_n, cells(time, cell, record));
                }
                tk::call_method(table, "add_row"_n, cells(stamp, value, record));
                // Counted after the table took the row, so a failed write or add is not included.
                ++recorded;
                ++rows;
                // Moves on to the next sample's stamp while keeping the one of this row for the
                // collected data.
                py::object stamped =
                    std::exchange(stamp, tk::steal(PyNumber_Add(stamp.ptr(), delta.ptr())));
                // rows is already raised, so the first sample of a stream has index 1.
                if (collect)
                    collected.add(rows, stamped, value);
            }
            if (timed)
                break;
        }
    } catch (py::error_already_set&) {
        // Samples recorded before the failure are not stamped again.
        if (!timed && recorded > 0)
            tk::quietly([&] { set(self, "_pdStartTime"_n, next_start()); });
        throw;
    }
    set(self, "_pdStartTime"_n, next_start());
    // The timer's run hands the wire back: the plot and the callback may call
    // the master.
    if (streaming::TimerRun* run = streaming::TimerRun::of(self))
        run->release();

    // A step without new rows does not call the callback, so it never gets empty data.
    if (collect && recorded > 0) {
        py::dict cdata = collected.data();
        if (tk::truthy(plot))
            feed_plot(self, plot, cdata, startRows, recorded, logger);
        if (tk::truthy(callback)) {
            // Three parameters receive index, times and values separately; any other number
            // receives one dictionary with all columns.
            if (callback_arity(self, callback) == 3) {
                py::object index = cdata["index"_n];
                py::object times = cdata["time"_n];
                // For record tables the values are the decoded dictionaries, one per row, instead
                // of single columns.
                py::object values =
                    collected.isDict ? py::object(collected.records) : py::object(cdata["value"_n]);
                tk::call(callback, index, times, values);
            } else {
                tk::call(callback, cdata);
            }
        }
    }
    return py::int_(recorded);
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
