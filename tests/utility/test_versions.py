"""Module versions, file digests and XML namespaces of velmora.base.Pellisk."""

import builtins
import hashlib
import importlib.metadata
import os
import re
import types
import xml.etree.ElementTree as ET

import packaging.version
import pytest

from velmora.base import Pellisk

MISSING_DIST = "velmora-surely-not-installed-distribution-7f3a9c"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


# ------------------------------------------------------------ definitions

def test_filesha256_default():
    assert Pellisk.filesha256.__defaults__ == (1048576,)


# ------------------------------------------------------ checkModuleVersion


def fake_module(name, version):
    return types.SimpleNamespace(__name__=name, __version__=version)


@pytest.mark.parametrize(
    "version, minimum",
    [("2.0.0", "2.0"), ("2.0", "2.0.0"), ("2.1", "2.0"), ("1.10", "1.9"), ("2.0", "2.0rc1")],
)
def test_check_module_version_ok(capsys, version, minimum):
    assert Pellisk.checkModuleVersion(fake_module("pkg", version), minimum) is None
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "name, version, minimum",
    [("urllib3", "1.26.0", "2.0"), ("pkg", "1.9", "1.10"), ("pkg", "2.0rc1", "2.0")],
)
def test_check_module_version_too_old(capsys, name, version, minimum):
    text = f"Minimum required {name} version is {minimum}. Found: {version}"
    with pytest.raises(RuntimeError) as info:
        Pellisk.checkModuleVersion(mod=fake_module(name, version), minVersion=minimum)
    assert type(info.value) is RuntimeError
    assert str(info.value) == text
    assert info.value.args == (text,)
    assert capsys.readouterr().out == text + "\n"


def test_check_module_version_uses_plain_str(capsys):
    class Name:
        def __str__(self):
            return "named"

    mod = types.SimpleNamespace(__name__=Name(), __version__="0.1")
    with pytest.raises(RuntimeError, match="^Minimum required named version is 1. Found: 0.1$"):
        Pellisk.checkModuleVersion(mod, "1")
    assert capsys.readouterr().out == "Minimum required named version is 1. Found: 0.1\n"


def test_check_module_version_real_module(capsys):
    Pellisk.checkModuleVersion(packaging, "0.1")
    with pytest.raises(RuntimeError):
        Pellisk.checkModuleVersion(packaging, "9999")
    assert capsys.readouterr().out.startswith("Minimum required packaging version is 9999. Found: ")


def test_check_module_version_failures(capsys):
    with pytest.raises(AttributeError):
        Pellisk.checkModuleVersion(types.SimpleNamespace(__name__="x"), "1.0")
    with pytest.raises(packaging.version.InvalidVersion):
        Pellisk.checkModuleVersion(fake_module("x", "not a version"), "1.0")
    with pytest.raises(packaging.version.InvalidVersion):
        Pellisk.checkModuleVersion(fake_module("x", "1.0"), "not a version")
    with pytest.raises(AttributeError):  # too old and no __name__
        Pellisk.checkModuleVersion(types.SimpleNamespace(__version__="0.1"), "1.0")
    assert capsys.readouterr().out == ""


# ------------------------------------------------------- getModuleVersions


def test_get_module_versions_empty():
    assert Pellisk.getModuleVersions([]) == ""
    assert Pellisk.getModuleVersions(()) == ""
    assert Pellisk.getModuleVersions([None, ""]) == ""


def test_get_module_versions_module_and_skips():
    mod = fake_module("mypkg", "1.2.3")
    assert Pellisk.getModuleVersions([None, mod, MISSING_DIST]) == "mypkg = 1.2.3\n"


def test_get_module_versions_unknown():
    mod = types.SimpleNamespace(__name__=MISSING_DIST)
    assert Pellisk.getModuleVersions([mod]) == MISSING_DIST + " = unknown\n"


def test_get_module_versions_distribution_names():
    expected = "pytest = " + importlib.metadata.version("pytest") + "\n"
    assert Pellisk.getModuleVersions(["pytest"]) == expected
    # a module without __version__ is looked up by its name
    assert Pellisk.getModuleVersions([types.SimpleNamespace(__name__="pytest")]) == expected


