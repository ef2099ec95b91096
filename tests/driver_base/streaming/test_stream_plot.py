"""Live plot of a stream with matplotlib's Agg backend: figures and lines for
the plot targets, record data split into subplots, titles and axis texts, the
refresh and its timers, canvases embedded in (faked) Tk and Qt frames."""

import datetime
import math
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from helpers.iodd import Iodd  # noqa: E402
from helpers.streaming import FakeLine, attach_plot, stream_env  # noqa: E402
from velmora.base import Pellisk as P  # noqa: E402
from velmora.base import _KorrinBase as K  # noqa: E402

B = K.IoddBaseDriver
PB = K.PlotBackendEnum
pytestmark = pytest.mark.filterwarnings("ignore:Animation was deleted")


@pytest.fixture
def env(monkeypatch):
    chosen = []

    def set_backend(backend, init=False):     # no toolkit is loaded in these tests
        chosen.append((backend, init))
    monkeypatch.setattr(B, "setPlotBackend", staticmethod(set_backend))
    with stream_env(monkeypatch) as e:
        e.chosen = chosen
        yield e
    plt.close("all")


def start(env, plot, timed=False, **kwargs):
    env.master.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=timed, plot=plot,
                                      **kwargs)
    return env.master


def refresh(env, *samples):
    env.master.feed(*samples)
    with env.master._commThreadLock:
        env.master.readStreamProcessData()
    env.master._updatePlots()


def lines_of(master):
    return [entry[0] for entry in master._pdPlot]


# ------------------------------------------------------------------ plain figures

def test_whole_value_in_a_new_window(env):
    m = start(env, True, iodd=Iodd(pdIn=("Level", "UIntegerT")))
    assert env.chosen == [(PB.AUTO, True)]
    line, = lines_of(m)
    axes = line.axes
    assert line.figure.axes == [axes] and axes.get_xlabel() == "index" and axes.get_title() == ""
    assert (line.get_marker(), line.get_linestyle()) == (".", "-")
    assert line.figure.get_layout_engine() is not None            # "constrained" by default
    animation = m._plotUpdateTimer
    assert isinstance(animation, K.FuncAnimation) and animation._interval == 200
    assert animation._cache_frame_data is False
    assert (B._numStreamPlottingActive, B._numPlotApps, m._plotCbAct) == (1, 0, False)
    refresh(env, b"\x05", b"\x07")
    assert list(line.get_xdata()) == [1, 2] and list(line.get_ydata()) == [5, 7]
    m.streamProcessDataStop()
    assert m._plotUpdateTimer is None
    assert (B._numStreamingActive, B._numStreamPlottingActive) == (0, 0)


@pytest.mark.filterwarnings("ignore:Ignoring specified arguments")
def test_figure_number_used_by_two_streams(env):
    first = start(env, 3)
    line1, = lines_of(first)
    figure = line1.figure
    env.master.streamProcessDataStop()
    start(env, 3)
    line2, = lines_of(env.master)
    assert figure is plt.figure(3) is line2.figure
    assert figure.axes == [line2.axes] and line1.axes is None      # cleared


@pytest.mark.parametrize("plot, expected", [
    (("fig", "index", "value"), [("index", "value")]),
    ([("fig", "time", "value"), ("fig2", None, "index")], [("time", "value"), (None, "index")]),
    (["index", "value"], [("index", ["index", "value"])]),   # names plotted by one entry...
])
def test_plot_argument_forms(env, plot, expected):
    figures = {"fig": plt.figure(), "fig2": plt.figure()}

    def resolve(entry):
        return (figures[entry[0]],) + tuple(entry[1:])
    if isinstance(plot, tuple):
        plot = resolve(plot)
    elif isinstance(plot[0], tuple):
        plot = [resolve(e) for e in plot]
    if expected == [("index", ["index", "value"])]:
        with pytest.raises(ValueError, match=r"Invalid y-data name: '\['index', 'value'\]'"):
            start(env, plot)                                  # ...which only records split
        return
    m = start(env, plot)
    assert [(e[1], e[2]) for e in m._pdPlot] == expected
    assert all(isinstance(e, list) for e in m._pdPlot)


