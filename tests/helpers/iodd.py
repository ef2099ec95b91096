"""IODD object double: the variables and single values a device description defines.

    iodd = Iodd(variables={"Temperature": 40, "Setpoint 1": (60, 1)},
                singleValues={2: {"Device reset": 128, "Back-to-box": 131}})

A variable maps its name to an index or to (index, subindex). `singleValues`
maps an index to {name: value}; index 2 holds the system commands
(STANDARD_COMMANDS unless given). Names are found as defined or as record-field
names ("Device reset" or Device_reset). `events` maps a device event code to
its (name, description).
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
    def __init__(self, variables=None, singleValues=None, events=None):
        self.variables = dict(variables or {})
        self.events = dict(events or {})  # event code -> (name, description)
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