def test_get_module_versions_order_and_line_breaks():
    modules = (m for m in [fake_module("a", "1"), None, "pytest", fake_module("b", 2)])
    text = Pellisk.getModuleVersions(modules=modules)
    lines = text.split("\n")
    assert text.endswith("\n")
    assert lines[0] == "a = 1"
    assert lines[1].startswith("pytest = ")
    assert lines[2] == "b = 2"
    assert lines[3] == ""


def test_get_module_versions_real_modules():
    text = Pellisk.getModuleVersions([packaging, pytest])
    assert text == f"packaging = {packaging.__version__}\npytest = {pytest.__version__}\n"


def test_get_module_versions_failures():
    with pytest.raises(AttributeError):
        Pellisk.getModuleVersions([object()])
    with pytest.raises(TypeError):
        Pellisk.getModuleVersions(5)


def test_get_module_versions_uses_module_importlib(monkeypatch):
    calls = []

    def version(name):
        calls.append(name)
        if name == "present":
            return "9.9"
        raise importlib.metadata.PackageNotFoundError(name)

    monkeypatch.setattr(importlib.metadata, "version", version)
    assert Pellisk.getModuleVersions(["present", "absent"]) == "present = 9.9\n"
    assert calls == ["present", "absent"]


def test_get_module_versions_other_lookup_errors_pass(monkeypatch):
    def version(name):
        raise ValueError("metadata broken")

    monkeypatch.setattr(importlib.metadata, "version", version)
    with pytest.raises(ValueError, match="metadata broken"):
        Pellisk.getModuleVersions(["anything"])


# ------------------------------------------------------------- filesha256


def write(path, data):
    path.write_bytes(data)
    return path


def test_filesha256_empty(tmp_path):
    path = write(tmp_path / "empty.bin", b"")
    digest = Pellisk.filesha256(path)
    assert digest == hashlib.sha256(b"").digest()
    assert type(digest) is bytes and len(digest) == 32
    assert Pellisk.filesha256(str(path), 1) == hashlib.sha256(b"").digest()


def test_filesha256_3mib(tmp_path):
    data = os.urandom(3 * 1024 * 1024)
    path = write(tmp_path / "big.bin", data)
    expected = hashlib.sha256(data).digest()
    assert Pellisk.filesha256(str(path)) == expected
    assert Pellisk.filesha256(str(path), 1) == expected
    assert Pellisk.filesha256(filename=str(path), blockSize=65537) == expected


@pytest.mark.parametrize("size", [1, 7, 4096, 1048575, 1048576])
def test_filesha256_block_sizes(tmp_path, size):
    data = bytes(range(256)) * 400 + b"tail"
    path = write(tmp_path / "data.bin", data)
    assert Pellisk.filesha256(path, size) == hashlib.sha256(data).digest()


class TrackingOpen:
    """Replaces builtins.open and remembers every file it opened."""

    def __init__(self):
        self.files = []
        self.real = builtins.open

    def __call__(self, *args, **kwargs):
        f = self.real(*args, **kwargs)
        self.files.append((args, kwargs, f))
        return f


def test_filesha256_closes_file(tmp_path, monkeypatch):
    path = write(tmp_path / "f.bin", b"abc")
    tracker = TrackingOpen()
    monkeypatch.setattr(builtins, "open", tracker)
    assert Pellisk.filesha256(str(path)) == hashlib.sha256(b"abc").digest()
    assert len(tracker.files) == 1
    args, kwargs, f = tracker.files[0]
    assert args == (str(path), "rb") and kwargs == {}
    assert f.closed
    with pytest.raises(TypeError):
        Pellisk.filesha256(str(path), "not a size")
    assert len(tracker.files) == 2
    assert tracker.files[1][2].closed


def test_filesha256_close_error_after_failure(monkeypatch):
    class Broken:
        def read(self, size):
            raise OSError("read failed")

        def close(self):
            raise ValueError("close failed")

    monkeypatch.setattr(builtins, "open", lambda *a: Broken())
    with pytest.raises(ValueError, match="close failed") as info:
        Pellisk.filesha256("whatever")
    assert isinstance(info.value.__context__, OSError)


@pytest.mark.parametrize("size", [0, False])
def test_filesha256_rejects_block_size_zero(tmp_path, monkeypatch, size):
    # a read of 0 bytes would end at once and hash nothing
    path = write(tmp_path / "f.bin", b"abc")
    tracker = TrackingOpen()
    monkeypatch.setattr(builtins, "open", tracker)
    with pytest.raises(ValueError, match="blockSize must not be 0"):
        Pellisk.filesha256(str(path), size)
    assert tracker.files == []


