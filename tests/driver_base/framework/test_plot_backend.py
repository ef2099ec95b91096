"""Plot backend selection with the GUI toolkits absent or faked, plot-target tests,
the loaded-GUI probe, and the GUI-aware sleep."""

import sys
import time
import types

import pytest

from helpers.base_driver import base_driver_state
from helpers.display import virtual_display
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver
PB = K.PlotBackendEnum


def frame_class(module, name):
    """A class whose type text names module.name, like the toolkits' frames."""
    return type(name, (), {"__module__": module})


class FakeMatplotlib:
    def __init__(self):
        self.used = []
        self.fail = None

    def use(self, backend, force=False):
        if self.fail:
            raise self.fail
        self.used.append((backend, force))


@pytest.fixture
def state(monkeypatch):
    return base_driver_state(monkeypatch)


@pytest.fixture
def toolkits(monkeypatch, state):
    """Installs fake toolkits: toolkits("tk", "pyside6", "pyqt6", canvases=True)."""
    mpl = FakeMatplotlib()
    monkeypatch.setattr(K, "matplotlib", mpl)
    made = types.SimpleNamespace(mpl=mpl)

    def install(*available, canvases=True):
        def module(name, **attrs):
            mod = types.ModuleType(name)
            mod.__dict__.update(attrs)
            monkeypatch.setitem(sys.modules, name, mod)
            return mod

        def missing(name):
            monkeypatch.setitem(sys.modules, name, None)

        made.tkinter = module("tkinter") if "tk" in available else missing("tkinter")
        for key, pkg in (("pyside6", "PySide6"), ("pyqt6", "PyQt6")):
            if key in available:
                core = module(f"{pkg}.QtCore")
                setattr(made, key, module(pkg, QtCore=core))
            else:
                missing(pkg)
                setattr(made, key, None)
        if canvases:
            made.TkCanvas = type("FigureCanvasTkAgg", (), {})
            made.QtCanvas = type("FigureCanvasQTAgg", (), {})
            module("matplotlib.backends.backend_tkagg", FigureCanvasTkAgg=made.TkCanvas)
            module("matplotlib.backends.backend_qtagg", FigureCanvasQTAgg=made.QtCanvas)
        else:
            missing("matplotlib.backends.backend_tkagg")
            missing("matplotlib.backends.backend_qtagg")
        return made

    return install


def selection():
    return (B._plotBackend, B.FigureCanvas, getattr(B, "tk", "unset"), B.QtCore)


