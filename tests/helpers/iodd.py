"""IODD object double: the variables and single values a device description defines.

    iodd = Iodd(variables={"Temperature": 40, "Setpoint 1": (60, 1)},
                singleValues={2: {"Device reset": 128, "Back-to-box": 131}})

A variable maps its name to an index or to (index, subindex). `singleValues`
maps an index to {name: value}; index 2 holds the system commands
(STANDARD_COMMANDS unless given). Names are found as defined or as record-field
names ("Device reset" or Device_reset). `events` maps a device event code to
its (name, description).

Process data in, for streaming: `pdIn` is one (name, type) pair, decoded as the
unsigned big-endian integer of all bytes, or a list of (key, type) record
items, item i decoded from byte i (BooleanT as a truth value, other types as
the integer). `decode` replaces the decoding (raw bytes -> value or dict).

    iodd = Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT")])
    iodd._parseProcessDataIn(b"\x17\x01")     # {"Level": 23, "Valid": True}

No process-data selection is made until `selectProcessData()`; `pdParsed`
counts the samples decoded and `pdNamedValues` keeps the last readNamedValues.
`disconnect()`, the higher layer's own disconnect of the device that a master's forced
disconnect calls first, is counted in `disconnects`.
"""

from velmora.base import Pellisk

# System commands of IO-Link index 2 as device descriptions name them.
STANDARD_COMMANDS = {
    "Device reset": 128,
    "Application reset": 129,
    "Restore factory settings": 130,
    "Back-to-box": 131,
}


class Iodd:
    def __init__(self, variables=None, singleValues=None, events=None, pdIn=None,
                 decode=None):
        self.variables = dict(variables or {})
        self.events = dict(events or {})  # event code -> (name, description)
        self.pdIn = pdIn
        self.decode = decode
        self.pdSelection = None
        self.pdParsed = 0
        self.pdNamedValues = None
        self.disconnects = 0
        self.singleValues = {2: dict(STANDARD_COMMANDS)}
        self.singleValues.update({k: dict(v) for k, v in (singleValues or {}).items()})

    def disconnect(self):
        self.disconnects += 1

    def getVariableNames(self, sort=True, matlabNaming=True):
        names = list(self.variables)
        if matlabNaming:
            names = [Pellisk._convertMatlabFieldName(n) for n in names]
        return sorted(names) if sort else names

    def getValueNames(self, index, sort=True):
        names = list(self.singleValues.get(index, {}))
        return sorted(names) if sort else names

    def getValue(self, index, nameOrValue):
        """The value of a single-value name, or the name of a value."""
        values = self.singleValues.get(index, {})
        for name, value in values.items():  # a name as defined or as a record-field name
            if nameOrValue in (name, Pellisk._convertMatlabFieldName(name)):
                return value
        for name, value in values.items():
            if value == nameOrValue:
                return name
        raise Pellisk.HalvexException(f"Unknown single value {nameOrValue!r} of index {index}")

    def _getEventNameDescr(self, code):
        """(name, description) of a device event code; two empty texts for an unknown code."""
        return self.events.get(code, ("", ""))

    # ------------------------------------------------------------ process data

    def _isRecord(self):
        return isinstance(self.pdIn, list)

    def getProcessDataSelection(self):
        return self.pdSelection

    def selectProcessData(self):
        self.pdSelection = "default"
        return self.pdSelection

    def _getProcessDataInfoEx(self, selection, direction):
        if self.pdIn is None or direction != "in":
            return {}
        if self._isRecord():
            return {"type": "RecordT", "name": "Process data in",
                    "record": {key: {"type": kind} for key, kind in self.pdIn}}
        name, kind = self.pdIn
        return {"type": kind, "name": name}

    def getProcessDataInfo(self, name):
        info = self._getProcessDataInfoEx(self.pdSelection, "in")
        return {"type": info.get("type")}

    def getProcessDataFields(self, selection, name):
        return {i + 1: {"name": key} for i, (key, _) in enumerate(self.pdIn or [])}

    def _parseProcessDataIn(self, data, readNamedValues=None):
        self.pdParsed += 1
        self.pdNamedValues = readNamedValues
        if self.decode is not None:
            return self.decode(data)
        if not self._isRecord():
            return int.from_bytes(bytes(data), "big")
        return {key: bool(data[i]) if kind == "BooleanT" else data[i]
                for i, (key, kind) in enumerate(self.pdIn)}

