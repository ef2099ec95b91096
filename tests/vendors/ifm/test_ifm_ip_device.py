"""ifm-IP device driver: open and close with the port's pushed events, parameter access,
the HTTP time-out that follows the master cycle, and the printed forms."""

import json
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import make_page1
from helpers.ifm import FakeIfmMaster, IfmPort
from helpers.ifm_ip import IfmHttpMaster, event_adr, needs_port_80, with_devices

pytestmark = needs_port_80

SUB = event_adr(1) + "/datachanged/subscribe"
UNSUB = event_adr(1) + "/datachanged/unsubscribe"


def master_of(rig, http, **options):
    master = rig.base.getMaster(http.address, {"general": options} if options else None, True)
    http.fake.forget()
    rig.logger.records.clear()
    return master


@pytest.fixture
def master(rig, http):
    master = master_of(rig, http)
    yield master
    if master.connected():
        master.disconnect(force=True)


def adrs(http):
    return http.fake.adrs()


class Owner:
    """The higher layer's object of an open device."""

    _address, _port, _device = "m", 1, None

    def disconnect(self):
        pass


class TestOpenClose:
    def test_open_read_write_close(self, rig, master, http):
        dev = K.IfmIp(master, 1, None)
        assert dev._devIdent is None and not dev.connected()
        owner = Owner()
        assert dev.connect(None, owner) is True
        assert dev._connectediodd is owner and dev.baseDrv is rig.base
        assert rig.setting.registry.getPortDriver(http.address, 1) is dev
        assert SUB in adrs(http) and master._hasEventListener(1)
        assert dev.stat.drvConnectDuration.count == 1
        http.fake.ports[1].params[(0x40, 0)] = b"\x01\xf4"
        assert dev.read(0x40) == b"\x01\xf4"
        dev.write(0x40, 0, b"\x02\xee")
        assert http.fake.ports[1].params[(0x40, 0)] == b"\x02\xee"
        http.fake.forget()
        assert dev.disconnect() is None
        assert UNSUB in adrs(http) and not master._hasEventListener(1)
        assert not dev.connected() and dev._connectediodd is None
        assert 1 not in rig.setting.registry.getPorts(http.address)
        assert not rig.base._eventListenerThreads
        for call in (lambda: dev.read(0x40), lambda: dev.write(0x40, 0, b"\x00")):
            with pytest.raises(P.NotConnectedException):
                call()
        assert dev.connect() and SUB in adrs(http)      # opened again
        dev.disconnect()

    def test_not_connected(self, rig, http):
        master = rig.base.getMaster(http.address)
        with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
            K.IfmIp(master, 0, None)
        master.connect()
        dev = K.IfmIp(master, 0, None)
        with pytest.raises(P.NotConnectedException, match="^not connected$"):
            dev.read(16)
        master.disconnect()
        with pytest.raises(P.MasterNotConnectedException):
            dev.connect()
        assert not dev.connected()

    @pytest.mark.parametrize("options", [{"eventCheckPeriod": 0}, {}], ids=["no-events", "port-0"])
    def test_no_subscription(self, rig, http, options):
        if not options:
            rig.base.refreshOptions({"eventListenerPort": 0})
        master = master_of(rig, http, **options)
        dev = K.IfmIp(master, 1, None)
        dev.connect()
        dev.disconnect()
        assert not [a for a in adrs(http) if "datachanged" in a]
        master.disconnect()

    def test_port_already_open(self, rig, master):
        K.IfmIp(master, 1, None).connect()
        second = K.IfmIp(master, 1, None)
        with pytest.raises(P.DriverException,
                           match=r"^Master %s has already active port 1\.$" % master.address):
            second.connect()
        assert not second.connected() and second._page1 is not None

    def test_close_of_a_port_never_opened(self, rig, master):
        dev = K.IfmIp(master, 2, None)
        with pytest.raises(P.DriverException,
                           match=r"^(Port 2 not available for|Cannot access port for inactive) "):
            dev.disconnect()

    def test_close_waits_for_a_running_event_callback(self, rig, master, http, clock):
        dev = K.IfmIp(master, 1, None)
        dev.connect()
        master._eventTimerCbActive = True
        clock.sleeps.clear()
        dev.disconnect()
        assert clock.sleeps.count(0.01) >= 350 and UNSUB in adrs(http)  # 3.5 s in all
        master._eventTimerCbActive = False

    def test_close_lets_a_running_event_callback_end(self, rig, master, http, clock,
                                                     monkeypatch):
        """The wait lets go of the master's lock while it pauses: the pass, which takes the
        lock to end, ends, and the wait ends with it."""
        dev = K.IfmIp(master, 1, None)
        dev.connect()
        master._eventTimerCbActive = True
        waits = []  # the pauses of the wait for the pass

        def pass_ends():
            if master._threadLock.acquire(timeout=2):
                master._eventTimerCbActive = False
                master._threadLock.release()

        def sleep(secs):
            if secs == 0.01 and master._eventTimerCbActive:
                waits.append(secs)
                if len(waits) == 3:
                    ending = threading.Thread(target=pass_ends)
                    ending.start()
                    ending.join()
            clock.sleep(secs)
        monkeypatch.setattr("time.sleep", sleep)
        dev.disconnect()
        assert len(waits) == 3 and not master._eventTimerCbActive
        assert UNSUB in adrs(http)

    def test_subscription_refused_keeps_polling(self, rig, master, http):
        http.fake.codes[SUB] = 503
        dev = K.IfmIp(master, 1, None)
        assert dev.connect() is True and not master._hasEventListener(1)
        http.fake.forget()
        dev.disconnect()
        assert UNSUB not in adrs(http)


