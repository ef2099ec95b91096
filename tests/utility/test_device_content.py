"""DeviceContent: master identity under either naming, port and snapshot stamps."""

import datetime
import inspect

import pytest

from helpers.halvex import Halvex
from velmora.base import Pellisk as P

INFO = {"Vendor Name": "Velmora", "Product Name": "Mäster 4", "Serial Number": "0815",
        "Ports": {"Port Count": 4}}


class Clock:
    """Stands in for Pellisk.datetime; counts the readings of the clock."""

    def __init__(self, now):
        self.value, self.readings = now, 0
        self.datetime = self

    def now(self):
        self.readings += 1
        return self.value


@pytest.fixture
def clock(monkeypatch):
    c = Clock(datetime.datetime(2024, 12, 31, 23, 59, 59, 999999))
    monkeypatch.setattr(P, "datetime", c)
    return c


def test_class_surface():
    assert str(inspect.signature(P.DeviceContent)) == (
        "(masterInfo=None, port=None, data=None, hvx=None, recordFieldNaming='original')")
    docs = {n: vars(P.DeviceContent)[n].__doc__ for n in ["master", "port", "date", "time"]}
    assert docs == {"master": "Master information.", "port": "Port ID.",
                    "date": "Date of the snapshot.", "time": "Time of the snapshot."}
    assert P.DeviceContent.hasIodd.__doc__.splitlines()[0] == "Check if IODD is loaded"
    for name in docs:
        with pytest.raises(AttributeError):
            setattr(P.DeviceContent(), name, 1)


def test_empty_record():
    content = P.DeviceContent()
    assert (content.master, content.port, content.date, content.time) == (None,) * 4
    assert content.hasIodd() is False
    assert content.hasIodd  # the method itself, always true


def test_stamp_is_one_reading_of_the_clock(clock):
    content = P.DeviceContent(INFO, 2, b"", Halvex())
    assert (content.date, content.time) == ("2024-12-31", "23:59:59")
    assert clock.readings == 1
    assert content.hasIodd() is True
    assert content._data == b""


def test_no_content_no_stamp(clock):
    content = P.DeviceContent(INFO, 3, None, Halvex())
    assert (content.date, content.time, clock.readings) == (None, None, 0)


def test_stamp_uses_the_real_clock():
    content = P.DeviceContent(data=[])
    datetime.datetime.strptime(content.date + " " + content.time, "%Y-%m-%d %H:%M:%S")


def test_original_naming_returns_the_callers_dictionary():
    info = dict(INFO)
    content = P.DeviceContent(info, recordFieldNaming="ORIGINAL")
    assert content.master is info
    info["Hardware Revision"] = "1"
    assert "Hardware Revision" in content.master


@pytest.mark.parametrize("naming", ["matlab", "MATLAB", "mAtLaB"])
def test_matlab_naming_converts_a_new_dictionary_each_read(naming):
    content = P.DeviceContent(INFO, 1, {"x": 1}, recordFieldNaming=naming)
    first, second = content.master, content.master
    assert first == second and first is not second
    assert first == {"Vendor_Name": "Velmora", "Product_Name": "Mäster 4",
                     "Serial_Number": "0815", "Ports": {"Port_Count": 4}}
    assert list(INFO) == ["Vendor Name", "Product Name", "Serial Number", "Ports"]
    assert content.port == 1


def test_matlab_naming_without_master_information():
    assert P.DeviceContent(recordFieldNaming="matlab").master is None


@pytest.mark.parametrize("naming, error", [
    ("matlab ", P.HalvexException), ("csv", P.HalvexException), (None, AttributeError)])
def test_invalid_naming(naming, error):
    with pytest.raises(error) as info:
        P.DeviceContent(INFO, recordFieldNaming=naming)
    if error is P.HalvexException:
        assert str(info.value) == f"Invalid record field naming: {naming}"


def test_argument_errors():
    with pytest.raises(TypeError):
        P.DeviceContent(1, 2, 3, 4, "original", 6)
    with pytest.raises(TypeError):
        P.DeviceContent(master={})


def test_default_identity_and_hash():
    a, b = P.DeviceContent(), P.DeviceContent()
    assert a != b and a == a
    assert len({a, b}) == 2
    assert repr(a).startswith("<velmora.base.Pellisk.DeviceContent object at ")