# ======================================================================
# IoddModel: the device description as the simulated device reads it.
#
#   iodd = IoddModel([var(0x40, "Setpoint", bitLen=16, default=100),
#                     record(0x41, "Config", [item("Mode", 4), item("Level", 12)]),
#                     array(0x42, "Teach", count=4)],
#                    identity={"vendorId": 0x0310, "deviceId": 0x1234},
#                    ioddFile="Acme-Sensor-IODD1.1.xml")
#
# A variable is a dictionary ("index", "name", "type", "bitLen", "rw",
# "subIdxSupport", "record" or "array", optional "default", "range" (lo, hi));
# `var`, `string`, `record`, `item` and `array` build them. The standard
# variables (page 1 at 0, system command 2, data-storage index 3 when
# `dsIndexes` is given, identification 16 to 24, BLOB ID 49 with a BLOB
# profile) are described unless `params` describes the same index.
#
# Values are encoded as IO-Link devices send them, most significant byte
# first: numbers right-aligned in whole bytes; records and arrays as a bit
# string of "bitLen" bits from the first bit on (an item with offset o and
# length l at bits L-o-l..L-o), padded with zero bits to whole bytes; a
# record item or array element on its own right-aligned in whole bytes;
# strings as their UTF-8 bytes (zero-filled inside a record).
# Value errors are IOLinkExceptions with the IO-Link texts, whose codes come
# from ISDU_ERRORS through _getError.
# ======================================================================

import zlib

import bitstring

ISDU_ERRORS = {
    0x8000: "Application error",
    0x8011: "Index not available",
    0x8012: "Subindex not available",
    0x8020: "Service temporarily not available",
    0x8021: "Service temporarily not available - local control",
    0x8022: "Service temporarily not available - device control",
    0x8023: "Access denied",
    0x8030: "Parameter value out of range",
    0x8031: "Parameter value above limit",
    0x8032: "Parameter value below limit",
    0x8033: "Parameter length overrun",
    0x8034: "Parameter length underrun",
    0x8035: "Function not available",
    0x8036: "Function temporarily unavailable",
    0x8040: "Invalid parameter set",
    0x8041: "Inconsistent parameter set",
    0x8082: "Application not ready",
}

PAGE1_FIELDS = ["MasterCommand", "MasterCycleTime", "MinCycleTime", "M-SequenceCapability",
                "RevisionID", "ProcessDataIn", "ProcessDataOut", "VendorID1", "VendorID2",
                "DeviceID1", "DeviceID2", "DeviceID3", "FunctionID1", "FunctionID2", "Reserved",
                "SystemCommand"]

# All system commands of index 2, block parameterisation included.
SYSTEM_COMMANDS = {"ParamUploadStart": 0x01, "ParamUploadEnd": 0x02, "ParamDownloadStart": 0x03,
                   "ParamDownloadEnd": 0x04, "ParamDownloadStore": 0x05, "ParamBreak": 0x06,
                   **STANDARD_COMMANDS}
# Data-storage commands of index 3, subindex 1.
DS_COMMANDS = {"DS_UploadStart": 0x01, "DS_UploadEnd": 0x02, "DS_DownloadStart": 0x03,
               "DS_DownloadEnd": 0x04, "DS_Break": 0x05}

BLOB_PROFILES = (0x30, 0x31)

