"""Simulated devices on a master: identity reads, stream commands and the device registry."""

import pathlib

import pytest

from helpers.child import run_child
from helpers.simulation import SimLab, sim_iodd
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0})
    yield lab
    lab.close()


GUARDED = [("getDevices", ()), ("streamProcessDataStartCmd", (0,)),
           ("parseStreamProcessDataCmd", (None, True)), ("streamProcessDataStopCmd", ())]
IDENTITY = [("getDeviceInfo", ()), ("getMasterInfo", ())]


class TestGuards:
    @pytest.mark.parametrize("operation, args", IDENTITY)
    def test_identity_of_a_disconnected_master_is_none(self, lab, operation, args):
        assert getattr(lab.master, operation)(*args) is None

    @pytest.mark.parametrize("operation, args", GUARDED)
    def test_commands_need_a_connection(self, lab, operation, args):
        with pytest.raises(P.MasterNotConnectedException):
            getattr(lab.master, operation)(*args)

    @pytest.mark.parametrize("operation, args", GUARDED + IDENTITY)
    def test_unplugged_master_fails_them_all(self, lab, operation, args):
        lab.master.connect()
        lab.master.unplug(force=True)
        with pytest.raises(P.CommunicationFailedError):
            getattr(lab.master, operation)(*args)

    def test_registry_views_need_nothing(self, lab):
        master = lab.master
        lab.device(2)
        master.unplug()
        assert master.getIoddMasterBridge().address == "sim"
        assert master.getSimDevicePorts() == [2] and master.getSimNewPort() == 0
        assert master.getSimDevices(2)._simdrv.port == 2

    def test_identity_of_a_connected_master(self, lab):
        master = lab.master
        master.connect()
        dev = lab.device(2)
        dev.connect()
        assert master.getMasterInfo()["Serial Number"] == master.core.serial
        assert master.getDeviceInfo(2)["productId"] == b"VDS-100"
        assert master.getDeviceInfo([2, 3]) == [master.getDeviceInfo(2), {}]

    def test_stop_command_answers_none(self, lab, monkeypatch):
        lab.master.connect()
        monkeypatch.setattr(S.SimMasterCore, "streamProcessDataStopCmd", lambda self: "done")
        assert lab.master.streamProcessDataStopCmd() is None


class TestCreate:
    def test_on_a_free_port(self, lab):
        master = lab.master
        iodd = sim_iodd()
        dev = master.createSimDevice(3, iodd)
        assert isinstance(dev, S.Sim) and dev.master is master and dev.core.master is master
        assert dev.port == dev.core.port == 3 and dev.pluggedin()
        assert master.getSimDevicePorts() == [3] and master.core._simDevices[3] is iodd
        assert lab.base.getUnpluggedSimDevices() == []

    @pytest.mark.parametrize("port, text", [
        (1, "^Simulation master already connected: sim port 1$"),
        (4, "^Simulation master has no port 4: sim$"),
        (-1, "^Simulation master has no port -1: sim$"),
    ])
    def test_refused_before_a_device_exists(self, lab, port, text):
        lab.device(1)
        with pytest.raises(P.DriverException, match=text):
            lab.master.createSimDevice(port, sim_iodd())
        assert lab.base.getUnpluggedSimDevices() == [] and lab.master.getSimDevicePorts() == [1]

    def test_invalid_master(self, lab):
        lab.master.core._valid = False
        with pytest.raises(P.DriverException, match="instance is invalid"):
            lab.master.createSimDevice(0, sim_iodd())


class TestAdd:
    @pytest.fixture
    def loose(self, lab):
        return S.Sim(lab.master, None, sim_iodd())

    def test_own_port(self, lab, loose):
        loose.port = 2
        lab.master.addSimDevice(loose)
        assert lab.master.core._simDeviceDrivers == {2: loose}
        assert loose.master is lab.master and loose.core.port == 2
        lab.master.core._unplugSimDevice(loose)    # it was attached, not plugged in

    def test_occupied_port(self, lab, loose):
        lab.device(1)
        with pytest.raises(P.DriverException,
                           match="^Simulation device at port 1 already connected$"):
            lab.master.addSimDevice(loose, 1)

    @pytest.mark.parametrize("numbering, port, text", [
        (1, 4, r"^Port out of range: 5 \(valid: 1..4\)$"),
        (0, 4, r"^Port out of range: 4 \(valid: 0..3\)$"),
        (1, -1, r"^Port out of range: 0 \(valid: 1..4\)$"),
        (0, -1, r"^Port out of range: -1 \(valid: 0..3\)$"),
    ])
    def test_range_in_the_users_numbering(self, lab, loose, numbering, port, text):
        lab.base.portNumbering = numbering
        with pytest.raises(P.DriverException, match=text):
            lab.master.addSimDevice(loose, port)
        assert lab.master.core._simDeviceDrivers == {} and not loose.pluggedin()


