"""IoddBaseDriver: life cycle of a family's base driver, driver info, text form,
statistics views, option sections, the master-address registry and discovery helpers."""

import collections
import gc
import json
import types

import pytest

from helpers.base_driver import FakeBaseDriver, base_driver_state, closing, make_base_driver
from helpers.child import run_child
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver


@pytest.fixture
def state(monkeypatch):
    return base_driver_state(monkeypatch)


@pytest.fixture
def Fake():
    return make_base_driver("Fake-IP")


@pytest.fixture
def drv(Fake):
    d = Fake()
    yield d
    if d._active:
        d.close()


class TestLifeCycle:
    def test_construction_registers_the_family(self, Fake):
        with closing(Fake(portNumbering=1)) as (drv,):
            assert drv.isValid() is True
            assert B.commonDrivers.checkBaseDriverActive(Fake)
            assert B.commonDrivers.getBaseDriver(Fake) is drv
            assert drv.portNumbering == 1 and drv.debugEventTimer == 0
            assert isinstance(drv._threadLock, type(P.threading.Lock()))

    def test_second_instance_is_refused(self, drv, Fake):
        with pytest.raises(P.DriverException) as info:
            Fake()
        assert str(info.value) == "Fake-IP already active."
        gc.collect()  # the refused object is dropped and closes nothing
        assert B.commonDrivers.getBaseDriver(Fake) is drv and drv.isValid()

    def test_families_are_told_apart_by_class(self, drv):
        Other = make_base_driver("Other-IP")
        with closing(Other()) as (other,):
            assert B.commonDrivers.getBaseDriver(Other) is other

    def test_close_unregisters_and_allows_a_new_instance(self, drv, Fake):
        drv.close()
        assert drv.isValid() is False
        assert not B.commonDrivers.checkBaseDriverActive(Fake)
        with closing(Fake()) as (again,):
            assert again.isValid()

    def test_second_close_leaves_the_registry_alone(self, drv, Fake, monkeypatch):
        drv.close()
        calls = []
        monkeypatch.setattr(B.commonDrivers, "removeBaseDriver", lambda *a, **k: calls.append(a), raising=False)
        drv.close()
        assert calls == [] and drv._active is False

    def test_removal_by_the_registry_closes_without_calling_back(self, drv, Fake, monkeypatch):
        closes = []
        original = B.close
        monkeypatch.setattr(Fake, "close", lambda self: (closes.append(self), original(self))[1])
        B.commonDrivers.removeBaseDriver(Fake, force=True)
        assert closes == [drv] and drv.isValid() is False

    def test_close_passes_registry_errors_on(self, drv, monkeypatch):
        def refuse(*args, **kwargs):
            raise P.DriverException("Cannot remove active driver Fake-IP.")

        monkeypatch.setattr(B.commonDrivers, "removeBaseDriver", refuse, raising=False)
        with pytest.raises(P.DriverException):
            drv.close()
        assert drv._active is False

    def test_del_closes_an_active_driver(self, drv, Fake):
        drv.__del__()
        assert not B.commonDrivers.checkBaseDriverActive(Fake) and drv._active is False

    def test_del_of_an_inactive_or_half_built_driver_does_nothing(self, Fake):
        half = Fake.__new__(Fake)  # no constructor ran: no _active at all
        half.__del__()
        base_only = Fake.__new__(Fake)
        B.__init__(base_only)
        base_only.__del__()

    def test_error_of_close_in_destruction_does_not_propagate(self, monkeypatch):
        class Failing(K.IoddBaseDriver):
            def close(self):
                raise P.DriverException("transport gone")

        seen = []
        monkeypatch.setattr("sys.unraisablehook", lambda u: seen.append(u.exc_value))
        obj = Failing()
        obj._active = True
        del obj
        gc.collect()
        assert [str(e) for e in seen] == ["transport gone"]


