"""IoddMasterDriver: events named for callers, their time texts, master event names from
vendor tables, the event log line and the device state kept from master events."""

import datetime
import math
import time

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.events import EventMode, EventSource, EventType, drv_event
from helpers.iodd import Iodd
from helpers.masters import FakeBaseDriver, MasterSetting, RecordingLogger, SimpleMaster

M = K.IoddMasterDriver
ADDR = "10.0.0.5"
TD = datetime.timedelta
TABLE = {0x1810: "Short circuit", 0x1800: ("No device", "No device (lost)"),
         0x1801: ("Port ", "up", "down")}


class TableMaster(SimpleMaster):
    """A vendor master naming its own events from a table."""

    def getMasterEventDef(self):
        return TABLE

    def isMasterEventCode(self, code):
        self.calls.append(("isMasterEventCode", code))
        return code in TABLE

    def getMasterEventName(self, code, mode=None):
        self.calls.append(("getMasterEventName", code, mode))
        return M.getMasterEventNameEx(TABLE, code, mode)


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def master(setting):
    # Parsing and logging need no connection.
    base = FakeBaseDriver()
    master = TableMaster(base, ADDR)
    del setting.logger.records[:]
    yield master
    base.close()


# The master fixture keeps no state between examples.
PROPERTY = settings(max_examples=300, deadline=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture])


IODD = Iodd(events={0x4210: ("Overtemp", "Device temperature over limit")})


class TestNaming:
    @pytest.mark.parametrize("event, iodd, dio, name, description", [
        # device events: named by the naming object, also when the event has a text
        (drv_event(0x4210), IODD, False, "Overtemp", "Device temperature over limit"),
        (drv_event(0x4210, text="Hot"), IODD, False, "Overtemp", "Device temperature over limit"),
        (drv_event(0x4210, source=0), IODD, False, "Overtemp", "Device temperature over limit"),
        (drv_event(0x4210), None, False, "", ""),
        (drv_event(0x4210), None, True, " (pin2)", ""),
        (drv_event(0x4210), IODD, True, "Overtemp (pin2)", "Device temperature over limit"),
        # other sources: the event's own text, else the master's table
        (drv_event(0x1810, source=EventSource.MASTER, text="Hot"), IODD, False, "Hot", ""),
        (drv_event(0x1810, source=EventSource.PORT), IODD, False, "Short circuit", ""),
        (drv_event(0x1810, source=EventSource.GATEWAY), None, True, "Short circuit (pin2)", ""),
        (drv_event(0x1801, source=EventSource.PORT, mode=EventMode.DISAPPEARED), None, False,
         "Port down", ""),
        (drv_event(0x7777, source=EventSource.MASTER), IODD, False, "", ""),
        (drv_event(0x1810, source=None), IODD, False, "Short circuit", ""),
        (drv_event(0x1810, source=EventSource.PORT, text=""), None, False, "Short circuit", ""),
    ])
    def test_name_and_description(self, master, event, iodd, dio, name, description):
        parsed, descr = master._parseEvent(event, dio, iodd)
        assert (parsed[0], descr) == (name, description)

    def test_master_tables_asked_only_without_text(self, master):
        master._parseEvent(drv_event(0x1810, source=EventSource.MASTER, text="Hot"), False)
        assert master.calls == []
        master._parseEvent(drv_event(0x1801, source=EventSource.PORT,
                                     mode=EventMode.APPEARED), False)
        assert master.calls == [("isMasterEventCode", 0x1801),
                                ("getMasterEventName", 0x1801, EventMode.APPEARED)]

    def test_parsed_event_items(self, master):
        event = drv_event(0x4210, EventType.WARNING, EventMode.APPEARED, EventSource.DEVICE, 7,
                          TD(seconds=1.5))
        parsed, descr = master._parseEvent(event, False, IODD)
        assert parsed == ("Overtemp", 0x4210, "WARNING", "APPEARED", "DEVICE", 7,
                          "0:00:01.500 after startup")
        assert type(parsed) is tuple and all(type(t) is str for t in parsed[2:5])

    @pytest.mark.parametrize("type_, text", [
        (EventType.INFO, None), (0, None), (None, None), (False, None),
        (EventType.DEBUG, "DEBUG"), (EventType.ERROR, "ERROR"), (5, "5"),
    ])
    def test_type_text(self, master, type_, text):
        assert master._parseEvent(drv_event(type=type_), False)[0][2] == text

    @pytest.mark.parametrize("mode, source, texts", [
        (EventMode.SINGLE_SHOT, EventSource.MASTER, ("SINGLE_SHOT", "MASTER")),
        (3, EventSource.PORT, ("3", "PORT")),
        (0, None, ("0", "None")),
        (None, EventSource.DEVICE, ("None", "DEVICE")),
    ])
    def test_mode_and_source_texts(self, master, mode, source, texts):
        assert master._parseEvent(drv_event(mode=mode, source=source), False)[0][3:5] == texts

    @pytest.mark.parametrize("answer, error", [
        (("a", "b", "c"), ValueError),
        (("a",), ValueError),
        (None, TypeError),
        (KeyError(0x4210), KeyError),
    ])
    def test_naming_object_failures(self, master, answer, error):
        class Naming:
            def _getEventNameDescr(self, code):
                if isinstance(answer, BaseException):
                    raise answer
                return answer

        with pytest.raises(error):
            master._parseEvent(drv_event(0x4210), False, Naming())

    def test_name_none_from_a_vendor_table(self, master):
        master.getMasterEventName = lambda code, mode=None: None
        event = drv_event(0x1810, source=EventSource.MASTER)
        assert master._parseEvent(event, False)[0][0] is None
        assert master._parseEvent(event, True)[0][0] == " (pin2)"