def test_filesha256_negative_block_size_reads_all_at_once(tmp_path):
    path = write(tmp_path / "f.bin", b"abc" * 1000)
    assert Pellisk.filesha256(str(path), -1) == hashlib.sha256(b"abc" * 1000).digest()


def test_filesha256_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        Pellisk.filesha256(str(tmp_path / "missing.bin"))
    with pytest.raises(OSError):
        Pellisk.filesha256(str(tmp_path))


# ------------------------------------------------------ XML namespaces


def ref_prefix(name):
    m = re.match(r"\{.*\}", name)
    return m.group(0) if m else ""


def ref_schema(element):
    for name in element.attrib:
        ns = ref_prefix(name)
        if name == ns + "schemaLocation":
            return ns
    return ""


TAGS = [
    "{urn:a}root",
    "root",
    "",
    "{}",
    "{}x",
    "{",
    "}",
    "x{a}b",
    "{a}b}c",
    "{a}b\n}c",
    "{a\n}b",
    "{\n}",
    "{a}\n{b}",
    "{{a}}b",
    "{a\r}b",
    "{a}\rb}",
    "{\u00e4\U0001f600}x",
]


@pytest.mark.parametrize("tag", TAGS)
def test_root_namespace_matches_regex(tag):
    element = types.SimpleNamespace(tag=tag, attrib={})
    assert Pellisk.getRootNamespace(element) == ref_prefix(tag)


def test_root_namespace_elements():
    root = ET.fromstring('<root xmlns="urn:io-link:vendors"><a/></root>')
    assert Pellisk.getRootNamespace(root) == "{urn:io-link:vendors}"
    assert Pellisk.getRootNamespace(ET.Element("plain")) == ""
    assert Pellisk.getRootNamespace(element=ET.Element("{N}local")) == "{N}"


def test_root_namespace_bad_tag():
    for tag in (None, 5, b"{a}b"):
        with pytest.raises(TypeError):
            Pellisk.getRootNamespace(types.SimpleNamespace(tag=tag, attrib={}))
    with pytest.raises(AttributeError):
        Pellisk.getRootNamespace(object())


def test_root_schema_elements():
    xml = (
        f'<IODevice xmlns="http://www.io-link.com/IODD/2010/10" xmlns:xsi="{XSI}" '
        f'xsi:schemaLocation="http://www.io-link.com/IODD/2010/10 IODD1.1.xsd"/>'
    )
    root = ET.fromstring(xml)
    assert Pellisk.getRootSchema(root) == "{" + XSI + "}"
    assert Pellisk.getRootSchema(ET.Element("a")) == ""
    assert Pellisk.getRootSchema(ET.Element("a", schemaLocation="x")) == ""
    assert Pellisk.getRootSchema(ET.Element("a", {"{N}schemaLocation": "v"})) == "{N}"
    assert Pellisk.getRootSchema(ET.Element("a", {"{N}other": "v"})) == ""


@pytest.mark.parametrize(
    "attrib",
    [
        {},
        {"schemaLocation": "x"},
        {"{A}x": 1, "{B}schemaLocation": 2, "{C}schemaLocation": 3},
        {"schemaLocation": 1, "{B}schemaLocation": 2},
        {"{A}schemaLocationX": 1},
        {"{a}b}schemaLocation": 1},
        {"{a\n}schemaLocation": 1},
        {"x{A}schemaLocation": 1},
    ],
)
def test_root_schema_matches_reference(attrib):
    element = types.SimpleNamespace(tag="t", attrib=attrib)
    assert Pellisk.getRootSchema(element) == ref_schema(element)


def test_root_schema_first_match_in_order():
    element = types.SimpleNamespace(tag="t", attrib={"{B}schemaLocation": 1, "{A}schemaLocation": 2})
    assert Pellisk.getRootSchema(element) == "{B}"


def test_root_schema_bad_names():
    with pytest.raises(TypeError):
        Pellisk.getRootSchema(types.SimpleNamespace(tag="t", attrib={1: "x"}))
    with pytest.raises(TypeError):
        Pellisk.getRootSchema(types.SimpleNamespace(tag="t", attrib={b"schemaLocation": "x"}))