class TestDriverInfo:
    def test_record(self, drv):
        assert drv.getDriverInfo() == {"name": "Fake-IP", "version": "1.2.3", "build": "0042",
                                       "date": "2024/05/17"}
        assert list(drv.getDriverInfo()) == ["name", "version", "build", "date"]
        assert drv.getDriverVersion() == "1.2.3"

    def test_version_alone(self, drv):
        drv._build = drv._datum = None
        assert drv.getDriverInfo() == {"name": "Fake-IP", "version": "1.2.3", "build": None, "date": None}

    @pytest.mark.parametrize("call", ["getDriverInfo", "getDriverVersion", "__repr__"])
    def test_no_version_no_info(self, drv, call):
        drv._version = None
        with pytest.raises(RuntimeError, match="^No info for driver: Fake-IP$"):
            getattr(drv, call)()

    def test_text_form_of_an_active_driver(self, drv):
        drv._datum = "2024/05/17 \u00e4"
        text = repr(drv)
        assert json.loads(text) == {"IoddBaseDriver": {
            "libaryName": "Fake-IP",
            "driverInfo": {"name": "Fake-IP", "version": "1.2.3", "build": "0042", "date": "2024/05/17 \u00e4"}}}
        assert "\u00e4" in text and text.splitlines()[1] == '    "IoddBaseDriver": {'

    def test_text_form_of_an_invalid_driver(self, Fake):
        fresh = Fake.__new__(Fake)
        B.__init__(fresh)
        assert fresh.isValid() is False
        assert repr(fresh) == '{\n    "IoddBaseDriver": "invalid"\n}'

    def test_abstract_identity(self):
        with pytest.raises(P.NotImplementedAbstract):
            B.driverName()
        with pytest.raises(P.NotImplementedAbstract):
            B.getMasterDriverType()
        with pytest.raises(P.NotImplementedAbstract):
            B.exist()
        assert B.isAsync() is False

    def test_module_versions(self):
        lines = B.getModuleVersions().splitlines()
        names = [line.split(" = ")[0] for line in lines]
        expected = ["psutil", "bitstring", "urllib3", "getmac", "icmplib"]
        if K.matplotlib is not None:
            expected.append("matplotlib")
        # the GUI and imaging distributions appear only where installed
        assert names[: len(expected)] == expected
        rest = names[len(expected):]
        assert rest == [n for n in ["pillow", "PySide6", "PyQt6"] if n in rest]
        assert B.getModuleVersions().endswith("\n")


class TestStatisticsViews:
    class Stats:
        def getMasterStatistics(self, drv, addr=None):
            return ("master", drv, addr)

        def getDevStatistics(self, drv, port=None, address=None):
            return ("device", drv, port, address)

    def test_master_and_port_views(self, drv, state):
        state.globalStat = self.Stats()
        assert drv._getStat("10.0.0.1") == ("master", drv, "10.0.0.1")
        assert drv._getStat("10.0.0.1", 0) == ("device", drv, 0, "10.0.0.1")

    def test_without_statistics(self, drv, state):
        with pytest.raises(P.DriverException, match="globalStat"):
            drv._getStat("10.0.0.1")

    def test_with_the_real_statistics(self, drv, state):
        state.globalStat = P.Statistics([type(drv)])
        view = drv._getStat("10.0.0.1", 2)
        assert view is drv._getStat("10.0.0.1", 2)
        assert isinstance(view, P.DevStatistics)
        assert isinstance(drv._getStat("10.0.0.1"), P.MasterStatistics)