def test_figure_keywords(env):
    m = start(env, True, figsize=(3, 2), layout=None)
    figure = lines_of(m)[0].figure
    assert tuple(figure.get_size_inches()) == (3, 2) and figure.get_layout_engine() is None


# ------------------------------------------------------------------ records

RECORD7 = Iodd(pdIn=[(f"item{i}", "UIntegerT") for i in range(7)])


@pytest.mark.filterwarnings("ignore:constrained_layout not applied")
@pytest.mark.parametrize("maxPlotRows, grid", [(3, (3, 3)), (None, (7, 1)), (2, (2, 4))])
def test_record_split_into_a_grid(env, maxPlotRows, grid):
    m = start(env, True, iodd=RECORD7, maxPlotRows=maxPlotRows)
    lines = lines_of(m)
    assert [e[2] for e in m._pdPlot] == [f"item{i}" for i in range(7)]
    specs = [line.axes.get_subplotspec() for line in lines]
    assert {spec.get_geometry()[:2] for spec in specs} == {grid}
    assert [spec.num1 for spec in specs] == list(range(7))          # row by row
    assert [line.axes.get_title() for line in lines] == [f"item{i}" for i in range(7)]
    refresh(env, bytes(range(10, 17)))
    assert [list(line.get_ydata()) for line in lines] == [[10 + i] for i in range(7)]


def test_record_on_one_axes(env):
    axes = plt.figure().add_subplot()
    m = start(env, (axes, "index", "value"), iodd=RECORD7)
    assert {line.axes for line in lines_of(m)} == {axes} and len(axes.lines) == 7


def test_record_names_as_a_list(env):
    m = start(env, ["item2", "item5"], iodd=RECORD7)
    lines = lines_of(m)
    assert [line.axes.get_title() for line in lines] == ["item2", "item5"]
    assert {line.axes.get_subplotspec().get_geometry()[:2] for line in lines} == {(2, 1)}


def test_matlab_names_after_the_titles(env):
    iodd = Iodd(pdIn=[("Level_1", "UIntegerT"), ("Valid", "BooleanT")])
    m = start(env, [(None, "index", "Level_1")], iodd=iodd, matlabFieldNaming=True)
    assert m._pdPlot[0][2] == P._convertMatlabFieldName("Level_1")
    assert lines_of(m)[0].axes.get_title() == "Level_1"


# ------------------------------------------------------------------ titles and axes

LONG = "A" * 40 + "bbbbb" + " " + "c" * 14          # 60 characters, a blank at 5 of the last 20


@pytest.mark.parametrize("name, title", [
    (LONG, "A" * 40 + "..." + "c" * 14),
    ("d" * 57, "d" * 57),
    ("value", ""),
])
def test_titles(env, name, title):
    iodd = Iodd(pdIn=[(name, "UIntegerT"), ("other", "UIntegerT")])
    m = start(env, [(None, "index", name)], iodd=iodd)
    assert lines_of(m)[0].axes.get_title() == title


@pytest.mark.parametrize("x, tick, text", [
    ("minutes", 125, "02:05"),
    ("time", 1_700_000_000, datetime.datetime.fromtimestamp(1_700_000_000).strftime("%H:%M:%S")),
    ("seconds", 125, None),
])
def test_x_axis_texts(env, x, tick, text):
    m = start(env, [(None, x, "value")])
    axes = lines_of(m)[0].axes
    assert axes.get_xlabel() == x
    formatter = axes.xaxis.get_major_formatter()
    if text is None:
        assert not isinstance(formatter, matplotlib.ticker.FuncFormatter)
    else:
        assert formatter(tick, 0) == text


@pytest.mark.parametrize("x, text", [(0, "00:00"), (65.9, "01:05"), (7200, "120:00"),
                                     (-10, "-1:50"), (125, "02:05"), (1e16 + 65, "166666666666667:44")])