class TestSelection:
    @pytest.mark.parametrize("text", ["Qt6", "QT6", "qt6"])
    def test_by_name(self, toolkits, text):
        fake = toolkits("pyqt6")
        B.setPlotBackend(text)
        assert selection() == (PB.QT6, fake.QtCanvas, None, fake.pyqt6.QtCore)
        assert fake.mpl.used == [("QtAgg", True)]

    @pytest.mark.parametrize("text", ["qt", "tkinter", "", "Tk6"])
    def test_invalid_name(self, toolkits, text):
        toolkits("tk", "pyqt6")
        with pytest.raises(P.HalvexException) as info:
            B.setPlotBackend(text)
        assert str(info.value) == "Invalid plot backend: " + text
        assert B._plotBackend is PB.AUTO

    def test_auto_without_init_is_only_recorded(self, toolkits):
        fake = toolkits("tk")
        B.setPlotBackend("Tk")
        before = selection()
        B.setPlotBackend("AUTO")
        assert selection() == (PB.AUTO,) + before[1:]
        assert fake.mpl.used == [("TkAgg", True)]

    def test_automatic_takes_tk_first(self, toolkits):
        fake = toolkits("tk", "pyside6", "pyqt6")
        B.setPlotBackend("auto", init=True)
        assert selection() == (PB.TK, fake.TkCanvas, fake.tkinter, None)
        assert fake.mpl.used == [("TkAgg", True)]

    def test_automatic_with_only_pyqt6(self, toolkits):
        fake = toolkits("pyqt6")
        B.setPlotBackend(PB.AUTO, init=True)
        assert selection() == (PB.QT6, fake.QtCanvas, None, fake.pyqt6.QtCore)

    def test_automatic_keeps_what_loaded_before_the_chosen_toolkit(self, toolkits, monkeypatch):
        fake = toolkits("tk", "pyside6")
        monkeypatch.setitem(sys.modules, "matplotlib.backends.backend_tkagg", None)
        B.setPlotBackend("auto", True)
        assert selection() == (PB.PySide6, fake.QtCanvas, fake.tkinter, fake.pyside6.QtCore)

    def test_automatic_without_any_toolkit(self, toolkits):
        toolkits("tk", "pyqt6", canvases=False)
        with pytest.raises(P.HalvexException, match="^No plot backend found: install tkinter, PySide6 or Qt6$"):
            B.setPlotBackend("auto", True)
        assert selection() == (PB.AUTO, None, "unset", None)

    @pytest.mark.parametrize(
        "frame, member",
        [(frame_class("tkinter", "Frame"), "TK"), (frame_class("PySide6.QtWidgets", "QFrame"), "PySide6"),
         (frame_class("PyQt6.QtWidgets", "QFrame"), "QT6")],
    )
    def test_by_frame(self, toolkits, frame, member):
        toolkits("tk", "pyside6", "pyqt6")
        B.setPlotBackend(frame(), init=True)
        assert B._plotBackend is PB[member]

    @pytest.mark.parametrize(
        "obj", [type("Frame", (frame_class("tkinter", "Frame"),), {})(), frame_class("tkinter.ttk", "Frame")(),
                3, None],
        ids=["subclass", "ttk", "int", "none"],
    )
    def test_unknown_frame(self, toolkits, obj):
        toolkits("tk")
        with pytest.raises(P.HalvexException) as info:
            B.setPlotBackend(obj, init=True)
        assert str(info.value) == "Invalid plot frame: " + str(type(obj))

    def test_member_with_init(self, toolkits):
        fake = toolkits("pyside6")
        B.setPlotBackend(PB.PySide6, init=True)
        assert selection() == (PB.PySide6, fake.QtCanvas, None, fake.pyside6.QtCore)

    def test_member_without_init_is_refused(self, toolkits):
        toolkits("tk")
        with pytest.raises(P.HalvexException, match="^Invalid plot backend: "):
            B.setPlotBackend(PB.TK)
        assert B._plotBackend is PB.AUTO

    def test_while_plots_run(self, toolkits, state):
        fake = toolkits("tk", "pyside6")
        B.setPlotBackend("Tk")
        state._numStreamPlottingActive = 1
        B.setPlotBackend("tk")  # the same toolkit is loaded again
        assert fake.mpl.used == [("TkAgg", True), ("TkAgg", True)]
        for request in ("PySide6", "auto"):
            with pytest.raises(P.HalvexException, match="^Cannot change plot backend while plots are active$"):
                B.setPlotBackend(request)
        assert B._plotBackend is PB.TK

    @pytest.mark.parametrize(
        "request_, available, message",
        [
            ("Tk", ("pyqt6",),
             "Please install `Tk` library to use the plot backend Tk:\n{}\n For Linux install python3-tk "
             "package or similar."),
            ("PySide6", ("tk",), "Please install `PySide6` library to use the plot backend PySide6:\n{}"),
            ("Qt6", ("tk",), "Please install `Qt6` library to use the plot backend Qt6:\n{}"),
        ],
    )
    def test_install_messages(self, toolkits, request_, available, message):
        toolkits(*available)
        with pytest.raises(P.HalvexException) as info:
            B.setPlotBackend(request_)
        pkg = {"Tk": "tkinter", "PySide6": "PySide6", "Qt6": "PyQt6"}[request_]
        assert str(info.value).startswith(message.split("{}")[0])
        assert str(info.value).endswith(message.split("{}")[1])
        assert pkg in str(info.value)
        assert selection() == (PB.AUTO, None, "unset", None)

    def test_backend_switch_refused_by_matplotlib(self, toolkits):
        # A headless plotting library refuses an interactive backend with an ImportError.
        fake = toolkits("tk")
        fake.mpl.fail = ImportError("Cannot load backend 'TkAgg' which requires the 'tk' interactive framework")
        with pytest.raises(P.HalvexException, match="Please install `Tk` library"):
            B.setPlotBackend("Tk")
        assert selection() == (PB.AUTO, None, "unset", None)

    def test_failure_keeps_the_previous_selection(self, toolkits, monkeypatch):
        fake = toolkits("tk")
        B.setPlotBackend("Tk")
        before = selection()
        with pytest.raises(P.HalvexException):
            B.setPlotBackend("Qt6")
        assert selection() == before and before[0] is PB.TK and before[1] is fake.TkCanvas

    def test_other_failures_propagate(self, toolkits, monkeypatch):
        fake = toolkits("tk")
        fake.mpl.fail = RuntimeError("display gone")
        with pytest.raises(RuntimeError, match="^display gone$"):
            B.setPlotBackend("Tk")

    def test_without_matplotlib_installed(self, state, monkeypatch):
        monkeypatch.setattr(K, "matplotlib", None)
        for name in ("matplotlib", "matplotlib.backends", "matplotlib.backends.backend_tkagg"):
            monkeypatch.setitem(sys.modules, name, None)
        with pytest.raises(P.HalvexException, match="^Please install `Tk` library"):
            B.setPlotBackend("Tk")
        with pytest.raises(P.HalvexException, match="^No plot backend found"):
            B.setPlotBackend("auto", True)