class LocalTime:
    """time.localtime for a fixed zone: the instant 0 is 14:03:07 local time."""

    def __init__(self):
        self.calls = []

    def __call__(self, seconds):
        self.calls.append(seconds)
        return time.gmtime(seconds + 14 * 3600 + 3 * 60 + 7)


class TestTimeText:
    @pytest.mark.parametrize("value, text", [
        (TD(seconds=1.5), "0:00:01.500 after startup"),
        (TD(seconds=5), "0:00:05 after startup"),
        (TD(seconds=5.123456), "0:00:05.123 after startup"),
        (TD(microseconds=999), "0:00:00.000 after startup"),
        (TD(hours=26), "1 day, 2:00:00 after startup"),
        (TD(days=3, seconds=59), "3 days, 0:00:59 after startup"),
        (TD(seconds=-1), "-1 day, 23:59:59 after startup"),
        (datetime.datetime(2024, 5, 1, 10, 20, 30, 123456), "10:20:30.123"),
        (datetime.datetime(2024, 5, 1, 10, 20, 30), "10:20:30"),
        (datetime.datetime(2024, 5, 1, 10, 20, 30, tzinfo=datetime.timezone.utc), "10:20:30"),
        (datetime.time(1, 2, 3), "01:02:03 after startup"),
        (datetime.time(1, 2, 3, 456789), "01:02:03.456 after startup"),
        (datetime.time(1, 2, 3, tzinfo=datetime.timezone(TD(hours=1))),
         "01:02:03+01:00 after startup"),
        (datetime.time(23, 0, tzinfo=datetime.timezone(TD(hours=-5, minutes=-30))),
         "23:00:00-05:30 after startup"),
    ])
    def test_datetime_kinds(self, master, value, text):
        assert master._parseEvent(drv_event(time=value), False)[0][6] == text

    @pytest.mark.parametrize("value, text, instant", [
        (0.25, "14:03:07.250", 0),
        (0, "14:03:07.000", 0),
        (0.0004, "14:03:07.000", 0),
        (10.0625, "14:03:17.062", 10),     # an exact half goes to the even neighbour
        (10.1875, "14:03:17.188", 10),
        (0.9996, "14:03:08.000", 1),       # 1000 ms carry into the second
        (-0.75, "14:03:06.250", -1),
        (True, "14:03:08.000", True),
    ])
    def test_epoch_seconds_in_local_time(self, master, monkeypatch, value, text, instant):
        local = LocalTime()
        monkeypatch.setattr(time, "localtime", local)
        assert master._parseEvent(drv_event(time=value), False)[0][6] == text
        assert local.calls == [instant]

    @pytest.mark.parametrize("value, text", [
        ("12:30", "12:30"),                       # a master's own time texts
        ("3:10:20:30", "3:10:20:30"),
        ("", ""),
        (b"\x01", "b'\\x01'"),
        (None, "None"),
        (datetime.date(2024, 5, 1), "2024-05-01"),
    ])
    def test_time_of_no_known_form_is_its_text(self, master, value, text):
        assert master._parseEvent(drv_event(time=value), False)[0][6] == text

    @pytest.mark.parametrize("value, error", [
        (math.nan, ValueError),
        (math.inf, OverflowError),
        (1e300, OverflowError),
    ])
    def test_seconds_that_cannot_be_converted(self, master, value, error):
        with pytest.raises(error):
            master._parseEvent(drv_event(time=value), False)

    @PROPERTY
    @given(st.timedeltas())
    def test_duration_like_python(self, master, value):
        text = str(value)
        expected = text[:-3] if value.microseconds else text
        assert master._parseEvent(drv_event(time=value), False)[0][6] == \
            expected + " after startup"

    @PROPERTY
    @given(st.datetimes(timezones=st.none() | st.timezones()))
    def test_datetime_like_python(self, master, value):
        t = value.time()
        expected = t.isoformat(timespec="milliseconds" if t.microsecond else "seconds")
        assert master._parseEvent(drv_event(time=value), False)[0][6] == expected

    @PROPERTY
    @given(st.times(timezones=st.none() | st.timezones()))
    def test_time_like_python(self, master, value):
        plain = value.replace(tzinfo=None)
        expected = plain.isoformat(timespec="milliseconds" if value.microsecond else "seconds")
        offset = value.utcoffset()
        if offset is not None:
            sign = "-" if offset < TD(0) else "+"
            minutes = abs(offset) // TD(minutes=1)
            expected += f"{sign}{minutes // 60:02d}:{minutes % 60:02d}"
        assert master._parseEvent(drv_event(time=value), False)[0][6] == \
            expected + " after startup"

    @PROPERTY
    @given(st.floats(min_value=-1e9, max_value=4e9))
    def test_epoch_like_python(self, master, value):
        whole = math.floor(value)
        millis = round((value - whole) * 1000)
        if millis == 1000:
            whole, millis = whole + 1, 0
        expected = time.strftime("%H:%M:%S", time.localtime(whole)) + f".{millis:03d}"
        assert master._parseEvent(drv_event(time=value), False)[0][6] == expected


