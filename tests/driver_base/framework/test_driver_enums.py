"""Driver enums: members and values, text forms, name lookups and predicates."""

import enum

import pytest

from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver
E = K.Korrin

MEMBERS = [
    (K.SubAccMode, [("NONE", 0), ("DIRECT", 1), ("INDIRECT_RECORD", 2), ("INDIRECT_ARRAY", 3)]),
    (K.PlotBackendEnum, [("AUTO", "auto"), ("TK", "Tk"), ("PySide6", "PySide6"), ("QT6", "Qt6")]),
    (M.MultiDataCapabilities, [("READ", 1), ("WRITE", 2), ("PROCESSDATA_VALID", 4),
                               ("READ_PROCESSDATA", 9), ("WRITE_PROCESSDATA", 10),
                               ("READ_DIGITAL_INPUT", 17), ("WRITE_DIGITAL_OUTPUT", 18),
                               ("MULTI_PORT", 128)]),
    (M.MultiDataWriteMode, [("MDW_ERR_RETURN", 0), ("MDW_ERR_FAIL", 1)]),
    (M.BaudRate, [("COM1", 0), ("COM2", 1), ("COM3", 2)]),
    (M.Mode, [("INACTIVE", 0), ("SIO_INPUT", 1), ("SIO_INVERTED_INPUT", 2), ("SIO_DIAGNOSTIC_INPUT", 3),
              ("SIO_OUTPUT", 4), ("STARTUP", 5), ("PREOPERATE", 6), ("PREOPERATE_FALLBACK", 7),
              ("OPERATE", 8), ("OPERATE_FALLBACK", 9), ("FALLBACK", 10), ("SIO_PARAM_INPUT", 11),
              ("UNKNOWN", 256)]),
    (M.DioMode, [("DISABLED", 0), ("INPUT", 1), ("OUTPUT", 2), ("DIAGNOSTIC_INPUT", 3),
                 ("INVERTED_INPUT", 4), ("NOT_SUPPORTED", 255)]),
    (M.DataStorageCfg, [("DISABLED", 0), ("ENABLED", 128), ("UPLOAD", 129), ("DOWNLOAD", 130),
                        ("UPLOAD_DOWNLOAD", 131)]),
    (M.DataStorageCmd, [("UPLOAD", 1), ("DOWNLOAD", 2), ("CLEAR", 3)]),
    (M.IolVersion, [("IOL_10", 16), ("IOL_11", 17)]),
    (M.InspectionLevel, [("NO_CHECK", 0), ("COMPATIBLE", 1), ("IDENTICAL", 2), ("FAMILY_COMPATIBLE", 3)]),
    (E.EventInstance, [("UNKNOWN", 0), ("PL", 1), ("DL", 2), ("AL", 3), ("APPLICATION", 4)]),
    (E.EventType, [("DEBUG", -1), ("INFO", 0), ("NOTIFICATION", 1), ("WARNING", 2), ("ERROR", 3),
                   ("CRITICAL", 4), ("ALERT", 5), ("EMERGENCY", 6)]),
    (E.EventMode, [("SINGLE_SHOT", 1), ("DISAPPEARED", 2), ("APPEARED", 3)]),
    (E.EventSource, [("DEVICE", 0), ("PORT", 1), ("MASTER", 2), ("GATEWAY", 3)]),
    (K.HttpBaseDriver.ReqMode, [("REQ_GET", 0), ("REQ_POST", 1), ("REQ_DELETE", 2)]),
]


@pytest.mark.parametrize("cls, members", MEMBERS, ids=[c.__qualname__ for c, _ in MEMBERS])
def test_members_in_definition_order(cls, members):
    assert [(m.name, m.value) for m in cls] == members


def test_bases_define_no_members():
    assert list(K.DrvEnum) == [] and list(K.DrvStrEnum) == []


