"""What a row of the master conformance table (tests/conformance) gives the scenario.

A row is one master family: its name, a factory that starts the family's loopback
fake peer, and the steps the family does not have, each with the reason. The
factory returns a ``Peer``: the family's base driver, what its ``discover`` takes,
and the few hooks the scenario cannot reach through the public operations (the
device behind a port, time passing, the peer raising an event, the process data
the peer delivers). Everything else goes through the master's public operations.
"""

import dataclasses
from typing import Any, Callable


@dataclasses.dataclass
class Device:
    """The device behind the port, as the peer presents it."""

    vid: int                  # "Vendor ID" of direct parameter page 1
    did: int                  # "Device ID"
    product: bytes            # productName of the identification
    index: int                # an ISDU parameter, read and written
    value: bytes              # its value after opening
    new: bytes                # a value the device accepts
    missing: int              # an index the device answers with an IO-Link error
    error_code: int           # the error code of that answer


@dataclasses.dataclass
class Peer:
    """One family's master behind its fake peer, started by the row's factory."""

    base: Any                                 # the family's base driver
    target: Any                               # what base.discover takes
    ports: int                                # port count the master reports
    port: int                                 # the port the device sits on
    device: Device
    open_device: Callable[[Any], tuple]       # (master) -> (device driver, iodd), opened
    set_pd_in: Callable[[list], None]         # [[bytes of one sample], ...] the peer sends
    raise_event: Callable[[int], None]        # the device raises an event with this code
    wait: Callable[[float], None]             # lets time pass (a fake clock)
    close: Callable[[], None]                 # stops the peer and the base driver


@dataclasses.dataclass
class Row:
    family: str
    start: Callable[[Any, Any], Peer]         # (monkeypatch, tmp_path) -> Peer
    missing: dict = dataclasses.field(default_factory=dict)   # step -> reason


class CallbackHolder:
    """The higher layer's object registered with an event callback."""

    connected = True

    def _parseEvent(self, event, port, dioEvent, count):
        return (port, event[0]), None
