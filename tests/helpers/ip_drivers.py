"""Driver families on the real IP transport classes, as the vendor families build them.

Each base driver runs the constructor steps of a concrete base driver: refusal
of a second instance, the transport constructors, driver info, options,
registration. They talk to the peers of ``helpers.net``.

``HttpFamily`` (HttpBaseDriver, family "Fake-HTTP"): ``getMasterInfo(address, stat)``
answers from ``infos`` (address -> record, or an exception instance to raise), or,
with ``viaHttp`` set, reads the JSON at ``address + "/info"`` through ``_sendRcv``.
Calls land in ``infoCalls`` (address, thread name).

``UdpFamily`` (UdpBaseDriver and IoddBaseDriver, family "Fake-UDP"): the discovery
datagram is ``DISCOVER``, the receive time-out the test's (helpers.timeouts: 0.2 s where it
is short); an answer is ``answer_datagram(serial=...)``, text fields
joined by "|". The hooks are replaceable per object (``retHook``, ``dataHook``) and
record their calls in ``hookCalls``; ``_checkAndStopStreaming`` records in ``streamChecks``.

``IpFamily`` (HttpBaseDriver and IpCommDriver, family "Fake-IP"): the event buffers of
``IpCommDriver`` with a ``_checkUpdateEvents`` that records its calls and can run a
function (``onUpdate``) to deliver events.

``TcpTestMaster`` (EventTimerStub, TcpMasterDriver, CommonMasterDriver-free): a master of
"Fake-IP" on a ``helpers.net.TcpMaster``; ``getMasterInfo`` exchanges b"INFO" and answers
``info`` when the reply is b"INFO-OK" (else an empty record); ``_getNumPorts`` sets 4 ports.

    setting = MasterSetting(monkeypatch, families=FAMILIES)
    base = IpFamily()
    with TcpMaster(handler=tcp_handler) as peer:
        master = TcpTestMaster(base, peer.address, peer.port, {"tcpTimeout": 0.5})
        master.connect()
"""

import json
import threading

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.masters import MASTER_INFO, EventTimerStub
from helpers.timeouts import exchange

FAMILIES = ("Fake-HTTP", "Fake-UDP", "Fake-IP")

DISCOVER = b"DISCOVER?"


def answer_datagram(mac="00:02:01:aa:bb:cc", fw="1.2", vid=888, did=0x0101, name="udp-master",
                    vendor="Acme", product="UDP Master", code="UM-1", serial="SN7"):
    fields = [mac, fw, vid, did, name, vendor, product, code, serial]
    return b"HELLO|" + "|".join("" if f is None else str(f) for f in fields).encode()


def _refuse_second(self):
    self._active = False
    if K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(type(self)):
        raise P.DriverException(self.driverName() + " already active.")


def _register(self):
    self._active = True
    K.IoddBaseDriver.commonDrivers.addBaseDriver(self)


class HttpFamily(K.HttpBaseDriver):
    family = "Fake-HTTP"

    def __init__(self, options=None, timeout=10.0, maxConnections=10):
        _refuse_second(self)
        self._masterThreadLocks = {}
        self._lastEventCheckTime = {}
        K.HttpBaseDriver.__init__(self, None, options, 0, timeout)
        self._discoverRetries = 3
        self._version, self._build, self._datum = "1.0", "1", "2024/01/01"
        self.infos = {}
        self.infoCalls = []
        self.viaHttp = False
        self._calls_lock = threading.Lock()
        self.refreshOptions(options)
        self.initHttp(maxConnections)
        _register(self)

    @classmethod
    def driverName(cls):
        return cls.family

    def getMasterInfo(self, address, stat=None):
        with self._calls_lock:
            self.infoCalls.append((address, threading.current_thread().name))
        if self.viaHttp:
            return json.loads(self._sendRcv(address, "/info", None))
        answer = self.infos.get(address)
        if isinstance(answer, BaseException):
            raise answer
        if answer is None:
            raise P.DriverException(f"no master at {address}")
        return dict(answer)


