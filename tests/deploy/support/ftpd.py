"""FTP server for the deployment tests: serves a folder on 127.0.0.1 to one user. In mode 1 ("hostile") its
listings also carry names that lead out of any folder, as a broken or malicious device might send; in mode 2 a
listing stalls once its data connection is open, and the whole server with it, as a device that stops answering; in
mode 3 file contents are sent at 256 KiB/s, so that a download can be cut off in the middle."""
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, port, user, password, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
hostile = mode == "1"

HOSTILE = [
    "type=file;size=4; ../escaped.txt",
    "type=file;size=4; /tmp/vexa-deploy-absolute.txt",
    "type=file;size=4; sub/../../up.txt",
    "type=dir; ../outside",
    "type=dir; ..",
]


class HostileFS(AbstractedFS):
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
        for line in HOSTILE:
            yield (line + "\r\n").encode("utf8")


class StallingFS(AbstractedFS):
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        time.sleep(3600)
        yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)

    def format_list(self, basedir, listing, ignore_err=True):
        time.sleep(3600)
        yield from super().format_list(basedir, listing, ignore_err)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
if hostile:
    handler.abstracted_fs = HostileFS
elif mode == "2":
    handler.abstracted_fs = StallingFS
elif mode == "3":
    ThrottledDTPHandler.write_limit = 256 * 1024
    handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", port), handler)
print("ready", flush=True)
server.serve_forever()