class TestOptions:
    @pytest.mark.parametrize(
        "options, value",
        [({"debugEventTimer": 1}, 1), ({"debugEventTimer": 0}, 0), ({"other": 1}, 7), ({}, 7),
         (None, 7)],
    )
    def test_refresh(self, drv, options, value):
        drv.debugEventTimer = 7
        assert drv.refreshOptions(options) is None
        assert drv.debugEventTimer == value

    def test_constructor_applies_the_family_section(self, Fake):
        with closing(Fake(options={"general": {"debugEventTimer": 2}})) as (drv,):
            assert drv.debugEventTimer == 2

    @pytest.mark.parametrize(
        "optionslist, drvs, expected",
        [
            ({"general": {"k": 1}, "Fam": {"k": 2}}, "Fam", {"k": 2}),
            ({"general": {"k": 1}, "fam": {"k": 2}}, "Fam", {"k": 2}),
            ({"general": {"k": 1}, "FAM": {"k": 2}}, "Fam", {"k": 1}),
            ({"general": {"k": 1}, "Fam": {"k": 2}, "fam": {"k": 3}}, "Fam", {"k": 3}),
            ([{"general": {"k": 1}}, {"general": {"k": 2}}], "Fam", {"k": 2}),
            ({"general": {"k": 0}, "A": {"k": 1}}, ["A", "B"], {"k": 0}),
            ({"general": {"a": 1}, "A": {"b": 2}, "B": {"c": 3}}, ["A", "B"], {"a": 1, "b": 2, "c": 3}),
            (None, "Fam", {}),
            ({}, "Fam", {}),
            ([{}, None, {}], "Fam", {}),
            ((), "Fam", {}),
        ],
    )
    def test_driver_options(self, optionslist, drvs, expected):
        assert B.getDriverOptions(optionslist, drvs) == expected

    def test_options_list_emptied_while_it_is_read(self):
        # The caller's list changes under the walk, which goes on as Python's for loop does.
        code = """
            import json
            from velmora.base import _KorrinBase as K
            options = []
            class Emptying(dict):
                def __bool__(self):
                    options.clear()
                    return True
            options += [Emptying(general={"x": 1}), {"general": {"y": 2}}, {}]
            print(json.dumps(K.IoddBaseDriver.getDriverOptions(options, ["A", "B"])))
        """
        assert run_child(code, env={"PYTHONMALLOC": "debug"}) == {"x": 1}

    def test_empty_options_never_look_at_the_drivers(self):
        assert B.getDriverOptions([None, {}], object()) == {}

    def test_values_are_shared_not_copied(self):
        shared = [1, 2]
        assert B.getDriverOptions({"general": {"l": shared}}, "X")["l"] is shared

    def test_driver_selector_by_class(self, Fake):
        assert B.getDriverOptions({"Fake-IP": {"x": 1}}, Fake) == {"x": 1}

    def test_driver_options_object(self, Fake):
        opts = P.DriverOptions([Fake])
        opts["fake_ip"] = {"x": 2}
        opts["general"] = {"x": 1, "y": 1}
        assert B.getDriverOptions(opts, Fake) == {"x": 2, "y": 1}

    @pytest.mark.parametrize("drvs", [None, "Other", ["A", "B"]])
    def test_get_options_uses_its_own_name(self, drv, drvs):
        opts = {"general": {"k": 1}, "Fake-IP": {"k": 2}, "Other": {"k": 3}}
        assert drv.getOptions(opts, drvs) == {"k": 2}

    def test_options_copy(self):
        assert B.optionsCopy(None, a=1) == {"a": 1}
        original = {"a": 1, "b": 2}
        copy = B.optionsCopy(original, b=3)
        assert copy == {"a": 1, "b": 3} and original == {"a": 1, "b": 2}
        assert B.optionsCopy(original) is not original

    def test_options_copy_of_driver_options_is_deep(self, Fake):
        opts = P.DriverOptions([Fake])
        opts["Fake-IP"] = {"x": 1}
        copy = B.optionsCopy(opts)
        copy["Fake-IP"]["x"] = 2
        assert opts["Fake-IP"] == {"x": 1}

    @pytest.mark.parametrize(
        "options, expected",
        [
            ({}, {"Fam-IP": {"k": 1}}),
            ({"fam-ip": {"j": 0}}, {"fam-ip": {"j": 0, "k": 1}}),
            ({"Fam-IP": {"k": 0}, "fam-ip": {"j": 0}}, {"Fam-IP": {"k": 1}, "fam-ip": {"j": 0}}),
        ],
    )
    def test_update_driver_options(self, options, expected):
        assert B.updateDriverOptions(options, "Fam-IP", {"k": 1}) is None
        assert options == expected

    def test_update_driver_options_rejects_unknown_sections(self, Fake):
        opts = P.DriverOptions([Fake])
        with pytest.raises(ValueError):
            B.updateDriverOptions(opts, "Nobody", {"k": 1})


class TestGetSetValue:
    MODES = {0: "Operate", 1: "Operate fallback", 2: "Inactive"}

    @pytest.mark.parametrize("value, key", [("operate", 0), ("INACTIVE", 2), ("fall", 1), (1, 1)])
    def test_found(self, value, key):
        assert B._getSetValue(self.MODES, value) == key

    @pytest.mark.parametrize(
        "values, value, error, message",
        [
            (MODES, "oper", P.DriverException, "Value not unique: 'oper'"),
            ({1: "Operate fallback", 2: "Operate x", 3: "Operate"}, "operate", P.DriverException,
             "Value not unique: 'operate'"),
            (MODES, "x", ValueError, "Value not found: 'x'"),
            (MODES, 5, ValueError, "Value not found: '5'"),
        ],
    )
    def test_refused(self, values, value, error, message):
        with pytest.raises(error) as info:
            B._getSetValue(values, value)
        assert str(info.value) == message

    def test_listing(self, capsys):
        assert B._getSetValue({1: "A", 2: "B"}, "?", True) == "1: A\n2: B"
        assert B._getSetValue({1: "A", 2: "B"}) is None
        assert capsys.readouterr().out == "1: A\n2: B\n"
        assert B._getSetValue({}, getStr=True) == ""