def test_minutes_ticks(x, text):
    assert K.IoddMasterDriver._minutesFormat(x, None) == text


def test_time_ticks():
    stamp = 1_700_000_123.5
    assert K.IoddMasterDriver._timeFormat(stamp, 1) == \
        datetime.datetime.fromtimestamp(stamp).strftime("%H:%M:%S")


def test_categories_label_the_y_axis(env):
    values = iter(["low", "high", "low"])
    m = start(env, True, iodd=Iodd(pdIn=("State", "StringT"), decode=lambda raw: next(values)))
    refresh(env, b"", b"", b"")
    axes = lines_of(m)[0].axes
    assert list(axes.get_yticks()) == [0, 1]
    assert [t.get_text() for t in axes.get_yticklabels()] == ["low", "high"]


# ------------------------------------------------------------------ refresh

LEVEL = Iodd(pdIn=("Level", "UIntegerT"))


def test_refresh_after_the_stream_ended_stops_its_timer(env):
    m = start(env, True, iodd=LEVEL)
    refresh(env, b"\x01")
    animation = m._plotUpdateTimer
    m._pdTimer, timer = None, m._pdTimer
    m._updatePlots(5)
    assert m._plotUpdateTimer is None and animation.event_source is not None
    m._pdTimer = timer


def test_refresh_does_not_nest(env):
    m = start(env, True, iodd=LEVEL)
    env.master.feed(b"\x01")
    with m._commThreadLock:
        m.readStreamProcessData()
    line, = lines_of(m)
    m._plotCbAct = True
    m._updatePlots()
    assert len(m._plotQueues[line]) == 1 and m._plotCbAct is True
    m._plotCbAct = False
    m._updatePlots()
    assert len(m._plotQueues[line]) == 0 and m._plotCbAct is False


@pytest.mark.parametrize("darwin, calls", [(False, ["draw_idle", "flush_events"]),
                                           (True, ["draw_idle"])])
def test_redraw_of_the_last_figure(env, monkeypatch, darwin, calls):
    monkeypatch.setattr(K, "IS_DARWIN", darwin)
    m = start(env, False)
    first, last = FakeLine(), FakeLine()
    attach_plot(m, [first, "index", "value"], [last, "index", "value"])
    refresh(env, b"\x01")
    assert last.figure.canvas.calls == calls and first.figure.canvas.calls == []
    assert list(first.y) == [b"\x01"]


def test_drawing_failure_is_logged(env):
    m = start(env, False)
    line = FakeLine()
    attach_plot(m, [line, "index", "value"])

    def broken():
        raise RuntimeError("window closed")
    line.figure.canvas.draw_idle = broken
    refresh(env, b"\x01")
    assert env.logger.lines("warning") == ["Failed to update plot drawing: window closed"]
    assert list(line.x) == [1] and m._plotCbAct is False


def test_other_refresh_failure_leaves_the_refresh_ready(env):
    m = start(env, False)
    line = FakeLine()
    attach_plot(m, [line, "index", "value"])
    line.set_data = None
    with pytest.raises(TypeError):
        refresh(env, b"\x01")
    assert m._plotCbAct is False and not m._plotMutex.locked()


def test_failing_refresh_timer_start_undoes_the_start(env, monkeypatch):
    def broken(*args, **kwargs):
        raise RuntimeError("no timer")
    monkeypatch.setattr(K, "FuncAnimation", broken)
    with pytest.raises(RuntimeError, match="no timer"):
        start(env, True)
    m = env.master
    assert m._pdTimer is None and m.stopCmds == 1
    assert (B._numStreamingActive, B._numStreamPlottingActive) == (0, 0)
    assert [c[0] for c in m.calls if "EventChecking" in c[0]] == [
        "disableEventChecking", "enableEventChecking"]
    assert env.clock.timers[0].cancelled


def test_no_canvas_without_embedding(env):
    start(env, True)
    assert env.master.getPlotCanvas() == []


# ------------------------------------------------------------------ GUI frames (faked)

def frame_class(module, name):
    return type(name, (), {"__module__": module})


