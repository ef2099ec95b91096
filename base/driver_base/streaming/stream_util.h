// Helpers shared by the translation units of process-data streaming
// (stream_start.cpp, stream_read.cpp, stream_stop.cpp, stream_plot.cpp,
// stream_setup.cpp): clock reads, logging, counters, keyword calls, and the
// plot steps the stream start runs.
#pragma once

#include "driver_base/streaming/master_stream.h"
#include "driver_base/master/master_util.h"
#include "driver_base/streaming/codec/stream_logic.h"

#include <optional>
#include <utility>

namespace velmora::korrin::streaming {

// The area's pure logic (codec/stream_logic.h) under the same name.
using namespace velmora::streaming;

// The local date and time now, read through time.time (tests replace it).
py::object now();

// datetime.timedelta(milliseconds=ms)
py::object milliseconds(py::handle ms);

// logger.<level>(format, args...) when there is a logger.
template <class... A>
void log(py::handle logger, py::handle level, py::handle format, const A&... args) {
    if (logger)
        tk::call_method(logger, level, format, args...);
}

// False when the logger's level shuts out lines of `level` (a logger without
// a level decides itself).
bool logs_at(py::handle logger, long level);

// A number of the caller (int, float or their numpy kinds) for exact
// arithmetic; none for NaN and infinities. Other objects fail as float() does.
std::optional<streaming::Number> number(py::handle value);
// The Python number of a result: an int when integer, else a float.
py::object number_object(const streaming::Number& n);

// IoddBaseDriver.<counter> += delta, on the class itself.
void add_to_counter(py::handle counter, long delta);

// Pellisk.is_list(obj), asked at each call.
using tk::is_list;

// An attribute of _KorrinBase, or a null object when it is not bound (the
// matplotlib names without matplotlib).
py::object optional_module_attr(const char* name);

// Runs clean-up steps one after the other (tk::Steps).
using tk::Steps;

// ---------------------------------------------------------------- plot

// The plot set-up of a stream start: record split, figures, axes, lines,
// titles, labels, formatters, one empty queue per entry, MATLAB names. plot
// is the list of entries and is changed in place.
void plot_setup(py::handle self, py::handle plot, py::handle iodd, py::handle maxPlotRows,
                py::handle figKwArgs, py::handle matlabFieldNaming);

// The refresh timer of a plotted stream: an animation for plain figure
// windows, a Tk after-callback or a Qt timer for embedded canvases.
void start_refresh_timer(py::handle self);

// ---------------------------------------------------------------- timer run

// One run of a master's stream timer on this thread. It holds the master's
// _commThreadLock (acquired by the caller) for its reads and hands it back
// before the samples go to the plot and the callback, so that a callback may
// call the master, its stream stop included.
class TimerRun {
public:
    TimerRun(py::handle master, py::handle timer, py::handle lock);
    ~TimerRun();
    // Hands the lock back (once).
    void release() noexcept;
    // The innermost run of `master` on this thread (of its timer `timer`
    // when given), or null.
    static TimerRun* of(py::handle master, py::handle timer = py::handle());
    TimerRun(const TimerRun&) = delete;
    TimerRun& operator=(const TimerRun&) = delete;

private:
    PyObject* master_;
    PyObject* timer_;
    py::object lock_;
    std::optional<tk::HeldForCallbacks> held_;
    bool holding_ = true;
    TimerRun* outer_;
};

// ---------------------------------------------------------------- stop

// A stop sequence of a master on this thread, while it holds _threadLock: a
// stop called from the callback of its last samples finds the stream ending.
class Stopping {
public:
    explicit Stopping(py::handle master);
    ~Stopping();
    static bool here(py::handle master);
    Stopping(const Stopping&) = delete;
    Stopping& operator=(const Stopping&) = delete;

private:
    PyObject* master_;
    Stopping* outer_;
};

// The stop steps under _threadLock: the timer stop, the plot refresh and
// counters, the plot queues, event checking. Every step runs; the first
// failure is raised at the end.
void stop_sequence(py::handle self);

}  // namespace velmora::korrin::streaming