class UdpFamily(K.UdpBaseDriver, K.IoddBaseDriver):
    family = "Fake-UDP"

    def __init__(self, udpPort, options=None, timeout=None, bindPort=0):
        _refuse_second(self)
        K.IoddBaseDriver.__init__(self, None, options, 0)
        if timeout is None:  # the receive time-out of the test (helpers.timeouts)
            timeout = exchange(0.2)
        K.UdpBaseDriver.__init__(self, udpPort, None, options, 0, timeout)
        self._discoverRetries = 3
        self._version, self._build, self._datum = "1.0", "1", "2024/01/01"
        self.hookCalls = []
        self.streamChecks = []
        self.retHook = None
        self.dataHook = None
        self.refreshOptions(options)
        self.initUdp(bindPort)
        _register(self)

    @classmethod
    def driverName(cls):
        return cls.family

    def discover(self, address=None, options=None, match=None):
        return self._udpDiscover(DISCOVER, address, options, match)

    def _processDiscoverRet(self, data, addr):
        self.hookCalls.append(("ret", data, addr))
        if self.retHook:
            return self.retHook(data, addr)
        return (data, True) if data.startswith(b"HELLO|") else (None, True)

    def _processDiscoverData(self, data, addr, options=None):
        self.hookCalls.append(("data", data, addr, options))
        if self.dataHook:
            return self.dataHook(data, addr, options)
        fields = data.decode().split("|")[1:]
        mac, fw, vid, did, name, vendor, product, code, serial = fields
        return (mac, fw, int(vid), int(did), name, vendor, product, code or None, serial or None)

    def _checkAndStopStreaming(self, stat):
        self.streamChecks.append(stat)


class UdpHooklessFamily(K.UdpBaseDriver, K.IoddBaseDriver):
    """A family that forgot the two discovery hooks."""

    family = "Fake-UDP"

    def __init__(self, udpPort):
        K.IoddBaseDriver.__init__(self)
        K.UdpBaseDriver.__init__(self, udpPort, timeout=0.2)
        self._discoverRetries = 1
        self.refreshOptions({"interfaces": "127.0.0.1"})
        self.initUdp(0)

    @classmethod
    def driverName(cls):
        return cls.family

    def _checkAndStopStreaming(self, stat):
        pass


class IpFamily(K.HttpBaseDriver, K.IpCommDriver):
    family = "Fake-IP"

    def __init__(self, options=None):
        _refuse_second(self)
        self._masterThreadLocks = {}
        self._lastEventCheckTime = {}
        K.HttpBaseDriver.__init__(self, None, options, 0, 10.0)
        K.IpCommDriver.__init__(self)
        self._discoverRetries = 3
        self._version, self._build, self._datum = "1.0", "1", "2024/01/01"
        self.updates = []
        self.onUpdate = None
        self.refreshOptions(options)
        _register(self)

    @classmethod
    def driverName(cls):
        return cls.family

    @classmethod
    def getMasterDriverType(cls):
        return TcpTestMaster

    def _checkUpdateEvents(self, address=None):
        # Runs without the base driver's lock, which it may take itself.
        assert not self._threadLock.locked(), "_checkUpdateEvents called with _threadLock held"
        self.updates.append(address)
        if self.onUpdate:
            self.onUpdate(address)

    def getMaster(self, target, options=None, connect=False):
        # What a family's getMaster answers, set per test: a master or an exception.
        self.updates.append(("getMaster", target, options, connect))
        answer = getattr(self, "masterAnswer", None)
        if isinstance(answer, BaseException):
            raise answer
        return answer


def tcp_handler(request):
    """The wire answers of a TcpTestMaster's peer: b"INFO" -> b"INFO-OK", else echoed."""
    return b"INFO-OK" if request == b"INFO" else request


class TcpTestMaster(EventTimerStub, K.TcpMasterDriver):
    """A master of the family "Fake-IP" reached over one TCP connection."""

    def __init__(self, baseDrv, address, port, options=None, connect=False, **kwargs):
        self.calls = []
        self.info = dict(MASTER_INFO)
        K.TcpMasterDriver.__init__(self, baseDrv, address, port, options, connect, **kwargs)

    @staticmethod
    def driverName():
        return "Fake-IP"

    @staticmethod
    def getBaseDriverType():
        return IpFamily

    def getMasterInfo(self):
        self.calls.append(("getMasterInfo",))
        reply = self._tcpWriteRead(b"INFO")
        return dict(self.info) if reply == b"INFO-OK" else {}

    def _getNumPorts(self, options=None):
        self.calls.append(("_getNumPorts", options))
        self.numPorts = 4

    def _activatePorts(self, ports=None, options=None, noLock=False):
        self.calls.append(("_activatePorts", ports, options))