TkFrameBase = frame_class("tkinter", "Frame")
QtFrameBase = frame_class("PyQt6.QtWidgets", "QFrame")


class Widget:
    def __init__(self, log, name):
        self.log, self.name = log, name

    def destroy(self):
        self.log.append(("destroy", self.name))


class TkRoot:
    def __init__(self):
        self.pending = []
        self.cancelled = []

    def after(self, ms, function):
        self.pending.append((ms, function))
        return f"after#{len(self.pending)}"

    def after_cancel(self, ident):
        self.cancelled.append(ident)


class TkFrame(TkFrameBase):
    def __init__(self, root, children=()):
        self.root, self.children = root, list(children)

    def winfo_children(self):
        return list(self.children)


TkFrame.__module__, TkFrame.__name__, TkFrame.__qualname__ = "tkinter", "Frame", "Frame"


class TkWidget:
    def __init__(self, master):
        self.master = master

    def winfo_toplevel(self):
        return self.master.root


class TkCanvas:
    def __init__(self, figure, master=None):
        self.figure, self.widget = figure, TkWidget(master)
        figure.set_canvas(matplotlib.backends.backend_agg.FigureCanvasAgg(figure))

    def get_tk_widget(self):
        return self.widget


class QtCanvas:
    def __init__(self, figure):
        self.figure, self.parent = figure, None
        figure.set_canvas(matplotlib.backends.backend_agg.FigureCanvasAgg(figure))

    def setParent(self, parent):
        self.parent = parent


class QtFrame(QtFrameBase):
    def __init__(self, children=()):
        self._children = list(children)

    def children(self):
        return list(self._children)


QtFrame.__module__, QtFrame.__name__, QtFrame.__qualname__ = "PyQt6.QtWidgets", "QFrame", "QFrame"


class Signal:
    def __init__(self):
        self.slots = []

    def connect(self, slot):
        self.slots.append(slot)


class QTimer:
    made = []

    def __init__(self):
        self.interval, self.timeout, self.running = None, Signal(), False
        QTimer.made.append(self)

    def setInterval(self, ms):
        self.interval = ms

    def start(self):
        self.running = True

    def stop(self):
        self.running = False


import matplotlib.backends.backend_agg  # noqa: E402


@pytest.fixture
def tk(env, monkeypatch):
    monkeypatch.setattr(B, "_plotBackend", PB.TK)
    monkeypatch.setattr(B, "FigureCanvas", TkCanvas)
    return env


@pytest.fixture
def qt(env, monkeypatch):
    monkeypatch.setattr(B, "_plotBackend", PB.QT6)
    monkeypatch.setattr(B, "FigureCanvas", QtCanvas)
    monkeypatch.setattr(B, "QtCore", type("QtCore", (), {"QTimer": QTimer}))
    QTimer.made.clear()
    return env


def test_frames_are_recognised():
    assert B.isPlotFrame(TkFrame(TkRoot())) and B.isPlotFrame(QtFrame())


def test_tk_frame(tk):
    log, root = [], TkRoot()
    frame = TkFrame(root, [Widget(log, "label"), Widget(log, "button")])
    m = start(tk, frame, iodd=LEVEL)
    assert tk.chosen == []                                  # a backend is chosen already
    canvas, = m.getPlotCanvas()
    assert log == [("destroy", "label"), ("destroy", "button")]
    assert m._plotCanvas == {frame: canvas} and m._plotRoot is root
    assert canvas.figure.dpi == 100 and lines_of(m)[0].figure is canvas.figure
    assert m._plotUpdateTimer == [root, "after#1"] and B._numPlotApps == 1
    refresh(tk, b"\x01")
    assert m._plotUpdateTimer == [root, "after#2"]          # re-armed on every run
    m.streamProcessDataStop()
    assert root.cancelled == ["after#2"] and m._plotUpdateTimer is None

    # The same frame again: nothing destroyed, the canvas and its figure reused and cleared.
    frame.children.append(Widget(log, "new"))
    m = start(tk, frame)
    assert log == [("destroy", "label"), ("destroy", "button")]
    assert m.getPlotCanvas() == [canvas] and len(canvas.figure.axes) == 1
    assert B._numPlotApps == 2