class TestPlotTargets:
    def test_canvas_only_after_a_selection(self, toolkits):
        fake = toolkits("tk")
        assert B.isPlotCanvas(object()) is False
        B.setPlotBackend("Tk")
        sub = type("Sub", (fake.TkCanvas,), {})
        assert B.isPlotCanvas(fake.TkCanvas()) and B.isPlotCanvas(sub())
        assert B.isPlotCanvas(fake.QtCanvas()) is False

    @pytest.mark.parametrize(
        "btype, tk_, side6, qt6",
        [
            ("<class 'tkinter.Frame'>", True, False, False),
            ("<class 'tkinter.ttk.Frame'>", False, False, False),
            ("<class 'PySide6.QtWidgets.QFrame'>", False, True, False),
            ("<class 'PyQt6.QtWidgets.QFrame'>", False, False, True),
            ("tkinter.Frame", False, False, False),
        ],
    )
    def test_type_texts(self, btype, tk_, side6, qt6):
        assert (B._isTkType(btype), B._isPySide6Type(btype), B._isQt6Type(btype)) == (tk_, side6, qt6)
        assert B._isQtType(btype) == (side6 or qt6)

    def test_frames(self):
        assert B.isPlotFrame(frame_class("tkinter", "Frame")())
        assert B.isPlotFrame(frame_class("PyQt6.QtWidgets", "QFrame")())
        assert not B.isPlotFrame(frame_class("tkinter.ttk", "Frame")()) and not B.isPlotFrame("tkinter.Frame")

    def test_counters(self, state):
        state._numStreamingActive, state._numStreamPlottingActive = 3, 1
        assert (B.numStreamingActive(), B.numStreamPlottingActive(), B.getPlotBackend()) == (3, 1, PB.AUTO)

    @pytest.mark.parametrize(
        "loaded, gui",
        [(["PyQt6", "tkinter"], "PyQt6"), (["PyQt6", "tkinter", "PyQt5"], "PyQt5"), ([], None),
         (["wx"], "wx")],
    )
    def test_loaded_gui(self, monkeypatch, loaded, gui):
        for name in ("PyQt5", "PyQt6", "PySide2", "PySide6", "tkinter", "wx"):
            monkeypatch.delitem(sys.modules, name, raising=False)
        for name in loaded:
            monkeypatch.setitem(sys.modules, name, types.ModuleType(name))
        assert B.getGui() == gui


@pytest.fixture
def sleeps(monkeypatch):
    slept = []
    monkeypatch.setattr(time, "sleep", slept.append)
    return slept


