"""help() on the modules: module and class docstrings, one per public operation, and the
text of the overridden operation where an override has none of its own."""

import inspect
import pydoc

import pytest

from velmora.base import Pellisk, _Korrin, _KorrinBase, _Mavvet

# Public classes left without a docstring on purpose.
NO_CLASS_DOC = {"PlotBackendEnum"}


def public_classes(module):
    return [c for n, c in vars(module).items()
            if not n.startswith("_") and inspect.isclass(c) and c.__module__ == module.__name__]


def undocumented(module):
    """Public classes and their own public operations that help() shows without text."""
    missing = []
    for cls in public_classes(module):
        if cls.__name__ not in NO_CLASS_DOC and not cls.__dict__.get("__doc__"):
            missing.append(cls.__name__)
        for name, value in vars(cls).items():
            if name.startswith("_") or inspect.isclass(value):
                continue
            if isinstance(value, (staticmethod, classmethod)):
                value = value.__func__
            if (callable(value) or isinstance(value, property)) and not inspect.getdoc(value):
                missing.append(f"{cls.__name__}.{name}")
    return missing


@pytest.mark.parametrize("module", [Pellisk, _KorrinBase, _Mavvet, _Korrin],
                         ids=lambda m: m.__name__)
def test_every_module_has_a_docstring(module):
    assert module.__doc__ and module.__doc__.strip()


@pytest.mark.parametrize("module", [Pellisk, _KorrinBase, _Mavvet], ids=lambda m: m.__name__)
def test_public_classes_and_operations_have_docstrings(module):
    assert undocumented(module) == []


def test_an_override_without_text_shows_the_overridden_operations_text():
    # The Turck master's operations carry no docstrings of their own.
    read = _Korrin.TurckIpMasterDriver.__dict__["read"]
    assert read.__doc__ is None
    assert read.__objclass__ is _Korrin.TurckIpMasterDriver
    assert inspect.getdoc(read) == inspect.getdoc(_KorrinBase.IoddMasterDriver.read)
    assert inspect.getdoc(_Korrin.TurckIpMasterDriver.driverName)  # a static method
    # A module-level function belongs to no class.
    assert not hasattr(Pellisk.parseMseqCapability, "__objclass__")


def test_help_of_the_simulated_master_shows_the_class_and_its_operations():
    text = pydoc.render_doc(_Mavvet.SimMasterDriver, renderer=pydoc.plaintext)
    assert _Mavvet.SimMasterDriver.__doc__.split(":")[0] in text
    for name in ("connect", "read", "triggerEvent", "getDevices"):
        doc = inspect.getdoc(getattr(_Mavvet.SimMasterDriver, name))
        assert doc and doc.splitlines()[0] in text
