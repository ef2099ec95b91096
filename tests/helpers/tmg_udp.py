"""TMG masters on the network ("VAV-OD") and Balluff web servers, on loopback addresses of
the test's own: the TMG model behind UDP port 1999, a Balluff web server on port 80, and one
test's setting of the family.

Each pytest-xdist worker talks on a loopback network of its own, ``127.<40 + n>.0.0/24``
(n = 0 without xdist, else the worker's number + 1): the family's socket binds
``<net>.1:2000``, masters take ``<net>.2``, ``<net>.3``, ..., and a master made with
``broadcast=True`` also answers datagrams to ``<net>.255`` (the interface's broadcast
address the base driver is given). So tests that bind the fixed ports never collide.

    lab = VavLab(monkeypatch)                     # registry, statistics, logger, base driver
    udp = lab.master(TmgModel(ports=[...], network=True))
    master = lab.connect(udp)                     # TmgIpMasterDriver, connected
    udp.model.requests                            # every frame received
    web = lab.web(udp, layout=2016)               # the master's web server (needs root)

``TmgUdp`` serves a ``helpers.tmg.TmgModel`` on the socket plumbing of
``helpers.net.UdpMaster``: each datagram is one request; the model's answers (faults and
delays included, in real time) go back to the sender from port 1999, and the model's
unsolicited frames (pushed events, stream samples) to the last sender. ``send(datagram,
from_port=None)`` sends a datagram unasked, from another port when given.

``BalluffWeb`` is the web server of a Balluff master (``helpers.net.HttpMaster`` on port
80): the root page of layout 2013, 2016 or 2017 with the identity table (``identity``),
"/home.htm" and "/js/BniData.js" as the layout needs them, "/log.htm" (``webVersion``,
``uptimeMs``, ``flash``; ``svnRevision`` moves the version into the AddSvnRev block, a
``webVersion`` of none leaves it out),
"/log.jsn" (``log``), "/index.jsn" (``leds``), the login form "/user.htm" (``password``),
"/reset" with basic authentication (``user``, ``password``), "/config.htm" and
"/intf.jsn". ``requests`` records method, path, headers and body of every request.
"""

import base64
import os
import socket
import threading
from time import sleep as _sleep

import pytest

from velmora.base import _Korrin as K

from helpers.masters import MasterSetting
from helpers.net import HttpMaster, UdpMaster, loopback_bind
from helpers.timeouts import exchange

FAMILY = "VAV-OD"
MASTER_PORT, BIND_PORT = 1999, 2000


