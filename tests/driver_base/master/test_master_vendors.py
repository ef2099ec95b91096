"""IoddMasterDriver: the IO-Link vendor-ID list, its two copies and its update."""

import os
import tempfile
import xml.etree.ElementTree as ET

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.http_server import LoopbackHttpServer, refused_url

M = K.IoddMasterDriver
NS = "http://www.io-link.com/IODD/2010/10"
NAME = "Vendor_ID_Table.xml"
PATH = "/share/Downloads/" + NAME
MAX_BYTES = 16 * 1024 * 1024


def vendor_list(version, vendors, ns=NS, doc_ns=None, doc_first=True):
    """The XML text of a vendor-ID list; vendors maps ID to name (None: empty name)."""
    q = f"{{{ns}}}" if ns else ""
    dq = q if doc_ns is None else (f"{{{doc_ns}}}" if doc_ns else "")
    root = ET.Element(q + "VendorIdTable")
    doc = ET.Element(dq + "DocumentInfo", Version=str(version))
    if doc_first:
        root.append(doc)
    for vid, name in vendors:
        info = ET.SubElement(ET.SubElement(root, q + "Manufacturer", ID=str(vid)),
                             q + "ManufacturerInfo")
        ET.SubElement(info, q + "ManufacturerName").text = name
    if not doc_first:
        root.append(doc)
    return ET.tostring(root)


@pytest.fixture
def dirs(tmp_path, monkeypatch):
    """Default copy in tmp/default (beside a module in tmp/default/base), user copy in tmp/user,
    temporary files in tmp/temp; the class state restored afterwards."""
    default, user, temp = tmp_path / "default", tmp_path / "user", tmp_path / "temp"
    for d in (default / "base", user, temp):
        d.mkdir(parents=True)
    monkeypatch.setattr(K, "__file__", str(default / "base" / "_KorrinBase.so"))
    monkeypatch.setattr(tempfile, "tempdir", str(temp))
    monkeypatch.setattr(M, "_userDir", str(user))
    monkeypatch.setattr(M, "_vendors", {})
    monkeypatch.setattr(M, "_vendorsVersion", 0)
    monkeypatch.setattr(M, "_vendorUrl", "https://io-link.invalid" + PATH)
    return default, user, temp


def write(directory, version, vendors=((26, "Acme"),)):
    (directory / NAME).write_bytes(vendor_list(version, vendors))


def test_default_download_location():
    assert M._vendorUrl.startswith("https://")
    assert M._vendorUrl.endswith(PATH)


class TestRead:
    @pytest.mark.parametrize("text, result", [
        (vendor_list(12, [(26, "Acme"), (310, "Zelvo")]), (12, {26: "Acme", 310: "Zelvo"})),
        (vendor_list(3, [(1, "old"), (1, "new")]), (3, {1: "new"})),
        (vendor_list(3, [(1, None)]), (3, {1: None})),
        (vendor_list(4, [(1, "A")], doc_first=False), (4, {1: "A"})),
        (vendor_list(5, [(1, "A")], ns="urn:other"), (5, {1: "A"})),
        (vendor_list(6, [(1, "A")], ns=""), (6, {1: "A"})),
        (vendor_list(7, [(1, "A")], ns="urn:other", doc_ns=NS, doc_first=False), (7, {1: "A"})),
        (vendor_list(8, []), (8, {})),
    ])
    def test_file(self, tmp_path, text, result):
        (tmp_path / "list.xml").write_bytes(text)
        assert M._readVendorListEx(str(tmp_path / "list.xml")) == result

    @pytest.mark.parametrize("text", [
        vendor_list(5, [(1, "A")], ns="urn:other", doc_first=False),
        b"<VendorIdTable/>",
        b"<VendorIdTable><Manufacturer ID='1'/></VendorIdTable>",
    ])
    def test_without_document_info(self, tmp_path, text):
        (tmp_path / "list.xml").write_bytes(text)
        with pytest.raises(P.HalvexException) as e:
            M._readVendorListEx(str(tmp_path / "list.xml"))
        assert str(e.value) == "Could not find DocumentInfo in Vendor ID file"

    @pytest.mark.parametrize("text, error", [
        (b"<not xml", ET.ParseError),
        (vendor_list("x", [(1, "A")]), ValueError),
        (vendor_list(1, [("one", "A")]), ValueError),
        (b"<T><DocumentInfo/></T>", TypeError),
        (b"<T><DocumentInfo Version='1'/><Manufacturer ID='1'/></T>", AttributeError),
    ])
    def test_broken_file(self, tmp_path, text, error):
        (tmp_path / "list.xml").write_bytes(text)
        with pytest.raises(error):
            M._readVendorListEx(str(tmp_path / "list.xml"))

    def test_named_file_must_exist(self, tmp_path):
        with pytest.raises(FileNotFoundError):
            M._readVendorListEx(str(tmp_path / NAME))

    def test_from_a_directory(self, dirs):
        default, user, _ = dirs
        assert M._readVendorListEx(path=str(user)) == (0, None)
        write(user, 9)
        assert M._readVendorListEx(path=str(user)) == (9, {26: "Acme"})
        write(default, 4)
        assert M._readVendorListEx() == (4, {26: "Acme"})


