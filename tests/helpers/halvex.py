"""Double of the higher layer's API object of one device (`Halvex`) and of the
master and device drivers it holds.

    hvx = Halvex(values={12: {...}, (12, 3): False, "Temperature": 21.5})
    hvx.answers["_checkLostDev"] = "lost"                # the result of a member
    hvx.answers["read"] = Pellisk.NotSupportedError()    # an exception is raised
    hvx._master.answers["isWrongDevice"] = True
    ...
    hvx.called()    # ["_checkLostDev", "_master.isWrongDevice", ...]

Every call of a member, also of the master (`_master.<name>`) and device
(`_dev.<name>`) doubles, is appended to the shared list `calls` as
(member, args, kwargs). `read` and `write` work on `values`, keyed by a
variable name, an index or (index, subindex). Names of variables and single
values come from the IODD double `iodd`. `_logger` is a real Pellisk.Logger.

As the object registered with an event callback it has `connected` and
`_parseEvent(event, port, dioEvent, count)`, whose arguments are
(port, code, type, mode, source, counter, time); as the connected-device
object of the registry it names device events with `_getEventNameDescr`
from its IODD double.
"""

from velmora.base import Pellisk

from helpers.iodd import Iodd

_DEFAULT = object()


class Recorder:
    """Records calls in `calls` and answers from `answers` (name -> value or exception)."""

    def __init__(self, calls, prefix=""):
        self.calls = calls
        self.answers = {}
        self._prefix = prefix

    def _call(self, member, args=(), kwargs=None, default=None):
        self.calls.append((self._prefix + member, tuple(args), dict(kwargs or {})))
        answer = self.answers.get(member, _DEFAULT)
        if answer is _DEFAULT:
            return default() if callable(default) else default
        if isinstance(answer, BaseException):
            raise answer
        return answer

    def called(self):
        """The names of the members called, in order."""
        return [member for member, _, _ in self.calls]


class BaseDriver:
    def __init__(self, portNumbering=0):
        self.portNumbering = portNumbering


class FakeMaster(Recorder):
    """Master driver double: `baseDrv.portNumbering`, `driverName()`, `isWrongDevice(iodd)`."""

    def __init__(self, driver="VAV-OD", portNumbering=0, calls=None, prefix="_master."):
        super().__init__([] if calls is None else calls, prefix)
        self.driver = driver
        self.baseDrv = BaseDriver(portNumbering)

    def driverName(self):
        return self._call("driverName", default=self.driver)

    def isWrongDevice(self, iodd):
        return self._call("isWrongDevice", (iodd,), default=False)


class FakeDevice(Recorder):
    """Device driver double: `getStatusPdInvalid()`."""

    def __init__(self, calls=None, prefix="_dev."):
        super().__init__([] if calls is None else calls, prefix)

    def getStatusPdInvalid(self):
        return self._call("getStatusPdInvalid", default=False)


class Halvex(Recorder):
    def __init__(self, *, connected=True, values=None, iodd=None, errors=None, logLevel=0,
                 driver="VAV-OD", portNumbering=0):
        super().__init__([])
        self.connected = connected
        self.values = dict(values or {})
        self.iodd = iodd if iodd is not None else Iodd()
        self.errors = dict(errors or {})  # write code -> error text
        self._master = FakeMaster(driver, portNumbering, self.calls)
        self._dev = FakeDevice(self.calls)
        self._logger = Pellisk.Logger(logLevel)

    # status checks
    def _checkLostDev(self):
        return self._call("_checkLostDev", default=False)

    def _hasConnectionError(self):
        return self._call("_hasConnectionError", default=False)

    def _checkInspectionLevelWrongDev(self):
        return self._call("_checkInspectionLevelWrongDev", default=False)

    def _hasIolink(self, diag=False):
        return self._call("_hasIolink", (), {"diag": diag}, default=2)

    # variables
    def _read(self, key):
        if key not in self.values:
            raise Pellisk.IOLinkException(0x8011, None)  # index not available
        return self.values[key]

    def read(self, *args):
        key = args[0] if len(args) == 1 else tuple(args)
        return self._call("read", args, default=lambda: self._read(key))

    def write(self, *args):
        *where, value = args
        code = self._call("write", args, default=0)
        if code == 0:
            self.values[where[0] if len(where) == 1 else tuple(where)] = value
        return code

    def getError(self, code):
        return self._call("getError", (code,),
                          default=lambda: self.errors.get(code, f"Unknown error {code}"))

    # names from the device description
    def getVariableNames(self, sort=True, matlabNaming=True):
        return self._call("getVariableNames", (), {"sort": sort, "matlabNaming": matlabNaming},
                          default=lambda: self.iodd.getVariableNames(sort, matlabNaming))

    def getValueNames(self, index, sort=True):
        return self._call("getValueNames", (index,), {"sort": sort},
                          default=lambda: self.iodd.getValueNames(index, sort))

    def getValue(self, index, nameOrValue):
        return self._call("getValue", (index, nameOrValue),
                          default=lambda: self.iodd.getValue(index, nameOrValue))

    def sysCmd(self, name):
        return self._call("sysCmd", (name,), default=None)

    # events
    def _getEventNameDescr(self, code):
        return self._call("_getEventNameDescr", (code,),
                          default=lambda: self.iodd._getEventNameDescr(code))

    def _parseEvent(self, event, port, dioEvent, count):
        """The arguments of an event callback: (port, code, type, mode, source, counter, time)."""
        return self._call("_parseEvent", (event, port, dioEvent, count),
                          default=lambda: ((port,) + tuple(event[:6]), None))
