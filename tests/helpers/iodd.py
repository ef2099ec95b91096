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
        self.singleValues = {2: dict(STANDARD_COMMANDS)}
        self.singleValues.update({k: dict(v) for k, v in (singleValues or {}).items()})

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
