"""The device description of the demonstration's simulated level sensor.

The toolkit's higher layer builds such an object from a device's IODD file;
this one is written out by hand. It describes direct parameter page 1, the
system command, the identification texts (indexes 16 to 24), three
parameters and the process data, and encodes and decodes values the way an
IO-Link device sends them: most significant byte first, numbers right-aligned
in whole bytes, strings as their UTF-8 bytes, records as bit fields.

It is also the worked example of what the simulator and the master's public
operations ask of such an object (the README's "The device description"):
- the simulated device reads the description (variables, sizes, defaults,
  coding, error texts, process data, identity, data-storage indexes);
- the higher layer keeps `_simdrv` bound to the device driver, and `_dev` and
  `_mastercore` follow it;
- `getDevices` reads `_readDeviceIdentification` and `_readPage1`,
  `isWrongDevice` the inspection checks, a forced master disconnect calls
  `disconnect()`, data storage uses `dataStorage` and `master.dataStorage`, and
  device entries of multi-data access the device operations (`read`, `write`,
  process data, digital I/O);
- an event callback registered with the object is called while `connected()`
  is true, with the arguments `_parseEvent` builds.
"""

import types

import bitstring

from velmora.base import Pellisk
from velmora.base import _KorrinBase

ISDU_ERRORS = {
    0x8011: "Index not available",
    0x8012: "Subindex not available",
    0x8023: "Access denied",
    0x8030: "Parameter value out of range",
    0x8033: "Parameter length overrun",
    0x8034: "Parameter length underrun",
    0x8035: "Function not available",
    0x8036: "Function temporarily unavailable",
}

PAGE1_FIELDS = ["MasterCommand", "MasterCycleTime", "MinCycleTime", "M-SequenceCapability",
                "RevisionID", "ProcessDataIn", "ProcessDataOut", "VendorID1", "VendorID2",
                "DeviceID1", "DeviceID2", "DeviceID3", "FunctionID1", "FunctionID2", "Reserved",
                "SystemCommand"]

IDENTIFICATION = [
    (16, "V_VendorName", "Velmora UG"), (17, "V_VendorText", "Sensors without hardware"),
    (18, "V_ProductName", "Demo level sensor"), (19, "V_ProductID", "VDS-100"),
    (20, "V_ProductText", "Simulated level sensor"), (21, "V_SerialNumber", "DEMO0001"),
    (22, "V_HardwareRevision", "A1"), (23, "V_FirmwareRevision", "1.0.3"),
    (24, "V_ApplicationSpecificTag", "tank 1"),
]

# Process data in: level (%), signal quality (%), temperature (°C), switch output.
PD_IN = [("Level", "UIntegerT"), ("Quality", "UIntegerT"), ("Temperature", "UIntegerT"),
         ("Switch", "BooleanT")]

EVENTS = {0x8C10: ("Process variable range over-run", "The level left the measuring range")}


def variable(index, name, type="UIntegerT", bitLen=8, rw="rw", default=None, range=None):
    var = {"index": index, "name": name, "type": type, "bitLen": bitLen, "rw": rw,
           "subIdxSupport": False}
    if default is not None:
        var["default"] = default
    if range is not None:
        var["range"] = range
    return var


def page1():
    items = {name: {"subIdx": sub, "bitOffs": 8 * (16 - sub), "bitLen": 8, "type": "UIntegerT",
                    "rw": "ro"} for sub, name in enumerate(PAGE1_FIELDS, 1)}
    var = variable(0, "DirectParameterPage1", "RecordT", 128, "ro")
    var.update(record=items, subIdxSupport=True)
    return var


class Logger:
    """The object's logger: lines are kept, not printed."""

    def __init__(self):
        self.lines = []

    def _line(self, msg, *args):
        self.lines.append(msg % args if args else msg)

    rw = info = warning = error = debug = _line


class NoProfiles:
    def has(self, pid):
        return False

    def getIDs(self):
        return []