# (index, name, length in bytes, rw) of the identification variables.
IDENT_VARS = [(16, "V_VendorName", 64, "ro"), (17, "V_VendorText", 64, "ro"),
              (18, "V_ProductName", 64, "ro"), (19, "V_ProductID", 64, "ro"),
              (20, "V_ProductText", 64, "ro"), (21, "V_SerialNumber", 16, "ro"),
              (22, "V_HardwareRevision", 64, "ro"), (23, "V_FirmwareRevision", 64, "ro"),
              (24, "V_ApplicationSpecificTag", 32, "rw")]
IDENT_KEYS = ["vendorName", "vendorText", "productName", "productId", "productText",
              "serialNumber", "hardwareRevision", "firmwareRevision", "applicationSpecificTag"]


def var(index, name, type="UIntegerT", bitLen=8, rw="rw", default=None, range=None,
        subIdxSupport=False):
    d = {"index": index, "name": name, "type": type, "bitLen": bitLen, "rw": rw,
         "subIdxSupport": subIdxSupport}
    if default is not None:
        d["default"] = default
    if range is not None:
        d["range"] = tuple(range)
    return d


def string(index, name, length=32, rw="rw", default=None):
    return var(index, name, "StringT", 8 * length, rw, default)


def item(name, bitLen, type="UIntegerT", rw=None, bitOffs=None, default=None, range=None):
    """A record item; offsets and subindexes left out are assigned by `record`."""
    d = {"bitLen": bitLen, "type": type, "name": name}
    for key, value in (("rw", rw), ("bitOffs", bitOffs), ("default", default), ("range", range)):
        if value is not None:
            d[key] = value
    return d


def record(index, name, items, bitLen=None, rw="rw", subIdxSupport=True, default=None):
    """A RecordT; items without "bitOffs" are packed from the most significant bit in order,
    subindexes count from 1."""
    total = bitLen if bitLen is not None else sum(i["bitLen"] for i in items)
    rec, top = {}, total
    for sub, it in enumerate(items, 1):
        it = dict(it)
        it.setdefault("subIdx", sub)
        if "bitOffs" not in it:
            top -= it["bitLen"]
            it["bitOffs"] = top
        rec[it.pop("name")] = it
    d = var(index, name, "RecordT", total, rw, default, subIdxSupport=subIdxSupport)
    d["record"] = rec
    return d


def array(index, name, count, bitLen=8, type="UIntegerT", rw="rw", default=None,
          subIdxSupport=True):
    d = var(index, name, "ArrayT", count * bitLen, rw, default, subIdxSupport=subIdxSupport)
    d["array"] = {"type": type, "bitLen": bitLen, "count": count}
    return d


def _page1():
    return record(0, "DirectParameterPage1", [item(n, 8, rw="ro") for n in PAGE1_FIELDS],
                  rw="ro")


def _ds_index(entries):
    """Index 3 for `entries` data-storage entries: its first index list holds up to 70."""
    listBits = 8 * (3 * min(entries, 70) + 2)
    return record(3, "DataStorageIndex", [
        item("DS Command", 8, rw="wo"), item("State Property", 8, rw="ro"),
        item("Data Storage Size", 32, rw="ro"), item("Parameter Checksum", 32, rw="ro"),
        item("Index List", listBits, "OctetStringT", rw="ro")])


class RecordingLogger:
    """The IODD object's logger: records (level, text) per call, the text formatted."""

    LEVELS = ("error", "warning", "info", "rw", "debug", "debugPeriodic", "debugSendRecv")

    def __init__(self):
        self.records = []
        for level in self.LEVELS:
            setattr(self, level, self._writer(level))

    def _writer(self, level):
        def write(msg, *args):
            self.records.append((level, msg % args if args else msg))
        return write

    def lines(self, level=None):
        return [text for lvl, text in self.records if level in (None, lvl)]


class Profiles:
    """The profile identifiers of a device and the CRC of its BLOB profile."""

    def __init__(self, ids=()):
        self.ids = list(ids)

    def has(self, pid):
        return pid in self.ids

    def getIDs(self):
        return list(self.ids)

    @staticmethod
    def _crc(data):
        return zlib.crc32(bytes(data)) & 0xFFFFFFFF


