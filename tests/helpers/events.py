"""Events for tests: driver events, callback recorders, and a CommDriver flavour.

    ev = drv_event(0x1800, mode=EventMode.DISAPPEARED, source=EventSource.PORT)
    master.eventScript += [(1, ev, False)]

``drv_event`` builds the seven-field DrvEvent tuple (code, type, mode, source,
counter, time, text) with a fixed time, so that texts derived from it are
known. ``Recorder`` makes callbacks of a given parameter count that record
their arguments (and the thread they ran on) in one shared list.
``stop_polling(master)`` stops a master's event timer and waits, bounded, for
its thread to end.

``EventStore`` is a CommDriver flavour as the transport drivers implement it,
with one set of event maps:

    store = EventStore()
    store._processEventTmg(frame, "192.168.0.5")     # parses and buffers the event
    store.events[2]                                  # deque of DrvEvent tuples
    store.eventOrder                                 # ports in arrival order
    store.stateCalls                                 # (mode, code, instance, address, port)

Its ``_processEvent`` follows the contract of the flavours: it makes
``eventOrder`` an appendable queue before the first event, uses its own
master-event state hook (which records its calls) and hands everything to
``_processEventEx``.
"""

import collections
import datetime
import threading

from velmora.base import _KorrinBase as K

EventType = K.Korrin.EventType
EventMode = K.Korrin.EventMode
EventSource = K.Korrin.EventSource

TIME = datetime.timedelta(seconds=5, microseconds=123456)  # "0:00:05.123 after startup"
JOIN_TIMEOUT = 5.0  # seconds, real time


def drv_event(code=0x1800, type=EventType.WARNING, mode=EventMode.APPEARED,
              source=EventSource.DEVICE, counter=1, time=TIME, text=None):
    return (code, type, mode, source, counter, time, text)


class Recorder:
    """Callbacks that append (name, args, thread) to `calls`."""

    def __init__(self):
        self.calls = []

    def callback(self, name, count):
        """A function declaring `count` positional parameters."""
        params = ", ".join(f"a{i}" for i in range(count))
        scope = {"record": self._record, "name": name}
        exec(f"def callback({params}):\n    record(name, ({params}{',' if count == 1 else ''}))",
             scope)
        return scope["callback"]

    def _record(self, name, args):
        self.calls.append((name, args, threading.current_thread()))

    def names(self):
        return [name for name, _, _ in self.calls]


def stop_polling(master, timeout=JOIN_TIMEOUT):
    """Stops the event timer of `master` and waits until its thread has ended."""
    timer = master._eventTimer
    with master._threadLock:
        master._stopEventTimer()
    if timer is not None and timer.ident is not None:
        timer.join(timeout)
        assert not timer.is_alive(), "event timer thread did not end"


class EventStore(K.CommDriver):
    def __init__(self):
        super().__init__()
        self.stateCalls = []

    def _processEvent(self, port, ret, address, parseRawEvent, processMasterEvents=None,
                      store=True):
        if self.eventOrder is None:
            self.eventOrder = collections.deque()
        hook = processMasterEvents or self._processMasterEventsState
        return K.CommDriver._processEventEx(port, ret, address, self.events, self.eventOrder,
                                            self.eventCounters, self._eventBufferSize,
                                            parseRawEvent, hook, store)

    def _processMasterEventsState(self, mode, code, instance, address, port):
        self.stateCalls.append((mode, code, instance, address, port))