class TestLoad:
    @pytest.mark.parametrize("default, user, loaded", [
        (5, 7, 7), (5, 5, 5), (7, 5, 7), (5, None, 5), (None, 3, 3),
    ])
    def test_newer_copy_wins(self, dirs, default, user, loaded):
        if default is not None:
            write(dirs[0], default, [(1, "default")])
        if user is not None:
            write(dirs[1], user, [(1, "user")])
        M._readVendorList()
        assert M._vendorsVersion == loaded
        assert M._vendors == {1: "default" if loaded == default else "user"}

    def test_no_copy_then_one_appears(self, dirs):
        M._readVendorList()
        assert (M._vendors, M._vendorsVersion) == (None, 0)
        write(dirs[0], 2)
        M._readVendorList()
        assert (M._vendors, M._vendorsVersion) == ({26: "Acme"}, 2)

    def test_loaded_once(self, dirs):
        write(dirs[0], 2)
        M._readVendorList()
        os.remove(dirs[0] / NAME)
        M._readVendorList()
        assert M._vendorsVersion == 2
        M.clearVendorList()
        assert (M._vendors, M._vendorsVersion) == ({}, 0)
        M._readVendorList()
        assert (M._vendors, M._vendorsVersion) == (None, 0)

    def test_without_user_directory(self, dirs, monkeypatch):
        monkeypatch.setattr(M, "_userDir", None)
        write(dirs[0], 2)
        M._readVendorList()
        assert M._vendorsVersion == 2

    def test_broken_user_copy_fails(self, dirs):
        write(dirs[0], 2)
        (dirs[1] / NAME).write_bytes(b"<broken")
        with pytest.raises(ET.ParseError):
            M._readVendorList()
        assert (M._vendors, M._vendorsVersion) == ({}, 0)

    def test_delete_user_copy(self, dirs):
        write(dirs[1], 9)
        M._readVendorList()
        M.deleteUserVendorList()
        assert not (dirs[1] / NAME).exists()
        assert M._vendorsVersion == 9  # the list in memory stays
        M.deleteUserVendorList()  # nothing to remove

    def test_delete_without_user_directory(self, dirs, monkeypatch):
        monkeypatch.setattr(M, "_userDir", None)
        with pytest.raises(TypeError):
            M.deleteUserVendorList()

    @pytest.mark.parametrize("url", ["https://io-link.invalid/share/Downloads/..",
                                     "https://io-link.invalid/share/Downloads/",
                                     "https://io-link.invalid/a\\..\\..\\x.xml"])
    def test_file_name_must_be_plain(self, dirs, monkeypatch, url):
        monkeypatch.setattr(M, "_vendorUrl", url)
        with pytest.raises(P.HalvexException, match="^Invalid vendor ID table file name: "):
            M._readVendorListEx(path=str(dirs[1]))
        with pytest.raises(P.HalvexException, match="^Invalid vendor ID table file name: "):
            M.deleteUserVendorList()


@pytest.fixture
def server(dirs, monkeypatch):
    with LoopbackHttpServer() as srv:
        monkeypatch.setattr(M, "_vendorUrl", srv.url(PATH))
        yield srv


def leftovers(*directories):
    return sorted(p.name for d in directories for p in d.iterdir() if p.name != NAME)