def worker_net():
    """The loopback network of this worker, as "127.N.0."."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "")
    n = int(worker[2:]) + 1 if worker.startswith("gw") else 0
    return f"127.{40 + n}.0."


def need_root():
    if os.geteuid() != 0:
        pytest.skip("binding port 80 needs root")


class TmgUdp(UdpMaster):
    """A TMG master on UDP port 1999 of a loopback address."""

    def __init__(self, model, host, broadcast=None):
        self.model = model
        self.client = None
        super().__init__(host, MASTER_PORT)
        if broadcast:
            self._bound(broadcast)
        self._threads = [threading.Thread(target=self._serve, args=(s,), daemon=True)
                         for s in self._socks]
        self.__enter__()

    @property
    def address(self):
        return self.host

    def fall_silent(self):
        self.model.fall_silent()

    def _serve(self, sock):
        while not self._stopped:
            for data in self.model.tick():
                if self.client:
                    self._unicast.sendto(data, self.client)
            try:
                data, sender = sock.recvfrom(65536)
            except (TimeoutError, OSError):
                continue
            with self._arrived:
                self.received.append((data, sender))
                self._arrived.notify_all()
            self.client = sender
            if len(data) < 5:
                continue
            for delay, out in self.model.handle(data):
                if delay:
                    _sleep(delay)
                try:
                    self._unicast.sendto(out, sender)
                except OSError:
                    pass

    def send(self, datagram, to, from_port=None):
        """A datagram sent unasked: from this master, or from another port of its address."""
        if from_port is None:
            self._unicast.sendto(datagram, to)
            return
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((self.host, from_port))
            s.sendto(datagram, to)

    def close(self):
        self.__exit__(None, None, None)


# ----------------------------------------------------------- Balluff web server

IDENTITY = {
    "Order Code": "BNI005H", "Name": "Line 4", "Location": "Hall 2", "Contact": "Ops",
    "Firmware Revision": "1.6.3", "Hardware Revision": "2", "Station name": "bni-1",
    "IP Address": "192.168.1.5", "Subnet Mask": "255.255.255.0", "Gateway Address": "192.168.1.1",
    "MAC Address": "00:11:22:33:44:55", "Link Speed Port 1": "100 MBit",
    "Link Speed Port 2": "no link",
    # the 2013 table
    "Module Description": "Line 4", "Module Location": "Hall 2", "Device name": "bni-1",
}
LABELS_2013 = ["Order Code", "Module Description", "Module Location", "Firmware Revision",
               "Hardware Revision", "Device name", "IP Address", "Subnet Mask",
               "Gateway Address", "MAC Address", "Link Speed Port 1", "Link Speed Port 2"]
LABELS_2016 = ["Order Code", "Name", "Location", "Contact", "Firmware Revision",
               "Hardware Revision", "Station name", "IP Address", "Subnet Mask",
               "Gateway Address", "MAC Address", "Link Speed Port 1", "Link Speed Port 2"]


def table(labels, identity, plc="none"):
    rows = [f"<tr><td>{label}:</td>\n<td>{identity[label]}</td></tr>" for label in labels
            if label in identity]
    rows.append(f'<td id="plcConnection">{plc}</td>')
    return "\n".join(rows)


class BalluffWeb(HttpMaster):
    """The web server of a Balluff master on port 80."""

    def __init__(self, host, layout=2016, product="BNI IOL-302-S51-P012", identity=None,
                 webVersion="2.1.3", uptimeMs=500, flash="1024 kB", svnRevision=None,
                 password="secret", user="admin"):
        super().__init__(host, 80)
        self.layout, self.product = layout, product
        self.identity = dict(IDENTITY if identity is None else identity)
        self.webVersion, self.uptimeMs, self.flash = webVersion, uptimeMs, flash
        self.svnRevision = svnRevision
        self.password, self.user = password, user
        self.log = [[1, 3, "2024-01-01 10:00:00", 5, "Port 1 lost"]]
        self.leds = {f"p{i:02d}Led": code for i, code in enumerate(
            ["gnst", "yest", "rdfl", "bkst", "gnfl", "rdst", "bkst", "xxxx"])}
        self.leds.update({"US": "gnst", "UA": "rdfl", "MODST": "bkst", "NETST": "rdst",
                          "US2": "gnst", "UA2": "zzzz"})
        self.posts = {}
        self.route("/", lambda r: (200, self.root()))
        self.route("/home.htm", lambda r: (200, table(LABELS_2013, self.identity)))
        self.route("/js/BniData.js",
                   lambda r: (200, f'Bni.tmpProductName = "{self.product}";\n'))
        self.route("/log.htm", lambda r: (200, self.log_page()))
        self.route("/js/SvnRev.js", lambda r: (200, f'var SvnRevision="{self.svnRevision}";\n'))
        self.route("/log.jsn", lambda r: (200, self.log))
        self.route("/index.jsn", lambda r: (200, [self.leds]))
        self.route("/user.htm", self.user_page)
        self.route("/reset", self.reset)
        self.route("/config.htm", lambda r: (200, "<html>saved</html>"))
        self.route("/intf.jsn", lambda r: (200, "{}"))
        self.__enter__()

    def root(self):
        product = f'var productName = "{self.product}";\n' if self.layout == 2016 else ""
        if self.layout == 2013:
            return f"<html>\n{product}<body>no table here</body>\n</html>"
        return f"<html>\n{product}{table(LABELS_2016, self.identity)}\n</html>"

    def log_page(self):
        label = "System uptime" if self.layout >= 2017 else "System Uptime"
        if self.webVersion is None:
            version = ""
        elif self.svnRevision is None:
            version = f"<tr><td>Web Version</td>\n<td>{self.webVersion}</td></tr>\n"
        else:
            version = ('function AddSvnRev() {\n  var rev = x;\n'
                       f'  rev.textContent = "{self.webVersion}";\n}}\n')
        return (f"<html>\n{version}<tr><td>{label}</td>\n"
                f"<td><script>RunTimeManip({self.uptimeMs})</script></td></tr>\n"
                f"<tr><td>Free flash space:</td>\n<td>{self.flash}</td></tr>\n</html>")

    def user_page(self, request):
        body = request.body.decode()
        if body == "Logout=Logout":
            return 200, "<html>bye</html>"
        code = "1" if body == f"Password={self.password}" else "2"
        return 200, ("<script>\nfunction chkDialog() {\n"
                     f'  switch ("{code}") {{\n'
                     '    case "1":\n      a();\n      b();\n'
                     '      msg = "Successfully logged in.";\n'
                     '    case "2":\n      a();\n      b();\n'
                     '      msg = "Wrong password.";\n  }\n}\n</script>')

    def reset(self, request):
        expected = "Basic " + base64.b64encode(f"{self.user}:{self.password}".encode()).decode()
        if request.headers.get("authorization") == expected:
            return 200, "<html>rebooting</html>"
        return 401, "<html>denied</html>"


# ----------------------------------------------------------------- one test

class VavLab:
    """One test's VAV-OD family: process state, base driver bound on the worker's network."""

    def __init__(self, monkeypatch, clock=None, options=None):
        self.setting = MasterSetting(monkeypatch, families=(FAMILY,))
        # discovery names vendors from the master class's list: loaded for this test only
        for name in ("_vendors", "_vendorsVersion"):
            monkeypatch.setattr(K.IoddMasterDriver, name, getattr(K.IoddMasterDriver, name))
        self.logger = self.setting.logger
        self.net = worker_net()
        self.address = self.net + "1"
        loopback_bind(monkeypatch, self.address)
        self.clock = clock.install(monkeypatch) if clock else None
        self.options = {"debugEventTimer": 1, "interfaces": self.address, "timeout": exchange(0.1),
                        **(options or {})}
        self.base = K.TmgIpBaseDriver(options=dict(self.options))
        self.udps, self.webs, self.masters = [], [], []

    def master(self, model, broadcast=False):
        """A fake master at the next address of the network."""
        host = self.net + str(2 + len(self.udps))
        udp = TmgUdp(model, host, broadcast=self.net + "255" if broadcast else None)
        self.udps.append(udp)
        return udp

    def web(self, udp, **kw):
        need_root()
        web = BalluffWeb(udp.host, **kw)
        self.webs.append(web)
        return web

    def connect(self, target, options=None, section=FAMILY):
        """The master driver for a fake (or a bridge), connected; options of the section."""
        address = target.host if isinstance(target, TmgUdp) else target
        master = self.base.connect(address, {section: {"activatePorts": "off", **(options or {})}})
        self.masters.append(master)
        return master

    def close(self):
        for master in self.masters:
            try:
                if master.connected():
                    master.disconnect(force=True)
            except Exception:
                pass
        self.base.close()
        for peer in self.udps:
            peer.close()
        for web in self.webs:
            web.__exit__(None, None, None)
