"""A short tour of what the driver layer offers so far: the utility module Pellisk.

The simulated master and device are not there yet; this shows the pieces every
driver is built from: frame hex text, the decoding of a device's M-sequence
capability, record-field names for MATLAB callers, line search in a master's
web page, and the exceptions through which drivers report failures.
"""

import velmora.base._Korrin  # loads Pellisk, _KorrinBase, _Mavvet and _Korrin in that order
from velmora.base import Pellisk


def show(title, value):
    print(f"{title:38} {value}")


def main():
    frame = bytes([0x02, 0x11, 0x00, 0x10, 0xA5])
    show("request frame", Pellisk.toHexDelim(frame, " "))
    show("as one hex number", Pellisk.toHex(frame))

    # Direct parameter page 1 of a device: M-sequence capability 0x1B, 2 bytes in, 1 out.
    cap = Pellisk.parseMseqCapability(0x1B, 2, 1)
    show("ISDU supported", cap["IsduSupport"])
    show("OPERATE M-sequence", cap["Operate"])
    show("PREOPERATE M-sequence", cap["Preoperate"])

    record = {"Vendor Name": "Velmora", "Product Größe": 12, "Temperatur (°C)": 21.5}
    show("record fields for MATLAB", Pellisk._dictMatlabReplace(record))
    show("floats from MATLAB as integers", Pellisk.matlabConvert([2.0, [16.0, 0.0]]))

    page = ["<tr>", "<td>Serial Number</td>", "<td> 0042 </td>", "</tr>"]
    show("serial number from a web page", Pellisk.find_line_data(page, "Serial Number", 1, "<td>", "</td>"))
    show("identity keys of a REST master", Pellisk.dictRenameCapitals({"macAddress": 1, "vendorId": 2}))

    for error in (
        Pellisk.IOLinkException((0x80, 0x11), None),
        Pellisk.NotSupportedError(name="readEvent"),
        Pellisk.MasterException("192.168.0.5", b"\x01\xab"),
    ):
        try:
            raise error
        except Pellisk.HalvexException as caught:
            show(type(caught).__name__, f"{caught} (code {caught.code})")


if __name__ == "__main__":
    main()