class DemoDevice:
    """The IODD object of the demonstration's level sensor."""

    ioddFile = "Velmora-DemoSensor-20250905-IODD1.1.xml"

    def __init__(self):
        self._variables = {0: page1(), 2: variable(2, "SystemCommand", rw="wo")}
        for index, name, text in IDENTIFICATION:
            self._variables[index] = variable(index, name, "StringT", 8 * 32, "ro", text)
        self._variables.update({
            0x40: variable(0x40, "Setpoint", bitLen=16, default=500, range=(0, 1000)),
            0x43: variable(0x43, "Location", "StringT", 8 * 32, default="Tank 1"),
            0x44: variable(0x44, "Device temperature", "IntegerT", 16, "ro", default=23),
        })
        self.variables = {var["name"]: index for index, var in self._variables.items()}
        self._identity = {"vendorId": 0x0A55, "deviceId": 0x00D3E0}
        self._revision = 1.1
        self._msequencecap = 0x0B
        self._commnetprofile = {"TransportLayers": {"PhysicalLayer": {"minCycleTime": 2300,
                                                                      "sioSupported": True}}}
        self._pdInLen, self._pdOutLen = 32, 8
        # No parameter travels with data storage: its content is empty.
        self._dsIndexes, self._simDsListIndexes = [], []
        self._pdSelIndex, self._pdSelSubIndex, self._pdCondValues = None, 0, []
        self.ioddVariants = {}
        self._isSimDevice = False
        self.profiles = NoProfiles()
        self.driverOptions = {}
        self._logger = Logger()
        self._errorHandler = Pellisk.ErrorHandler(mode="raise", logger=self._logger)
        self._pdSelection = None
        # What the higher layer keeps current for a simulated device.
        self._simdrv = None
        self.dataStorage = DeviceDataStorage(self)
        self.master = types.SimpleNamespace(dataStorage=DataStorageImages())

    # The device core and the master core follow the bound device driver.
    @property
    def _dev(self):
        return None if self._simdrv is None else self._simdrv.core

    @property
    def _mastercore(self):
        sim = self._simdrv
        return None if sim is None or sim.master is None else sim.master.core

    # ----------------------------------------------------------- variables

    def _getIndexVar(self, index):
        return self._variables.get(index)

    def _getVar(self, index):
        var = self._variables.get(index)
        if var is None:
            raise Pellisk.IOLinkException("Index not available", self)
        return var

    def _item(self, var, subIdx):
        for name, item in var.get("record", {}).items():
            if item["subIdx"] == subIdx:
                return name, item
        return None, None

    def _getVariableEx(self, index, subIdx, useCache=True):
        var = self._getVar(index)
        if not subIdx:
            return var, var, True, None
        name, item = self._item(var, subIdx)
        return (var, dict(item, name=name), True, None) if item else (var, {}, False, None)

    def _getRecSubName(self, record, subIdx):
        return self._item(record, subIdx)[0]

    def getRecordFieldNames(self, index, sort=False):
        names = list(self._getVar(index).get("record", {}))
        return sorted(names) if sort else names

    def _getSizeBytes(self, index, subIdx=0):
        var = self._getVar(index)
        item = var if not subIdx else self._item(var, subIdx)[1]
        return (item["bitLen"] + 7) // 8

    def _getValues(self, index, subIdx=0):
        return [0x80, 0x81, 0x82, 0x83] if index == 2 else []

    def getValues(self, index):
        return self._getValues(index)

    def _getDefaultValue(self, index, subIdx, zeroIfEmpty, *flags):
        var = self._getVar(index)
        if var["type"] == "RecordT":
            return {name: 0 for name in var["record"]}
        if "default" in var:
            return var["default"]
        if not zeroIfEmpty:
            return None
        return "" if var["type"] == "StringT" else 0

    # -------------------------------------------------------------- coding

    def _fail(self, text="Parameter value out of range"):
        raise Pellisk.IOLinkException(text, self)

    def _encode(self, var, value, check):
        kind, bits = var["type"], var["bitLen"]
        if kind == "RecordT":
            if isinstance(value, (bytes, bytearray)):
                return bytes(value)
            total = 0
            for name, item in var["record"].items():
                total |= (int(value.get(name, 0)) & 0xFF) << item["bitOffs"]
            return total.to_bytes(bits // 8, "big")
        if kind == "StringT":
            raw = value if isinstance(value, (bytes, bytearray)) else str(value or "").encode()
            if len(raw) * 8 > bits:
                self._fail("Parameter length overrun")
            return bytes(raw)
        number = int(bool(value)) if kind == "BooleanT" else value
        if not isinstance(number, int):
            self._fail()
        low, high = ((-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if kind == "IntegerT"
                     else (0, (1 << bits) - 1))
        low, high = var.get("range", (low, high)) if check else (low, high)
        if not low <= number <= high:
            self._fail()
        return (number & ((1 << bits) - 1)).to_bytes((bits + 7) // 8, "big")

    def _decode(self, var, raw):
        raw = bytes(raw)
        kind, bits = var["type"], var["bitLen"]
        if kind == "RecordT":
            whole = int.from_bytes(raw, "big")
            return {name: (whole >> item["bitOffs"]) & 0xFF for name, item in var["record"].items()}
        if kind == "StringT":
            return raw.rstrip(b"\x00").decode(errors="replace")
        number = int.from_bytes(raw, "big")
        if kind == "IntegerT" and number >> (bits - 1):
            number -= 1 << bits
        return bool(number) if kind == "BooleanT" else number

    def _getWriteData(self, index, subIdx, value, allowUndefinedValues=False, doLog=False):
        var = self._getVar(index)
        if subIdx:
            name, item = self._item(var, subIdx)
            if item is None:
                self._fail("Subindex not available")
            var = item
        data = b"" if value is None else self._encode(var, value, not allowUndefinedValues)
        return bitstring.BitArray(data), value

    def _parseIoddData(self, bits, record, accessMode, subIdx, name, *flags):
        raw = bits.bytes if isinstance(bits, bitstring.Bits) else bytes(bits)
        if subIdx:
            item = self._item(record, subIdx)[1]
            if item is None:
                self._fail("Subindex not available")
            return self._decode(item, raw)
        return self._decode(record, raw)

    def _readEx(self, var, subIdx=0, data=None):
        index = self.variables.get(var, var) if isinstance(var, str) else var
        raw = data[index] if isinstance(data, dict) else data
        if raw is None:
            raw = self._dev.read(index)
        return self._decode(self._getVar(index), raw)

    def _readRawEx(self, index, subIdx=0, data=None):
        raw = data[index] if isinstance(data, dict) else data
        return self._dev.read(index, subIdx) if raw is None else raw

    def help(self, name="?", subIdx=0, doPrint=True):
        text = "\n".join(f'{i}: {v["name"]} ({v["type"]})' for i, v in self._variables.items())
        if doPrint:
            print(text)
        return text

    def _getError(self, text):
        for code, known in ISDU_ERRORS.items():
            if known == text:
                return code
        raise Pellisk.HalvexException(f"Unknown IO-Link error text: {text}")

    def _getErrorText(self, code):
        return ISDU_ERRORS.get(code, f"IO-Link error code 0x{code:04X}")

    def _getEventNameDescr(self, code):
        return EVENTS.get(code, ("", ""))

    # ------------------------------------------------------- process data

    def getProcessDataSelection(self):
        return self._pdSelection

    def selectProcessData(self):
        self._pdSelection = "default"
        return self._pdSelection

    def _getProcessDataInfoEx(self, selection, direction):
        if direction != "in":
            return {}
        return {"type": "RecordT", "name": "Process data in",
                "record": {name: {"type": kind} for name, kind in PD_IN}}

    def getProcessDataInfo(self, name):
        return {"type": "RecordT"}

    def getProcessDataFields(self, selection, name):
        return {i + 1: {"name": key} for i, (key, _) in enumerate(PD_IN)}

    def _parseProcessDataIn(self, data, readNamedValues=None):
        return {name: bool(data[i]) if kind == "BooleanT" else data[i]
                for i, (name, kind) in enumerate(PD_IN)}

    def decode(self, index, raw):
        """The value of a parameter from its raw bytes."""
        return self._decode(self._getVar(index), raw)

    # ------------------------------------------- what the master operations ask

    def _readDeviceIdentification(self, identIndexes=None):
        """The identification values of a device listing (indexes 16 to 24 by default)."""
        return self._dev.getDeviceInfo(range(16, 25) if identIndexes is None else identIndexes)

    def _readPage1(self):
        """Direct parameter page 1 as read from the device."""
        return _KorrinBase.Korrin.parseDirectParameterPage(self._dev.read(0))[0]

    def _checkInspectionLevelWrongDev(self):
        """Whether the port's inspection finds another device than this one."""
        master, port = self._simdrv.master, self._simdrv.port
        config = master.getPortConfig(port) if master is not None else {}
        expected = (config.get("vid", 0), config.get("did", 0))
        actual = (self._identity["vendorId"], self._identity["deviceId"])
        return any(expected) and expected != actual

    def _checkLostDev(self):
        """Whether the device is gone from its port."""
        return not self._simdrv.pluggedin()

    def connected(self):
        """Whether the device is open: an event callback registered with this object
        is called only then."""
        return self._simdrv is not None and bool(self._simdrv.connected())

    def _parseEvent(self, event, port, dioEvent, count):
        """The arguments of an event callback registered with this object: one event
        record for a callback of one parameter, else (port, code, name, description,
        type, mode, event), of which a callback of six parameters gets the first six."""
        code, evtype, mode = event[0], event[1], event[2]
        name, description = self._getEventNameDescr(code)
        if count == 1:
            return types.SimpleNamespace(port=port, code=code, name=name,
                                         description=description, type=evtype,
                                         mode=mode), None
        return (port, code, name, description, evtype, mode, event), None

    def disconnect(self):
        """Closes the device, as a master disconnected with force asks before it goes."""
        if self._simdrv is not None and self._simdrv.connected():
            self._simdrv.disconnect()

    # Device entries of multi-data access.

    def read(self, index, subIdx=0):
        return self._simdrv.read(index, subIdx)

    def write(self, index, subIdx, value):
        return self._simdrv.write(index, subIdx, value)

    def readProcessDataRaw(self):
        return self._simdrv.readProcessData()

    def readProcessData(self):
        return self._parseProcessDataIn(self.readProcessDataRaw())

    def readDigitalInput(self):
        return self._dev.readDigitalInput()

    def writeProcessDataRaw(self, value):
        return self._simdrv.writeProcessData(value)

    writeProcessData = writeProcessDataRaw

    def writeDigitalOutput(self, value):
        return self._simdrv.master.writeDigitalOutput(self._simdrv.port, value, None)


class DeviceDataStorage:
    """The device's data-storage content: read for an upload, written by a download."""

    def __init__(self, iodd):
        self._iodd = iodd

    @property
    def checksum(self):
        """The content checksum the device keeps in index 3 (0 for empty content)."""
        if not self._iodd._dsIndexes:
            return 0
        return int.from_bytes(self._iodd._dev.read(3)[6:10], "big")

    def readDevice(self):
        core = self._iodd._dev
        data = {}
        for index, sub in self._iodd._dsIndexes:
            data.setdefault(index, {})[sub] = bytes(core.read(index, sub))
        return types.SimpleNamespace(vendorId=core.vendorId, deviceId=core.deviceId,
                                     checksum=self.checksum,
                                     indexList=list(self._iodd._dsIndexes), _data=data, _ds0=0)

    def writeDevice(self, image):
        for index, sub, value in image:
            self._iodd._dev.write(index, sub, value)


class DataStorageImages:
    """The master side of data storage: the image a download writes into the device."""

    def _genDs(self, dsdata, iodd, indexList, chksum, vid, did, port, spare, ds0):
        return [(index, sub, dsdata[index][sub]) for index, sub in indexList]
