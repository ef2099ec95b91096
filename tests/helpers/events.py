"""A CommDriver flavour as the transport drivers implement it: one set of event maps.

    store = EventStore()
    store._processEventTmg(frame, "192.168.0.5")     # parses and buffers the event
    store.events[2]                                  # deque of DrvEvent tuples
    store.eventOrder                                 # ports in arrival order
    store.stateCalls                                 # (mode, code, instance, address, port)

``_processEvent`` follows the contract of the flavours: it makes ``eventOrder``
an appendable queue before the first event, uses its own master-event state
hook (which records its calls) and hands everything to ``_processEventEx``.
"""

import collections

from velmora.base import _KorrinBase as K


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
