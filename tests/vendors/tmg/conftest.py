"""Fixtures of the TMG family's tests: one test's TMG-USB setting on a fake clock, and the
master of the module's ``model`` connected, its ports left as they are, its requests so far
forgotten. The VAV-OD and Balluff modules define their own ``lab``."""

import pytest

from helpers.tmg_usb import TmgUsbLab


@pytest.fixture
def lab(monkeypatch):
    lab = TmgUsbLab(monkeypatch, clock=True)
    yield lab
    lab.close()


@pytest.fixture
def master(lab, model):
    drv = lab.connect(lab.plug(model), {"activatePorts": "off"})
    model.requests.clear()
    return drv