class TestUpdate:
    @pytest.fixture
    def installed(self, dirs):
        """Default copy 3, user copy 5 (loaded)."""
        write(dirs[0], 3, [(1, "default")])
        write(dirs[1], 5, [(1, "user")])
        M._readVendorList()
        return (dirs[1] / NAME).read_bytes()

    def test_newer_list_installed(self, dirs, server, installed):
        published = vendor_list(8, [(1, "published"), (2, "new")])
        server.route(PATH, published)
        assert M._updateVendorList() is True
        assert (dirs[1] / NAME).read_bytes() == published
        assert (M._vendorsVersion, M._vendors) == (8, {1: "published", 2: "new"})
        assert leftovers(dirs[1], dirs[2]) == []

    def test_check_only(self, dirs, server, installed):
        server.route(PATH, vendor_list(8, [(1, "published")]))
        assert M._updateVendorList(checkOnly=True) is True
        assert (M._vendorsVersion, M._vendors) == (5, {1: "user"})
        assert (dirs[1] / NAME).read_bytes() == installed
        assert leftovers(dirs[1], dirs[2]) == []

    @pytest.mark.parametrize("version", [5, 4])
    def test_not_newer(self, dirs, server, installed, version):
        server.route(PATH, vendor_list(version, [(1, "published")]))
        assert M._updateVendorList() is False
        assert (dirs[1] / NAME).read_bytes() == installed
        assert M._vendors == {1: "user"} and leftovers(dirs[1], dirs[2]) == []

    def test_first_install_loads_the_list(self, dirs, server):
        server.route(PATH, vendor_list(2, [(7, "Seven")]))
        assert M._updateVendorList() is True
        assert (M._vendorsVersion, M._vendors) == (2, {7: "Seven"})

    @pytest.mark.parametrize("route, message", [
        (dict(body=b"missing", status=404), "HTTP status 404"),
        (dict(body=vendor_list(9, [(1, "x")]), status=500), "HTTP status 500"),
        (dict(body=b"", headers={"Content-Length": str(MAX_BYTES + 1)}),
         f"larger than {MAX_BYTES} bytes"),
        (dict(body=b"<" * (MAX_BYTES + 1), length=False), f"larger than {MAX_BYTES} bytes"),
    ])
    def test_download_refused(self, dirs, server, installed, route, message):
        server.route(PATH, **route)
        with pytest.raises(P.HalvexException) as e:
            M._updateVendorList()
        assert str(e.value) == "Failed to download vendor ID table: " + message
        assert (dirs[1] / NAME).read_bytes() == installed
        assert M._vendors == {1: "user"} and leftovers(dirs[1], dirs[2]) == []

    def test_no_server(self, dirs, installed, monkeypatch):
        monkeypatch.setattr(M, "_vendorUrl", refused_url(PATH))
        with pytest.raises(P.HalvexException) as e:
            M._updateVendorList()
        assert str(e.value).startswith("Failed to download vendor ID table: ")
        assert "Max retries exceeded" in str(e.value)
        assert (dirs[1] / NAME).read_bytes() == installed

    @pytest.mark.parametrize("body", [b"<html>not a list</html>", b"<broken",
                                      vendor_list(9, []), vendor_list("nine", [(1, "x")])])
    def test_downloaded_list_checked(self, dirs, server, installed, body):
        server.route(PATH, body)
        with pytest.raises(P.HalvexException, match="^Downloaded vendor ID table is not valid: "):
            M._updateVendorList()
        assert (dirs[1] / NAME).read_bytes() == installed
        assert M._vendors == {1: "user"} and leftovers(dirs[1], dirs[2]) == []

    def test_without_user_directory(self, dirs, server, monkeypatch):
        monkeypatch.setattr(M, "_userDir", None)
        server.route(PATH, vendor_list(9, [(1, "x")]))
        with pytest.raises(TypeError):
            M._updateVendorList()
        assert server.requests == []
        assert M._updateVendorList(checkOnly=True) is True

    def test_missing_user_directory(self, dirs, server, monkeypatch):
        monkeypatch.setattr(M, "_userDir", str(dirs[1] / "missing"))
        server.route(PATH, vendor_list(9, [(1, "x")]))
        with pytest.raises(FileNotFoundError):
            M._updateVendorList()
