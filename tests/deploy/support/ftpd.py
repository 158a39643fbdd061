"""FTP server for the deployment tests: serves a folder on 127.0.0.1 to one user. With "hostile" its listings
also carry names that lead out of any folder, as a broken or malicious device might send."""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port, user, password, hostile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5] == "1"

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


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
if hostile:
    handler.abstracted_fs = HostileFS
server = FTPServer(("127.0.0.1", port), handler)
print("ready", flush=True)
server.serve_forever()