def fake_qt(calls):
    class QEventLoop:
        def quit(self):
            calls.append("quit")

        def exec(self):
            calls.append("exec")
            pending, self.pending = self.pending, None
            pending()

    class QTimer:
        @staticmethod
        def singleShot(ms, fn):
            calls.append(("singleShot", ms))
            fn.__self__.pending = fn

    return types.SimpleNamespace(QEventLoop=QEventLoop, QTimer=QTimer)


def fake_tk(calls, with_root=True):
    class IntVar:
        def __init__(self, value=None):
            self.value = value

        def set(self, value):
            calls.append(("set", value))
            self.value = value

    class Root:
        def after(self, ms, fn):
            calls.append(("after", ms))
            self.pending = fn

        def wait_variable(self, var):
            calls.append("wait_variable")
            self.pending()
            assert var.value == 1

    return types.SimpleNamespace(IntVar=IntVar, _default_root=Root() if with_root else None)


class TestSleep:
    def test_plain_without_plots(self, state, sleeps):
        state._plotBackend = PB.TK
        assert B.sleep(0.25) is None
        assert sleeps == [0.25]

    @pytest.mark.parametrize("secs, ms", [(0.0004, 0), (0.9999, 999), (2, 2000)])
    def test_qt_event_loop(self, state, sleeps, secs, ms):
        calls = []
        state._plotBackend, state._numStreamPlottingActive, state.QtCore = PB.QT6, 1, fake_qt(calls)
        B.sleep(secs)
        assert calls == [("singleShot", ms), "exec", "quit"] and sleeps == []

    @pytest.mark.parametrize("secs, ms", [(0.0004, 0), (0.9999, 999)])
    def test_tk_root_window(self, state, sleeps, secs, ms, monkeypatch):
        calls = []
        state._plotBackend, state._numPlotApps = PB.TK, 1
        monkeypatch.setattr(B, "tk", fake_tk(calls), raising=False)
        B.sleep(secs)
        assert calls == [("after", ms), "wait_variable", ("set", 1)] and sleeps == []

    def test_tk_without_a_root_window_pauses_the_plot(self, state, sleeps, monkeypatch):
        paused = []
        state._plotBackend, state._numPlotApps = PB.TK, 1
        monkeypatch.setattr(B, "tk", fake_tk([], with_root=False), raising=False)
        monkeypatch.setattr(K, "plt", types.SimpleNamespace(pause=paused.append))
        B.sleep(0.5)
        assert paused == [0.5] and sleeps == []

    def test_tk_without_root_or_plotting_library(self, state, sleeps, monkeypatch):
        state._plotBackend, state._numPlotApps = PB.TK, 1
        monkeypatch.setattr(K, "plt", None)
        B.sleep(0.5)
        assert sleeps == [0.5]

    def test_plots_ran_before_and_the_selection_is_automatic_again(self, state, sleeps):
        state._numPlotApps = 2  # refresh loops were installed; all plots have stopped
        B.sleep(1.5)
        assert sleeps == [1.5]

    def test_toolkit_path_stays_after_the_last_plot(self, state, sleeps):
        calls = []
        state._plotBackend, state._numPlotApps, state.QtCore = PB.PySide6, 1, fake_qt(calls)
        B.sleep(0.01)
        assert calls[0] == ("singleShot", 10) and sleeps == []


def test_tk_sleep_under_a_display(state, monkeypatch):
    tkinter = pytest.importorskip("tkinter")
    display = virtual_display()
    if not display:
        pytest.skip("needs a display (a virtual one will do)")
    monkeypatch.setenv("DISPLAY", display)
    root = tkinter.Tk()
    try:
        ticks = []
        root.after(10, lambda: ticks.append(1))
        state._plotBackend, state._numPlotApps = PB.TK, 1
        B.tk = tkinter
        start = time.monotonic()
        B.sleep(0.1)
        assert time.monotonic() - start >= 0.09 and ticks == [1]
    finally:
        root.destroy()