def _bits_of(data):
    return data if isinstance(data, bytes) else bytes(data)


class IoddModel(Iodd):
    """The higher layer's IODD object, as far as the simulated device uses it."""

    def __init__(self, params=(), *, identity=None, ioddFile="", revision=1.1, msequencecap=0,
                 commnetprofile=None, pdInLen=16, pdOutLen=16, dsIndexes=(),
                 simDsListIndexes=(), profiles=(), variants=None, isSimDevice=False,
                 driverOptions=None, singleValues=None, ident=None, pdSelection=None,
                 blobIds=(), pdIn=None, decode=None, events=None):
        described = {0: _page1(), 2: var(2, "SystemCommand", rw="wo")}
        for (index, name, length, rw), key in zip(IDENT_VARS, IDENT_KEYS):
            described[index] = string(index, name, length, rw, (ident or {}).get(key))
        if dsIndexes:
            described[3] = _ds_index(len(dsIndexes))
        if any(p in BLOB_PROFILES for p in profiles):
            described[49] = var(49, "BLOB_ID", "IntegerT", 16, "ro")
        for p in params:
            described[p["index"]] = p
        values = {2: dict(SYSTEM_COMMANDS), (3, 1): dict(DS_COMMANDS),
                  49: {f"BLOB {b}": b for b in blobIds}}
        values.update(singleValues or {})
        super().__init__({d["name"]: i for i, d in described.items()}, values, events=events,
                         pdIn=pdIn, decode=decode)

        self._variables = described
        self.ioddFile = ioddFile
        self._identity = dict(identity) if identity else False
        self._revision = revision
        self._msequencecap = msequencecap
        self._commnetprofile = commnetprofile or False
        self._pdInLen, self._pdOutLen = pdInLen, pdOutLen
        self._dsIndexes = list(dsIndexes)
        self._simDsListIndexes = list(simDsListIndexes)
        self.profiles = Profiles(profiles)
        self.ioddVariants = dict(variants or {})
        self._isSimDevice = isSimDevice
        self.driverOptions = dict(driverOptions or {})
        self._logger = RecordingLogger()
        self._errorHandler = Pellisk.ErrorHandler(mode="raise", logger=self._logger)
        sel = pdSelection or (None, 0, ())
        self._pdSelIndex, self._pdSelSubIndex, self._pdCondValues = sel[0], sel[1], list(sel[2])
        self.pdSelections = 0
        self._dev = None     # device the object reads through (a driver or core with read())
        self._simdrv = None  # the simulated device driver bound to this object

    # ----------------------------------------------------------- lookups

    def _getIndexVar(self, index):
        return self._variables.get(index)

    def _getVar(self, index):
        desc = self._variables.get(index)
        if desc is None:
            raise Pellisk.IOLinkException("Index not available", self)
        return desc

    def _item(self, desc, subIdx):
        """(name, description) of a record item or array element, or (None, None)."""
        if desc["type"] == "RecordT":
            for name, it in desc["record"].items():
                if it["subIdx"] == subIdx:
                    return name, it
        elif desc["type"] == "ArrayT" and 1 <= subIdx <= desc["array"]["count"]:
            return None, desc["array"]
        return None, None

    def _getVariableEx(self, index, subIdx, useCache=True):
        desc = self._getVar(index)
        if not subIdx:
            return desc, desc, True, None
        name, it = self._item(desc, subIdx)
        if it is None:
            return desc, {}, False, None
        return desc, dict(it, name=name) if name else it, True, None

    def _getRecSubName(self, record, subIdx):
        return self._item(record, subIdx)[0]

    def getRecordFieldNames(self, index, sort=False):
        names = list(self._getVar(index).get("record", {}))
        return sorted(names) if sort else names

    def _getSizeBytes(self, index, subIdx=0):
        desc = self._getVar(index)
        it = desc if not subIdx else self._item(desc, subIdx)[1]
        if it is None:
            raise Pellisk.IOLinkException("Subindex not available", self)
        return (it["bitLen"] + 7) // 8

    def _getValues(self, index, subIdx=0):
        key = (index, subIdx) if subIdx else index
        return list(self.singleValues.get(key, {}).values())

    def getValues(self, index):
        return self._getValues(index)

    # ------------------------------------------------------------ coding

    def _fail(self, text="Parameter value out of range"):
        raise Pellisk.IOLinkException(text, self)

    def _number_bits(self, typ, bits, value, check):
        if typ == "BooleanT":
            value = int(bool(value))
        if not isinstance(value, int):
            self._fail()
        lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if typ == "IntegerT" else \
            (0, (1 << bits) - 1)
        if not lo <= value <= hi:
            self._fail()
        if check and check[0] is not None and not check[0] <= value <= check[1]:
            self._fail()
        return value & ((1 << bits) - 1)

    def _field(self, it, value, check):
        """An item or element value as an integer of its "bitLen" bits."""
        typ, bits = it["type"], it["bitLen"]
        if typ in ("StringT", "OctetStringT"):
            raw = value.encode() if isinstance(value, str) else bytes(value or b"")
            if len(raw) * 8 > bits:
                self._fail("Parameter length overrun")
            raw = raw.ljust(bits // 8, b"\x00")
            return int.from_bytes(raw, "big") if raw else 0
        return self._number_bits(typ, bits, 0 if value is None else value,
                                 it.get("range") if check else None)

    def _encode_item(self, it, value, check):
        """A single item or simple variable: right-aligned in whole bytes; strings as text."""
        typ, bits = it["type"], it["bitLen"]
        if typ == "StringT" and not isinstance(value, (bytes, bytearray)):
            raw = (value or "").encode()
            if len(raw) * 8 > bits:
                self._fail("Parameter length overrun")
            return raw
        if typ == "OctetStringT":
            raw = bytes(value or b"")
            if len(raw) * 8 > bits:
                self._fail("Parameter length overrun")
            return raw
        if typ == "Float32T":
            import struct
            return struct.pack(">f", value)
        return self._field(it, value, check).to_bytes((bits + 7) // 8, "big")

    def _encode(self, desc, value, check):
        if value is None:
            return b""
        if isinstance(value, (bytes, bytearray)) and desc["type"] in ("RecordT", "ArrayT"):
            return bytes(value)
        L = desc["bitLen"]
        if desc["type"] == "RecordT":
            total = 0
            for name, it in desc["record"].items():
                v = value.get(name, it.get("default", 0)) if isinstance(value, dict) else 0
                total |= self._field(it, v, check) << it["bitOffs"]
        elif desc["type"] == "ArrayT":
            el, count = desc["array"], desc["array"]["count"]
            values = list(value)
            if len(values) > count:
                self._fail("Parameter length overrun")
            total = 0
            for k, v in enumerate(values, 1):
                total |= self._field(el, v, check) << ((count - k) * el["bitLen"])
        else:
            return self._encode_item(desc, value, check)
        nbytes = (L + 7) // 8
        return (total << (8 * nbytes - L)).to_bytes(nbytes, "big")

    def _decode_item(self, it, raw):
        typ, bits = it["type"], it["bitLen"]
        if typ == "StringT":
            try:
                return bytes(raw).rstrip(b"\x00").decode()
            except UnicodeDecodeError:
                self._fail()
        if typ == "OctetStringT":
            return bytes(raw)
        if typ == "Float32T":
            import struct
            return struct.unpack(">f", bytes(raw)[-4:].rjust(4, b"\x00"))[0]
        v = int.from_bytes(raw, "big") & ((1 << bits) - 1)
        if typ == "IntegerT" and v >> (bits - 1):
            v -= 1 << bits
        return bool(v) if typ == "BooleanT" else v

    def _field_value(self, it, whole, L, offset):
        bits = it["bitLen"]
        v = (whole >> offset) & ((1 << bits) - 1)
        return self._decode_item(it, v.to_bytes((bits + 7) // 8, "big"))

    def _decode(self, desc, raw):
        raw = _bits_of(raw)
        if desc["type"] not in ("RecordT", "ArrayT"):
            return self._decode_item(desc, raw)
        L = desc["bitLen"]
        whole = int.from_bytes(raw, "big") >> max(8 * len(raw) - L, 0) if raw else 0
        if desc["type"] == "RecordT":
            return {n: self._field_value(it, whole, L, it["bitOffs"])
                    for n, it in desc["record"].items()}
        el, count = desc["array"], desc["array"]["count"]
        return [self._field_value(el, whole, L, (count - k) * el["bitLen"])
                for k in range(1, count + 1)]

    def _getWriteData(self, index, subIdx, value, allowUndefinedValues=False, doLog=False):
        desc = self._variables.get(index)
        if desc is None:
            if allowUndefinedValues and isinstance(value, (bytes, bytearray)):
                return bitstring.BitArray(bytes(value)), value
            self._fail("Index not available")
        check = not allowUndefinedValues
        if subIdx:
            _, it = self._item(desc, subIdx)
            if it is None:
                self._fail("Subindex not available")
            data = b"" if value is None else self._encode_item(it, value, check)
        else:
            if check and desc.get("range") and value is not None:
                self._number_bits(desc["type"], desc["bitLen"], value, desc["range"])
            data = self._encode(desc, value, check)
        return bitstring.BitArray(data), value

    def _parseIoddData(self, bits, record, accessMode, subIdx, name, *flags):
        raw = bits.bytes if isinstance(bits, bitstring.Bits) else bytes(bits)
        if subIdx and getattr(accessMode, "value", accessMode) == 2:  # INDIRECT_RECORD
            return self._decode(record, raw)[self._getRecSubName(record, subIdx)]
        if subIdx:
            _, it = self._item(record, subIdx)
            if it is None:
                self._fail("Subindex not available")
            return self._decode_item(it, raw)
        return self._decode(record, raw)

    def _zero(self, it):
        typ = it["type"]
        if typ == "StringT":
            return ""
        if typ == "OctetStringT":
            return bytes((it["bitLen"] + 7) // 8)
        if typ == "RecordT":
            return {n: i.get("default", self._zero(i)) for n, i in it["record"].items()}
        if typ == "ArrayT":
            return [self._zero(it["array"])] * it["array"]["count"]
        return False if typ == "BooleanT" else 0

    def _getDefaultValue(self, index, subIdx, zeroIfEmpty, *flags):
        desc = self._getVar(index)
        it = desc if not subIdx else self._item(desc, subIdx)[1]
        if it is None:
            self._fail("Subindex not available")
        if "default" in it:
            return it["default"]
        return self._zero(it) if zeroIfEmpty else None

    # ----------------------------------------------------- reads over data

    def _index_of(self, var):
        if isinstance(var, dict):
            return var["index"]
        if isinstance(var, str):
            return self.variables[var]
        return var

    def _raw(self, index, data):
        if isinstance(data, dict) and index in data:
            return data[index]
        if isinstance(data, (bytes, bytearray)):
            return data
        if self._dev is None:
            raise Pellisk.NotConnectedException()
        return self._dev.read(index)

    def _readEx(self, var, subIdx=0, data=None):
        index = self._index_of(var)
        desc = self._getVar(index)
        raw = self._raw(index, data)
        if raw is None:
            return None
        value = self._decode(desc, raw)
        if subIdx:
            name, _ = self._item(desc, subIdx)
            return value[name] if name else value[subIdx - 1]
        return value

    def _readRawEx(self, index, subIdx=0, data=None):
        index = self._index_of(index)
        raw = self._raw(index, data)
        if raw is None or not subIdx:
            return raw
        desc = self._getVar(index)
        name, it = self._item(desc, subIdx)
        value = self._readEx(index, subIdx, {index: raw})
        return self._encode_item(it, value, False)

    def help(self, name="?", subIdx=0, doPrint=True):
        index = self._index_of(name) if name != "?" else None
        descs = [self._getVar(index)] if index is not None else list(self._variables.values())
        text = "\n".join(f'{d["index"]}: {d["name"]} ({d["type"]}, {d["bitLen"]} bit, {d["rw"]})'
                         for d in descs)
        if doPrint:
            print(text)
        return text

    # ------------------------------------------------------------ services

    def selectProcessData(self):
        self.pdSelections += 1
        return super().selectProcessData()

    def _getError(self, text):
        for code, t in ISDU_ERRORS.items():
            if t == text:
                return code
        raise Pellisk.HalvexException(f"Unknown IO-Link error text: {text}")

    def _getErrorText(self, code):
        return ISDU_ERRORS.get(code, f"IO-Link error code 0x{code:04X}")


def plain_iodd(**kwargs):
    """The IODD object of a device without IODD file: no identity, built-in texts."""
    return IoddModel(**kwargs)


# ---------------------------------------------------------------- demo device

# Standard IO-Link event codes the demo device raises: (name, description).
DEMO_EVENTS = {0x4210: ("Device temperature over-run", "Clear source of heat"),
               0x8C10: ("Process variable range over-run", "Process data uncertain")}

DEMO_PARAMS = [
    var(0x40, "Setpoint", bitLen=16, default=500, range=(0, 1000)),
    record(0x41, "Switch config", [item("Logic", 1, "BooleanT", rw="rw"),
                                   item("Mode", 3, rw="rw", range=(0, 4)), item("Reserved", 4),
                                   item("Hysteresis", 8, rw="rw", default=5)]),
    array(0x42, "Teach points", count=4, bitLen=16),
    string(0x43, "Location", 32, default="Tank 1"),
    var(0x44, "Device temperature", "IntegerT", 16, rw="ro", default=23),
    var(0x45, "Operating hours", bitLen=32, rw="ro"),
    var(0x46, "Access code", bitLen=16, rw="wo"),
    var(0x47, "PD selector", bitLen=8, default=0),
]


def demo_iodd(**overrides):
    """A level sensor with an IODD file: identity and identification texts,
    parameters (a number with a range, a record, an array, a string, read-only
    and write-only values), process data in (4 bytes: Level, Quality,
    Temperature, Switch) and out (1 byte), data storage of 0x40 to 0x43, a
    process-data selector at 0x47, the BLOB profile, the system commands and
    its events (DEMO_EVENTS)."""
    kwargs = dict(
        identity={"vendorId": 0x0A55, "deviceId": 0x00D3E0},
        ioddFile="Velmora-DemoSensor-20250905-IODD1.1.xml",
        ident={"vendorName": "Velmora UG", "vendorText": "Sensors without hardware",
               "productName": "Demo level sensor", "productId": "VDS-100",
               "productText": "Simulated level sensor", "serialNumber": "DEMO0001",
               "hardwareRevision": "A1", "firmwareRevision": "1.0.3",
               "applicationSpecificTag": "tank 1"},
        commnetprofile={"TransportLayers": {"PhysicalLayer": {"minCycleTime": 2300,
                                                               "sioSupported": True}}},
        msequencecap=0x0B, pdInLen=32, pdOutLen=8,
        pdIn=[("Level", "UIntegerT"), ("Quality", "UIntegerT"), ("Temperature", "UIntegerT"),
              ("Switch", "BooleanT")],
        dsIndexes=[(0x40, 0), (0x41, 0), (0x42, 0), (0x43, 0)], simDsListIndexes=[0x5000],
        profiles=[0x30], blobIds=[-1, 2],
        variants={"VDS-100": {"name": "Demo level sensor", "productId": "VDS-100"}},
        pdSelection=(0x47, 0, [0, 1]), events=DEMO_EVENTS,
    )
    kwargs.update(overrides)
    return IoddModel(DEMO_PARAMS, **kwargs)