class ConnectedDriver:
    """A device driver of the higher layer connected at a master port."""

    def __init__(self, sim):
        self.sim, self.calls = sim, []

    def disconnect(self):
        self.calls.append("disconnect")
        self.sim.disconnect()


class TestRemove:
    def test_not_attached_here(self, lab):
        other = lab.new_master("other")
        dev = lab.device(0, master=other)
        loose = S.Sim(lab.master, None, sim_iodd())
        for sim in (dev, loose):
            with pytest.raises(P.HalvexException,
                               match="^Simulation device is not attached to this master$"):
                lab.master.removeSimDevice(sim)

    def test_connected_device(self, lab):
        master = lab.master
        master.connect()
        dev = lab.device(1)
        dev.connect()
        with pytest.raises(P.HalvexException, match="has active connection"):
            master.removeSimDevice(dev)
        assert master.getSimDevicePorts() == [1] and dev.connected()

        higher = ConnectedDriver(dev)
        K.IoddBaseDriver.commonDrivers.addConnectedDev(("sim", 1), higher)
        master.removeSimDevice(dev, force=True)
        assert higher.calls == ["disconnect"] and not dev.connected()
        assert master.getSimDevicePorts() == [] and not dev.core._valid
        with pytest.raises(P.DriverException):
            dev.plugin(master, 1)

    @pytest.mark.parametrize("ioddFile, shown", [
        ("/iodds/Velmora-DemoSensor-IODD1.1.xml", "Velmora-DemoSensor-IODD1.1.xml"),
        ("", "<no IODD>")])
    def test_log_line(self, lab, ioddFile, shown):
        dev = lab.device(0, sim_iodd(ioddFile=ioddFile))
        lab.master.removeSimDevice(dev)
        assert f'Removed simulation device "{shown}" at master "sim".' in lab.logger.lines("info")

    def test_no_log_without_api_object(self, lab, monkeypatch):
        dev = lab.device(0)
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        lab.master.removeSimDevice(dev)
        assert not any("Removed simulation device" in line for line in lab.logger.lines())


# The device registries of the state replaced by another type: each operation on
# them fails with a TypeError (a crash before, in a child whose freed memory is
# poisoned), changing nothing.
WRONG_STATE = """
import json, sys
sys.path.insert(0, {tests!r})
from helpers.simulation import sim_iodd
from velmora.base import _Korrin, _Mavvet as S
base = S.SimBaseDriver(options={{"initMaster": "sim", "eventCheckPeriod": 0}})
master = base.getSimMasterDrivers("sim")
core = master.core
dev = sim_iodd().bind(master.createSimDevice(1, sim_iodd()))
loose = S.Sim(master, None, sim_iodd())
{owner}.{name} = [1]
try:
    {call}
    error = None
except Exception as e:
    error = type(e).__name__
print(json.dumps([error, dev in base._simUnassignedDeviceDrivers, dev.pluggedin()]))
"""


@pytest.mark.parametrize("owner, name, call", [
    ("core", "_simDevices", "dev.unplug(True)"),
    ("core", "_simDeviceDrivers", "dev.unplug(True)"),
    ("core", "_simDeviceDrivers", "master.createSimDevice(2, sim_iodd())"),
    ("core", "_simDeviceDrivers", "master.addSimDevice(loose, 2)"),
    ("core", "_simDevices", "master.addSimDevice(loose, 2)"),
    ("core", "_simDevices", "master.getSimDevicePorts()"),
    ("core", "_simDevices", "master.getSimDevices(1)"),
    ("core", "_simDevices", "core.getDeviceInfo(1)"),
    ("base", "_simMasterDrivers", "base.getSimMasterAddresses()"),
    ("base", "_simMasterDrivers", "base.isSimMasterDriver('sim')"),
    ("base", "_simMasterDrivers", "base.discover()"),
])
def test_device_registries_of_another_type(owner, name, call):
    tests = str(pathlib.Path(__file__).parents[2])
    code = WRONG_STATE.format(tests=tests, owner=owner, name=name, call=call)
    assert run_child(code, env={"PYTHONMALLOC": "debug"}) == ["TypeError", False, True]
