"""IoddEvent: attributes, the three comparison rules, indexing, iteration and JSON text."""

import inspect

import pytest

from velmora.base import Pellisk as P

SEQ = ("Übertemperatur", 0x4210, "WARNING", "APPEARED", "DEVICE", 7, "10:15:02.125")


def event(address="192.168.0.5", port=1, seq=SEQ, description="Gerät zu heiß", **changes):
    seq = list(seq)
    for position, value in changes.items():
        seq[int(position[1:])] = value  # i0=..., i6=...
    return P.IoddEvent(address, port, seq, description)


def test_signature_and_stored_members():
    assert str(inspect.signature(P.IoddEvent)) == "(address, port, event, description)"
    seq = list(SEQ)
    ev = P.IoddEvent("a", 2, seq, "d")
    assert vars(ev) == {"_address": "a", "_port": 2, "_event": seq, "_description": "d"}
    assert ev._event is seq
    assert P.IoddEvent._getType() is P.IoddEvent
    with pytest.raises(TypeError):
        P.IoddEvent("a", 2, seq)


ATTRIBUTES = [
    ("address", "Event address", "192.168.0.5"), ("port", "Event port", 1),
    ("name", "Event name", SEQ[0]), ("description", "Event description", "Gerät zu heiß"),
    ("code", "Event code", SEQ[1]), ("type", "Event type", SEQ[2]),
    ("mode", "Event mode", SEQ[3]), ("source", "Event source", SEQ[4]),
    ("counter", "Event counting number", SEQ[5]), ("time", "Event time", SEQ[6]),
]


@pytest.mark.parametrize("name, doc, value", ATTRIBUTES)
def test_read_only_attributes(name, doc, value):
    ev = event()
    assert getattr(ev, name) == value
    assert vars(P.IoddEvent)[name].__doc__ == doc
    with pytest.raises(AttributeError):
        setattr(ev, name, value)


def test_attributes_read_the_stored_sequence_anew():
    seq = list(SEQ)
    ev = P.IoddEvent("a", 1, seq, "")
    seq[5] = 8
    assert ev.counter == 8 and ev[5] == 8


def test_json_text():
    assert str(event(i2=None)) == """{
    "Event": {
        "address": "192.168.0.5",
        "port": 1,
        "name": "Übertemperatur",
        "description": "Gerät zu heiß",
        "code": 16912,
        "type": null,
        "mode": "APPEARED",
        "source": "DEVICE",
        "counter": 7,
        "time": "10:15:02.125"
    }
}"""


def test_json_with_unencodable_value_fails():
    with pytest.raises(TypeError):
        repr(event(i1=b"\x42\x10"))


# ------------------------------------------------------------------ comparisons

# (other event, equalKind, ==, equalExact) against event()
COMPARISONS = [
    (event(), True, True, True),
    (event(i6="11:00:00.000"), True, True, True),  # time is never compared
    (event(i0="other name"), True, True, False),
    (event(description="other"), True, True, False),
    (event(port=2), True, False, False),
    (event(address="10.0.0.1"), True, False, False),
    (event(i5=8), True, False, False),
    (event(i1=0x4211), False, False, False),
    (event(i4="MASTER"), False, False, False),
    (event(i2="ERROR"), False, False, False),
    (event(i3="DISAPPEARED"), False, False, False),
]


@pytest.mark.parametrize("other, kind, equal, exact", COMPARISONS)
def test_comparison_rules(other, kind, equal, exact):
    ev = event()
    assert ev.equalKind(other) is kind
    assert (ev == other) is equal
    assert (ev != other) is (not equal)
    assert ev.equalExact(other) is exact


class Partial:
    """Carries only some attributes; reading a missing one fails."""

    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def test_comparison_stops_at_the_first_false_result():
    assert event().equalKind(Partial(code=0)) is False  # no `source` needed
    assert (event() == Partial(code=0)) is False
    with pytest.raises(AttributeError):
        event().equalKind(Partial(code=SEQ[1]))
    with pytest.raises(AttributeError):
        event() == None  # noqa: E711


def test_equality_goes_through_the_operations_of_the_event():
    class Counting(P.IoddEvent):
        calls = []

        def equalKind(self, event):
            self.calls.append("equalKind")
            return super().equalKind(event)

        def __eq__(self, event):
            self.calls.append("__eq__")
            return super().__eq__(event)

    ev = Counting("192.168.0.5", 1, list(SEQ), "Gerät zu heiß")
    assert ev.equalExact(event()) is True
    assert Counting.calls == ["__eq__", "equalKind"]


def test_unhashable():
    with pytest.raises(TypeError):
        hash(event())
    with pytest.raises(TypeError):
        {event()}


# ---------------------------------------------------------- indexing, iteration

@pytest.mark.parametrize("index, value", [(0, SEQ[0]), (5, SEQ[5]), (6, SEQ[6]), (-1, SEQ[6]),
                                          (-7, SEQ[0])])
def test_index_access(index, value):
    assert event()[index] == value


@pytest.mark.parametrize("index, error, text", [
    (7, IndexError, "Index out of range, only 0..6 allowed"),
    (100, IndexError, "Index out of range, only 0..6 allowed"),
    (-8, IndexError, "list index out of range"),
    (slice(0, 2), TypeError, None),
    ("1", TypeError, None),
])
def test_index_errors(index, error, text):
    with pytest.raises(error) as info:
        event()[index]
    if text:
        assert str(info.value) == text


def test_short_sequence_fails_beyond_its_end():
    ev = P.IoddEvent("a", 1, SEQ[:5], "")
    assert ev.source == SEQ[4]
    with pytest.raises(IndexError):
        ev.counter
    with pytest.raises(IndexError):
        ev[6]
    with pytest.raises(IndexError):
        repr(ev)
    with pytest.raises(IndexError):
        tuple(ev)


def test_iteration_yields_six_items_without_time():
    ev = event()
    assert tuple(ev) == SEQ[:6]
    name, code, type_, mode, source, counter = ev
    assert counter == 7
    with pytest.raises(ValueError):
        name, code, type_, mode, source, counter, time = ev


def test_iteration_reads_the_sequence_anew_for_each_item():
    seq = list(SEQ)
    ev = P.IoddEvent("a", 1, seq, "")
    it = iter(ev)
    assert next(it) == SEQ[0]
    seq[1] = 0x1234
    assert list(it) == [0x1234, *SEQ[2:6]]


def test_method_help_texts():
    docs = {name: getattr(P.IoddEvent, name).__doc__
            for name in ["equalKind", "equalExact", "__eq__", "__getitem__", "__repr__"]}
    assert docs == {"equalKind": "Event is of equal kind?", "equalExact": "Event is exactly equal?",
                    "__eq__": "Event is equal?", "__getitem__": "Returns event content by index.",
                    "__repr__": "Returns the object data in JSON format"}
    for name in ["equalKind", "equalExact", "__eq__"]:
        assert list(inspect.signature(getattr(P.IoddEvent, name)).parameters) == ["self", "event"]