MALFORMED = st.one_of(
    st.none(), st.integers(), st.text(), st.binary(),
    st.lists(st.one_of(st.none(), st.integers(), st.floats(), st.text(), st.timedeltas(),
                       st.datetimes(), st.times(), st.booleans()), max_size=9).map(tuple),
)


@PROPERTY
@given(MALFORMED, st.booleans())
def test_malformed_events_fail_cleanly(master, event, dio):
    try:
        parsed, descr = master._parseEvent(event, dio, IODD)
    except (TypeError, ValueError, IndexError, OverflowError, OSError, KeyError):
        return
    assert len(parsed) == 7 and isinstance(descr, str) and isinstance(parsed[6], str)


class TestMasterEventName:
    MASKED = {(0x1F00, 0xFF00): "Port %s", (0x1F00, 0xFFF0): "Port group %s",
              (0x2000, 0xFF00): ""}
    PLAIN = {0x1800: "No device", 0x1801: ("Short", "Long"), 0x1802: ("A ", "on", "off"),
             0x2005: "Plain 2005", 0x1F05: "Unused"}

    @pytest.mark.parametrize("events, code, mode, name", [
        (PLAIN, 0x1800, None, "No device"),
        (PLAIN, 0x9999, None, ""),
        (PLAIN, 0x1801, EventMode.APPEARED, "Short"),
        (PLAIN, 0x1802, EventMode.APPEARED, "A on"),
        (PLAIN, 0x1802, EventMode.SINGLE_SHOT, "A on"),
        (PLAIN, 0x1802, EventMode.DISAPPEARED, "A off"),
        (PLAIN, 0x1802, 2, "A off"),
        (PLAIN, 0x1802, None, "A on / off"),
        (PLAIN, 0x1802, 0, "A on / off"),
        ((PLAIN, MASKED), 0x1F25, None, "Port 37"),
        ((PLAIN, MASKED), 0x1F05, None, "Port group 5"),   # the later match wins
        ((PLAIN, {(0x1F00, 0xFF00): "Port %s"}), 0x1F05, None, "Port 5"),
        ((PLAIN, MASKED), 0x2005, None, "Plain 2005"),     # an empty masked text falls back
        ((PLAIN, {}), 0x1800, None, "No device"),
        ([PLAIN, MASKED], 0x1F25, None, "Port 37"),
        ((PLAIN, {(0x1F00, 0xFF00): "Port"}), 0x1F25, None, "Port"),
    ])
    def test_table(self, events, code, mode, name):
        assert M.getMasterEventNameEx(events, code, mode) == name

    @pytest.mark.parametrize("events, error", [
        ((TABLE,), ValueError),
        ((TABLE, {}, {}), ValueError),
        ((TABLE, {(0x1F00, 0xFF00): "Port %s of %s"}), TypeError),
    ])
    def test_malformed_tables(self, events, error):
        with pytest.raises(error):
            M.getMasterEventNameEx(events, 0x1F05)