class TestTimeOut:
    @pytest.mark.parametrize("value, after", [(12.5, 12.5), (3.0, 10.0), (10.0, 10.0)])
    def test_update(self, rig, master, value, after):
        pool = rig.base._http
        K.IfmIp(master, 0, None)._updateTimeout(value)
        assert rig.base._httpTimeout == after
        assert (rig.base._http is pool) == (after == 10.0)

    def test_long_master_cycle_raises_it(self, rig):
        page1 = make_page1(cycle=0x80 | 58)          # a master cycle above 50 ms
        fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2, params={(0, 0): page1})
                                    for _ in range(4)])
        with IfmHttpMaster(fake) as http:
            master = master_of(rig, http)
            K.IfmIp(master, 0, None).connect()
            cycle_ms = master.readPage1(0, None)[3]
            assert cycle_ms > 50 and rig.base._httpTimeout == pytest.approx(cycle_ms * 0.232)
            master.disconnect(force=True)


class TestPrinted:
    def test_record(self, rig, master, http):
        dev = K.IfmIp(master, 1, None)
        master._masterInfo = None
        record = json.loads(repr(dev))["IoddDriver"]
        assert list(record) == ["address", "port", "driverInfo", "masterInfo", "mode",
                                "connected", "deviceInfo"]
        assert (record["address"], record["port"], record["mode"], record["connected"]) == (
            http.address, 1, "OPERATE", False)
        assert record["driverInfo"]["name"] == "ifm-IP"
        assert record["masterInfo"]["Product Name"] == "AL1350"
        assert dev._devIdent is not None
        assert repr(dev).startswith('{\n    "IoddDriver": {\n        "address"')
        http.fake.forget()
        repr(dev)
        assert adrs(http) == []                     # cached from now on

    def test_while_the_master_is_busy(self, rig, master, http):
        dev = K.IfmIp(master, 2, None)
        master._masterInfo = None
        with master._threadLock:
            record = json.loads(repr(dev))["IoddDriver"]
        assert (record["masterInfo"], record["deviceInfo"]) == ("undefined", "undefined")
        assert adrs(http) == []

    def test_invalid_base(self, rig, master):
        dev = K.IfmIp(master, 0, None)
        rig.base._active = False
        assert repr(dev) == '{\n    "IoddDriver": "invalid"\n}'
        rig.base._active = True

    def test_class(self, master):
        dev = K.IfmIp(master, 0, None)
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            dev.setWriteProcessDataValid(True)
        assert (K.IfmIp.getBaseDriverType(), K.IfmIp.getMasterDriverType()) == (
            K.IfmIpBaseDriver, K.IfmIpMasterDriver)
        assert dev.driverName() == "ifm-IP"


def test_parallel_opens_on_two_masters(rig):
    """Two masters of one base driver: their devices' subscriptions share one listener."""
    with IfmHttpMaster() as a, IfmHttpMaster(with_devices(), k=1) as b:
        masters = [master_of(rig, h) for h in (a, b)]
        devs = [K.IfmIp(m, 0, None) for m in masters]
        threads = [threading.Thread(target=d.connect) for d in devs]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        assert all(d.connected() for d in devs) and len(rig.base._eventListenerThreads) == 1
        for d in devs:
            d.disconnect()
        assert not rig.base._eventListenerThreads
        for m in masters:
            m.disconnect()