class TestMultiDataFunc:
    def test_constants(self):
        F = K.MultiDataFunc
        values = {n: getattr(F, n) for n in vars(F) if n.isupper()}
        assert values == {"MASTER": 0, "DEVICE": 1, "RAW": 2, "READ": 4, "WRITE": 8, "PROCESS_DATA": 16,
                          "READ_PROCESS_DATA": 20, "WRITE_PROCESS_DATA": 24, "DIGITAL_IO": 32,
                          "READ_DIGITAL_INPUT": 36, "WRITE_DIGITAL_OUTPUT": 40, "RW_MASK": 252}
        assert not isinstance(F, enum.EnumMeta)

    def test_masking_gives_the_operation_back(self):
        F = K.MultiDataFunc
        assert (F.READ_PROCESS_DATA + F.DEVICE + F.RAW) & F.RW_MASK == F.READ_PROCESS_DATA


class TestTextForms:
    @pytest.mark.parametrize(
        "member, text",
        [(M.Mode.OPERATE, "OPERATE"), (M.Mode.PREOPERATE, "PREOPERATE"), (E.EventType.DEBUG, "DEBUG"),
         (K.PlotBackendEnum.QT6, "Qt6"), (K.PlotBackendEnum.AUTO, "auto"), (K.PlotBackendEnum.TK, "Tk")],
    )
    def test_str_and_empty_format(self, member, text):
        assert str(member) == text == f"{member}" == format(member, "")

    def test_numeric_formatting_gives_the_value(self):
        assert "%d" % M.Mode.OPERATE == "8" and f"{M.DataStorageCfg.UPLOAD:#x}" == "0x81"
        assert "%s" % M.Mode.OPERATE == "OPERATE"

    def test_integer_members_compute_as_integers(self):
        assert M.Mode.OPERATE == 8 and M.DataStorageCfg.UPLOAD == 129
        caps = M.MultiDataCapabilities
        assert caps.READ_PROCESSDATA | caps.READ_DIGITAL_INPUT | caps.MULTI_PORT == 153

    def test_word_members_are_not_their_words(self):
        assert K.PlotBackendEnum.TK != "Tk"
        assert K.PlotBackendEnum("Tk") is K.PlotBackendEnum.TK

    def test_direct_enums_keep_the_interpreter_forms(self):
        assert str(K.SubAccMode.DIRECT) == "SubAccMode.DIRECT"
        assert not hasattr(K.SubAccMode, "fromStr")
        assert not hasattr(M.MultiDataCapabilities, "fromStr")
        assert K.HttpBaseDriver.ReqMode(1) is K.HttpBaseDriver.ReqMode.REQ_POST