class TestLogEvent:
    @pytest.mark.parametrize("event, description, line", [
        (("Overtemp", 16912, "WARNING", "APPEARED", "DEVICE", 3, "0:00:05 after startup"),
         "Device temperature over limit",
         "10.0.0.5 port 1: Read event ('Overtemp', 16912, 'WARNING', 'APPEARED', 'DEVICE', 3)"
         ": Device temperature over limit"),
        (("", 6144, None, "3", "None", 1, "t"), None,
         "10.0.0.5 port 1: Read event ('', 6144, None, '3', 'None', 1)"),
        (("x", 1, None, "SINGLE_SHOT", "PORT", 2, "t"), "",
         "10.0.0.5 port 1: Read event ('x', 1, None, 'SINGLE_SHOT', 'PORT', 2)"),
        ((6144, EventType.ERROR, EventMode.APPEARED, EventSource.PORT, 4, 12.5), None,
         "10.0.0.5 port 1: Read event (6144, 'ERROR', 'APPEARED', 'PORT', 4)"),
        (("a", "b"), None, "10.0.0.5 port 1: Read event ('a', 'b')"),
        ("plain text", None, "10.0.0.5 port 1: Read event plain text"),
        (("two\nlines", 1, None, "3", "None", 1, "t"), "see\r\nbelow",
         "10.0.0.5 port 1: Read event ('two\\nlines', 1, None, '3', 'None', 1): see\\r\\nbelow"),
    ])
    def test_line(self, master, setting, event, description, line):
        master.logEvent(1, event, description)
        assert setting.logger.records == [("info", line)]

    def test_given_logger(self, master, setting):
        other = RecordingLogger()
        master.logEvent(0, ("n", 1, None, "3", "None", 1, "t"), logger=other)
        assert other.lines() == ["10.0.0.5 port 0: Read event ('n', 1, None, '3', 'None', 1)"]
        assert setting.logger.records == []

    def test_no_logger_reachable(self, master, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        with pytest.raises(AttributeError):
            master.logEvent(0, ("n",))


A, D, S = EventMode.APPEARED, EventMode.DISAPPEARED, EventMode.SINGLE_SHOT


class TestDeviceState:
    @pytest.mark.parametrize("mode, code, before, after", [
        (A, 0x1802, {}, {"wrong": True, "lost": False}),
        (A, 0x1803, {"lost": True}, {"wrong": True, "lost": False}),
        (3, 0x6001, {}, {"wrong": True, "lost": False}),
        (D, 0x1802, {"lost": True}, {"wrong": False, "lost": True}),
        (A, 0x1800, {"wrong": True}, {"wrong": True, "lost": True}),
        (D, 0x1800, {"wrong": True, "lost": True}, {"wrong": False, "lost": False}),
        (S, 0x1800, {"wrong": True}, {"wrong": False, "lost": False}),
        (A, 0x1801, {"wrong": True}, {"wrong": True}),
        (A, 64, {}, {}),
        (A, "0x1802", {}, {}),
    ])
    def test_std(self, mode, code, before, after):
        self.check(M._processMasterStdEventsState, mode, code, before, after)

    @pytest.mark.parametrize("mode, code, before, after", [
        (A, 64, {"lost": True}, {"wrong": True, "lost": False}),
        (A, 72, {}, {"wrong": True, "lost": False}),
        (A, 26, {}, {"wrong": True, "lost": False}),
        (D, 70, {"lost": True}, {"wrong": False, "lost": True}),
        (A, 16, {}, {"lost": True}),
        (A, 36, {"wrong": True}, {"wrong": True, "lost": True}),
        (S, 36, {"wrong": True, "lost": True}, {"wrong": False, "lost": False}),
        (A, 73, {}, {}),
        (A, 63, {}, {}),
        (A, 0x1800, {}, {}),
    ])
    def test_tmg(self, mode, code, before, after):
        self.check(M._processMasterTmgEventsState, mode, code, before, after)

    @staticmethod
    def check(operation, mode, code, before, after):
        port = 2
        maps = {"wrong": {0: True}, "lost": {0: False}}
        for name, value in before.items():
            maps[name][port] = value
        assert operation(mode, code, 9, "10.0.0.9", port, maps["wrong"], maps["lost"]) is None
        for name in ("wrong", "lost"):
            assert maps[name].get(0) is (name == "wrong")   # other ports untouched
            assert maps[name].get(port) == after.get(name)