class TestMasterAddresses:
    def test_register_once_per_family(self, state):
        A, Bf = make_base_driver("ifm-IP"), make_base_driver("REST-IP")
        with closing(A(), Bf()) as (a, b):
            a._registerMasterIp("10.0.0.1")
            a._registerMasterIp("10.0.0.1")
            a._registerMasterIp("10.0.0.2")
            b._registerMasterIp("10.0.0.1")
            assert state._masterIps == {"ifm-IP": ["10.0.0.1", "10.0.0.2"], "REST-IP": ["10.0.0.1"]}

    def test_has_master_ip(self, state):
        state._masterIps.update({"ifm-IP": ["10.0.0.1"], "REST-IP": ["10.0.0.2"]})
        assert B._hasMasterIp("10.0.0.1") is True
        assert B._hasMasterIp("10.0.0.1", "ifm-IP") is False
        assert B._hasMasterIp("10.0.0.2", "ifm-IP") is True
        assert B._hasMasterIp("10.0.0.3") is False
        state._masterIps["VAV-OD"] = ["10.0.0.1"]
        assert B._hasMasterIp("10.0.0.1", "ifm-IP") is True

    def test_clear_in_place(self, state):
        table = state._masterIps
        table["ifm-IP"] = ["10.0.0.1"]
        B.clearMasterIps()
        assert state._masterIps is table and table == {}
        assert B._hasMasterIp("10.0.0.1") is False

    def test_a_table_that_is_no_dict(self, state, Fake, monkeypatch):
        # Class state: any mapping serves as the table.
        monkeypatch.setattr(B, "_masterIps", collections.UserDict())
        with closing(Fake()) as (drv,):
            drv._registerMasterIp("10.0.0.1")
            drv._registerMasterIp("10.0.0.1")
        assert B._masterIps == {"Fake-IP": ["10.0.0.1"]}
        assert B._hasMasterIp("10.0.0.1") is True
        assert B._hasMasterIp("10.0.0.1", "Fake-IP") is False
        B.clearMasterIps()
        assert B._masterIps == {}

    def test_concurrent_registrations(self, state, Fake):
        import threading

        with closing(Fake()) as (drv,):
            def register(start):
                for i in range(200):
                    drv._registerMasterIp(f"10.0.{i % 50}.{start}")

            threads = [threading.Thread(target=register, args=(n % 4,)) for n in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            addresses = state._masterIps["Fake-IP"]
            assert len(addresses) == len(set(addresses)) == 200


class TestDiscovery:
    @pytest.fixture
    def api(self, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", types.SimpleNamespace(_logger=None))

    def test_connect_is_get_master_with_connect(self, drv, api):
        with pytest.raises(P.DriverException, match="No master at 10.0.0.9"):
            drv.connect("10.0.0.9")
        assert drv.calls == [("getMaster", "10.0.0.9", None, True)]

    def test_connect_returns_the_master(self, drv, api, monkeypatch):
        monkeypatch.setattr(type(drv), "getMaster", lambda self, t, o=None, c=False: ("master", t, o, c))
        assert drv.connect("10.0.0.9", {"x": 1}) == ("master", "10.0.0.9", {"x": 1}, True)

    def test_records_come_from_the_base_driver(self, drv):
        drv.found = [("10.0.0.1", "aa"), ("10.0.0.2", "bb")]
        records = drv.discover()
        assert [r.address for r in records] == ["10.0.0.1", "10.0.0.2"]
        assert all(r._base is drv and r._master is None for r in records)
        assert drv.discover("10.0.0.2").mac == "bb"

    def test_gen_master_bridge_passes_every_field(self, drv):
        rec = drv._genMasterBridge("a", "m", 1, 2, "n", "v", "pn", "pc", "fw", "sn", {"x": 1}, "master")
        fields = [rec.address, rec.mac, rec.vendorId, rec.deviceId, rec.name, rec.vendor, rec.productName,
                  rec.productCode, rec.fwVersion, rec.serial, rec.special, rec._master, rec._base]
        assert fields == ["a", "m", 1, 2, "n", "v", "pn", "pc", "fw", "sn", {"x": 1}, "master", drv]

    @pytest.mark.parametrize(
        "target, address",
        [("/dev/ttyUSB0", "/dev/ttyUSB0"), ("", ""), (None, None), (5, None), (b"10.0.0.1", None)],
    )
    def test_target_to_address(self, target, address):
        assert B._targetToAddress(target) == address

    def test_target_to_address_of_a_record(self, drv):
        assert B._targetToAddress(drv._genMasterBridge("10.1.1.1", *[None] * 9)) == "10.1.1.1"

    @pytest.mark.parametrize(
        "addr, valid",
        [("192.168.0.1", True), ("fe80::1", True), ("192.168.0.256", False), ("192.168.0.1:80", False),
         ("10.0.0.0/8", False), ("/dev/ttyUSB0", False), ("master.local", False), ("", False),
         (None, False)],
    )
    def test_is_ip_address(self, addr, valid):
        assert B.isIpAddress(addr) is valid

    def test_null_master_is_made_once(self, state, monkeypatch):
        made = []

        class NullMaster:
            def __init__(self):
                made.append(self)

        monkeypatch.setattr(K, "BaseMaster", NullMaster)
        first = B.getBaseMaster()
        assert B.getBaseMaster() is first and made == [first] and state._basemaster is first

    @pytest.mark.parametrize("factory, use", [
        ("RLock", "B.getBaseMaster()"),                            # the null master's lock
        ("Lock", "B.registerLoop(); B.unregisterLoop()"),         # the shared loop's lock
    ])
    def test_locks_made_once_while_other_threads_run(self, factory, use):
        # The first making of a process-wide lock lets another thread run (here
        # a slow lock factory sleeps); that thread waits for it without a deadlock.
        done = run_child(f"""
            import json, threading, time
            from velmora.base import _KorrinBase as K
            B = K.IoddBaseDriver
            real = threading.{factory}
            first = []

            def slow(*args):
                if not first and threading.current_thread() is not threading.main_thread():
                    first.append(1)
                    time.sleep(0.3)
                return real(*args)

            threading.{factory} = slow
            done = []

            def use():
                {use}
                done.append(1)

            threads = [threading.Thread(target=use, daemon=True) for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(10)
            print(json.dumps(len(done)))
        """)
        assert done == 2


class TestVendorNames:
    @pytest.fixture
    def vendors(self, monkeypatch):
        reads = []
        monkeypatch.setattr(K.IoddMasterDriver, "_readVendorList", staticmethod(lambda: reads.append(1)))
        monkeypatch.setattr(K.IoddMasterDriver, "_vendors", {888: "Balluff", 310: "ifm electronic", 5: ""})
        return reads

    @pytest.mark.parametrize(
        "vid, default, text",
        [(888, "", "Balluff"), (12, "", "vid 12"), (12, "unknown", "unknown"), ("888", "", "vid 888"),
         (5, "", "vid 5"), ([1], "", "vid [1]")],
    )
    def test_lookup(self, vendors, vid, default, text):
        assert B._vidToStr(vid, default) == text
        assert vendors == [1]

    def test_default_argument(self, vendors):
        assert B._vidToStr(310) == "ifm electronic"

    @pytest.mark.parametrize("table", [{}, None])
    def test_without_a_list(self, monkeypatch, table):
        monkeypatch.setattr(K.IoddMasterDriver, "_readVendorList", staticmethod(lambda: None))
        monkeypatch.setattr(K.IoddMasterDriver, "_vendors", table)
        assert B._vidToStr(888) == "vid 888"


class TestMasterBridge:
    ARGS = ("10.0.0.7", "00:02:01:00:00:07", 888, 0x050A, "st-7", "Bälluff", "Mäster", "BNI", "1.2", "42")

    def record(self, **kwargs):
        return K.IoddMasterBridge("base", *self.ARGS, **kwargs)

    def test_defaults_and_fields(self):
        rec = self.record()
        assert rec.special is None and rec._master is None and rec._base == "base"
        assert rec.serial == "42" and not hasattr(rec, "serialNumber")

    @pytest.mark.parametrize("name", ["address", "mac", "vendorId", "deviceId", "name", "vendor",
                                      "productName", "productCode", "fwVersion", "serial", "special"])
    def test_read_only(self, name):
        with pytest.raises(AttributeError):
            setattr(self.record(), name, "x")

    def test_keywords(self):
        rec = K.IoddMasterBridge(baseDrv=None, address="a", mac="m", vendorId=1, deviceId=2, name="n",
                                 vendor="v", productName="p", productCode="c", fwVersion="f",
                                 serialNumber="s", masterDrv="md")
        assert rec.address == "a" and rec._master == "md"

    def test_text_form(self):
        text = repr(self.record(special={"ports": 8}, masterDrv="hidden"))
        assert text == str(self.record(special={"ports": 8}))
        assert list(json.loads(text)["IoddMasterBridge"]) == [
            "address", "MAC address", "vendor ID", "device ID", "name", "vendor", "product name",
            "product code", "firmware version", "serial number", "special"]
        assert '        "vendor": "Bälluff",' in text.splitlines()
        assert '        "special": {' in text.splitlines() and "hidden" not in text and "base" not in text
        assert json.loads(repr(self.record()))["IoddMasterBridge"]["special"] is None

    def test_text_form_of_a_value_without_json(self):
        with pytest.raises(TypeError):
            repr(self.record(special=object()))

    def test_identity_equality(self):
        assert self.record() != self.record()