class TestFromStr:
    @pytest.mark.parametrize(
        "cls, name, member",
        [
            (M.Mode, "operate", M.Mode.OPERATE),
            (M.Mode, "Operate", M.Mode.OPERATE),
            (M.Mode, "preoperate_fallback", M.Mode.PREOPERATE_FALLBACK),
            (M.DataStorageCfg, "upload_download", M.DataStorageCfg.UPLOAD_DOWNLOAD),
            (M.IolVersion, "1.1", M.IolVersion.IOL_11),
            (M.IolVersion, "1.0", M.IolVersion.IOL_10),
            (M.IolVersion, "iol_10", M.IolVersion.IOL_10),
            (E.EventType, "NOTICE", E.EventType.NOTIFICATION),
            (E.EventType, "warning", E.EventType.WARNING),
            (E.EventMode, "SINGLESHOT", E.EventMode.SINGLE_SHOT),
            (E.EventMode, "APPEARS", E.EventMode.APPEARED),
            (E.EventMode, "DISAPPEARS", E.EventMode.DISAPPEARED),
            (E.EventMode, "appeared", E.EventMode.APPEARED),
            (E.EventSource, "gateway", E.EventSource.GATEWAY),
        ],
    )
    def test_found(self, cls, name, member):
        assert cls.fromStr(name) is member

    def test_called_on_a_member_acts_for_the_class(self):
        assert M.Mode.INACTIVE.fromStr("operate") is M.Mode.OPERATE

    @pytest.mark.parametrize(
        "cls, name, message",
        [
            (M.Mode, "operat", "Mode 'operat' not defined"),
            (M.Mode, "sio input", "Mode 'sio input' not defined"),
            (M.Mode, "sio-input", "Mode 'sio-input' not defined"),
            (M.Mode, " OPERATE", "Mode ' OPERATE' not defined"),
            (M.Mode, 8, "Mode '8' not defined"),
            (M.Mode, None, "Mode 'None' not defined"),
            (M.Mode, M.Mode.OPERATE, "Mode 'OPERATE' not defined"),
            (M.IolVersion, 17, "IolVersion '17' not defined"),
            (M.IolVersion, "1.2", "IolVersion '1.2' not defined"),
            (M.IolVersion, "1.10", "IolVersion '1.10' not defined"),
            (M.IolVersion, " 1.1", "IolVersion ' 1.1' not defined"),
            (E.EventType, "notice", "EventType 'notice' not defined"),
            (E.EventMode, "singleshot", "EventMode 'singleshot' not defined"),
        ],
    )
    def test_not_found(self, cls, name, message):
        with pytest.raises(ValueError) as info:
            cls.fromStr(name)
        assert str(info.value) == message

    def test_extra_spellings_never_reach_the_shared_lookup(self):
        # _fromStr is the shared lookup the overrides fall back to.
        with pytest.raises(ValueError):
            E.EventType._fromStr("NOTICE")

    def test_subclass_uses_its_own_lookup(self):
        class Pin(K.DrvEnum):
            LOW = 0
            HIGH = 1

        assert Pin.fromStr("high") is Pin.HIGH
        with pytest.raises(ValueError, match="^Pin 'x' not defined$"):
            Pin.fromStr("x")


class TestPredicates:
    TRUE_FOR = {
        (M.Mode, "activated"): {"OPERATE", "PREOPERATE"},
        (M.Mode, "inactive"): {"INACTIVE"},
        (M.Mode, "isSioInput"): {"SIO_INPUT", "SIO_INVERTED_INPUT", "SIO_DIAGNOSTIC_INPUT", "SIO_PARAM_INPUT"},
        (M.Mode, "isSioOutput"): {"SIO_OUTPUT"},
        (M.Mode, "isUnknown"): {"UNKNOWN"},
        (M.DioMode, "isInput"): {"INPUT", "DIAGNOSTIC_INPUT", "INVERTED_INPUT"},
        (M.DioMode, "isOutput"): {"OUTPUT"},
        (M.DioMode, "isUnknown"): {"NOT_SUPPORTED"},
        (M.DataStorageCfg, "hasUpload"): {"UPLOAD", "UPLOAD_DOWNLOAD"},
        (M.DataStorageCfg, "hasUpOrDownload"): {"UPLOAD", "DOWNLOAD", "UPLOAD_DOWNLOAD"},
        (K.PlotBackendEnum, "isAuto"): {"AUTO"},
        (K.PlotBackendEnum, "isTk"): {"TK"},
        (K.PlotBackendEnum, "isQt6"): {"QT6"},
        (K.PlotBackendEnum, "isPySide6"): {"PySide6"},
        (K.PlotBackendEnum, "isQt"): {"PySide6", "QT6"},
        (E.EventSource, "isMaster"): {"PORT", "MASTER", "GATEWAY"},
        (E.EventSource, "hasPort"): {"DEVICE", "PORT"},
    }

    @pytest.mark.parametrize("cls, predicate", list(TRUE_FOR), ids=lambda v: getattr(v, "__name__", v))
    def test_true_exactly_for(self, cls, predicate):
        results = {m.name: getattr(m, predicate)() for m in cls}
        assert all(type(r) is bool for r in results.values())
        assert {n for n, r in results.items() if r} == self.TRUE_FOR[(cls, predicate)]

    @pytest.mark.parametrize("value, member", [(1, "MASTER"), (True, "MASTER"), (0, "DEVICE"), (None, "DEVICE")])
    def test_event_source_from_simple(self, value, member):
        assert E.EventSource.fromSimple(value) is E.EventSource[member]