def test_tk_refresh_timer_for_a_plain_window_once_a_frame_was_used(tk):
    root = TkRoot()
    start(tk, TkFrame(root))
    tk.master.streamProcessDataStop()
    m = start(tk, True)
    assert m._plotUpdateTimer == [root, "after#2"]


@pytest.mark.parametrize("children, new", [
    ([], True),
    (["layout", "canvas"], False),     # a layout first: the canvas child is taken
    (["layout"], True),
])
def test_qt_frame(qt, children, new):
    existing = QtCanvas(matplotlib.figure.Figure())
    kids = [existing if c == "canvas" else object() for c in children]
    frame = QtFrame(kids)
    m = start(qt, frame)
    canvas, = m.getPlotCanvas()
    if new:
        assert canvas is not existing and canvas.parent is frame and canvas.figure.dpi == 100
    else:
        assert canvas is existing
    assert lines_of(m)[0].figure is canvas.figure
    timer, = QTimer.made
    assert m._plotUpdateTimer is timer and timer.running and timer.interval == 200
    assert timer.timeout.slots == [m._updatePlots] and B._numPlotApps == 1
    m.streamProcessDataStop()
    assert not timer.running and m._plotUpdateTimer is None


@pytest.mark.parametrize("backend, frame, text", [
    (PB.QT6, TkFrame(TkRoot()), "Cannot plot on Tk frame. Backend is 'Qt6'"),
    (PB.TK, QtFrame(), "Cannot plot on Qt frame. Backend is 'Tk'"),
    (PB.AUTO, QtFrame(), "Cannot plot on Qt frame. Backend is 'auto'"),
])
def test_frame_of_another_toolkit(env, monkeypatch, backend, frame, text):
    monkeypatch.setattr(B, "_plotBackend", backend)
    with pytest.raises(P.DriverException) as caught:
        start(env, frame)
    assert str(caught.value) == text and not env.master.isStreamingActive()
    if backend is PB.AUTO:
        assert env.chosen == [(frame, True)]


def test_frame_with_a_dpi_keyword(tk):
    with pytest.raises(TypeError, match="dpi"):
        start(tk, TkFrame(TkRoot()), dpi=50)


# ------------------------------------------------------------------ on a display

@pytest.mark.skipif(not shutil.which("Xvfb") and not shutil.which("xvfb-run"),
                    reason="needs a virtual display (Xvfb)")
def test_tk_plot_on_a_virtual_display(tmp_path):
    script = textwrap.dedent("""
        import tkinter, types
        from velmora.base import Pellisk as P, _KorrinBase as K
        from helpers.masters import MasterSetting
        from helpers.streaming import StreamingMaster
        from helpers.masters import FakeBaseDriver

        class MP:
            def setattr(self, obj, name, value, raising=True):
                setattr(obj, name, value)

            def delattr(self, obj, name, raising=True):
                if hasattr(obj, name) or raising:
                    delattr(obj, name)
        MasterSetting(MP())
        base = FakeBaseDriver()
        root = tkinter.Tk()
        frame = tkinter.Frame(root)
        master = StreamingMaster(base, "10.0.0.5")
        master.connect(activatePorts=False)
        master.script(0, [bytes([n]) for n in range(50)])
        master.streamProcessDataStart(0, sampleTimeMs=20, timedSampling=True, plot=frame)
        canvas, = master.getPlotCanvas()
        canvas.get_tk_widget().pack()
        table = master.streamProcessDataStop(maxNumber=25)
        line = master._pdPlot[0][0]
        print(len(table), len(line.get_xdata()) > 1)
        base.close()
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = ["xvfb-run", "-a"] if shutil.which("xvfb-run") else None
    if run is None:
        pytest.skip("xvfb-run is missing")
    result = subprocess.run(run + [sys.executable, "-c", script], env=env, capture_output=True,
                            text=True, timeout=50)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["25", "True"]
