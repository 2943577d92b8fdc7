#!/usr/bin/python3
"""FTP test server on a free loopback port, for the FTP tests.

Prints "PORT <n>" once it listens, then serves until killed.

  ftpserver.py --root DIR [--user U --password P] [--tls CERT KEY]
               [--banner multi] [--fail421 CMD:N] [--drop-after CMD:N]
               [--user230] [--size-lies N] [--no-size] [--read-only] [--cut-stor BYTES] [--rnto-no-replace]
               [--stor-reply-delay SECONDS] [--ascii-as-stored] [--cut-retr-at BYTES] [--port N]
               [--hold-listing NAME:FILE]
  ftpserver.py --raw silent|longline|midreply|badpasv
  ftpserver.py --raw listing --listing FILE
      (the root lists FILE's bytes, other folders nothing; DELE and RMD are refused, RETR
      sends "data" and records its argument in FILE.retr)
"""
import argparse
import os
import socket
import sys
import threading


def listing_server(conn, listing):
    """A small scripted server: logs anyone in, lists the given bytes in
    every folder, refuses every deletion with vsftpd's texts."""
    f = conn.makefile("rb")
    conn.sendall(b"220 ok\r\n")
    data = None
    cwd = b"/"
    for line in f:
        line = line.rstrip(b"\r\n")
        cmd, _, arg = line.partition(b" ")
        cmd = cmd.upper()
        if cmd == b"USER":
            conn.sendall(b"331 pass\r\n")
        elif cmd == b"PASS":
            conn.sendall(b"230 in\r\n")
        elif cmd == b"SYST":
            conn.sendall(b"215 UNIX Type: L8\r\n")
        elif cmd == b"PWD":
            conn.sendall(b'257 "%s" is current\r\n' % cwd)
        elif cmd == b"CWD":
            cwd = arg
            conn.sendall(b"250 ok\r\n")
        elif cmd == b"PASV":
            data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            data.bind(("127.0.0.1", 0))
            data.listen(1)
            port = data.getsockname()[1]
            conn.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port // 256, port % 256))
        elif cmd in (b"LIST", b"RETR"):
            if cmd == b"RETR":
                with open(listing + ".retr", "ab") as out:
                    out.write(arg + b"\n")
            conn.sendall(b"150 here\r\n")
            d, _ = data.accept()
            if cmd == b"LIST" and cwd == b"/":
                with open(listing, "rb") as src:
                    while True:
                        chunk = src.read(1 << 20)
                        if not chunk:
                            break
                        d.sendall(chunk)
            else:
                d.sendall(b"data")
            d.close()
            data.close()
            conn.sendall(b"226 Transfer OK.\r\n")
        elif cmd == b"SIZE":
            conn.sendall(b"550 Could not get file size.\r\n")
        elif cmd == b"DELE":
            conn.sendall(b"550 Delete operation failed.\r\n")
        elif cmd == b"RMD":
            conn.sendall(b"550 Remove directory operation failed.\r\n")
        elif cmd == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            conn.close()
            return
        elif cmd == b"REST":
            conn.sendall(b"350 ok\r\n")
        else:
            conn.sendall(b"200 ok\r\n")


def raw_server(mode, listing=None):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(5)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    keep = []
    while True:
        conn, _ = srv.accept()
        keep.append(conn)
        if mode == "silent":
            continue
        if mode == "longline":
            def flood(c):
                try:
                    c.sendall(b"220-Welcome\r\n" + b"x" * (10 * 1024 * 1024))
                except OSError:
                    pass
            threading.Thread(target=flood, args=(conn,), daemon=True).start()
            continue
        if mode == "midreply":
            conn.sendall(b"220-Welcome\r\n220-still going")
            conn.close()
            continue
        if mode == "listing":
            threading.Thread(target=listing_server, args=(conn, listing), daemon=True).start()
            continue
        if mode == "badpasv":
            def serve(c):
                f = c.makefile("rb")
                c.sendall(b"220 ok\r\n")
                for line in f:
                    cmd = line.strip().split(b" ")[0].upper()
                    if cmd == b"USER":
                        c.sendall(b"331 pass\r\n")
                    elif cmd == b"PASS":
                        c.sendall(b"230 in\r\n")
                    elif cmd == b"PWD":
                        c.sendall(b'257 "/" is current\r\n')
                    elif cmd == b"PASV":
                        c.sendall(b"227 Entering Passive Mode (127,0,0,1,300,1)\r\n")
                    else:
                        c.sendall(b"200 ok\r\n")
            threading.Thread(target=serve, args=(conn,), daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--tls", nargs=2)
    ap.add_argument("--banner")
    ap.add_argument("--fail421")
    ap.add_argument("--user230", action="store_true")
    ap.add_argument("--raw")
    ap.add_argument("--listing")
    ap.add_argument("--size-lies", type=int)
    # SIZE is not implemented, as on some servers.
    ap.add_argument("--no-size", action="store_true")
    # The user may list and read, never write (even when the server runs as root).
    ap.add_argument("--read-only", action="store_true")
    ap.add_argument("--drop-after")
    ap.add_argument("--masquerade")
    ap.add_argument("--cut-stor", type=int)
    ap.add_argument("--stor-reply-delay", type=float)
    # RNTO onto a name that exists is refused, as some servers do.
    ap.add_argument("--rnto-no-replace", action="store_true")
    # Names travel as their bytes, as most servers send them, not with
    # their stray bytes replaced by U+FFFD.
    ap.add_argument("--byte-names", action="store_true")
    # TYPE A downloads send the stored bytes as they are (vsftpd's default),
    # not each LF as CR LF.
    ap.add_argument("--ascii-as-stored", action="store_true")
    # Every download's data ends after this many bytes on the wire, with
    # the usual 226 (a server that cuts a transfer and calls it complete).
    ap.add_argument("--cut-retr-at", type=int)
    # A fixed port, for a server started again where the first one ran.
    ap.add_argument("--port", type=int, default=0)
    # A listing of a folder named NAME waits until FILE exists, and the
    # session reads no command meanwhile (as a server busy sending it).
    ap.add_argument("--hold-listing")
    a = ap.parse_args()
    if a.raw:
        raw_server(a.raw, a.listing)
        return

    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    base = FTPHandler
    if a.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    failing = {}
    if a.fail421:
        cmd, count = a.fail421.split(":")
        failing[cmd.upper()] = int(count)

    dropping = {}
    if a.drop_after:
        cmd, count = a.drop_after.split(":")
        dropping[cmd.upper()] = int(count)

    class Handler(base):
        def handle(self):
            if a.banner == "multi":
                self.push("220-Welcome\r\n220-to the test server\r\n")
                self.respond("220 Ready")
                return
            super().handle()

        def pre_process_command(self, line, cmd, arg):
            left = failing.get(cmd, 0)
            if left > 0:
                failing[cmd] = left - 1
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            if a.user230 and cmd == "USER":
                # Logs in on USER alone; a PASS that follows is an error.
                self.username = arg
                self.authenticated = True
                self.fs = self.abstracted_fs(self.authorizer.get_home_dir(arg), self)
                self.respond("230 Logged in without a password.")
                return
            result = super().pre_process_command(line, cmd, arg)
            if dropping.get(cmd, 0) > 0:
                # The server goes away after answering, as at an idle time-out.
                dropping[cmd] -= 1
                self.close_when_done()
            return result

    if a.size_lies:
        def ftp_SIZE(self, path, _orig=Handler.ftp_SIZE):
            size = self.run_as_current_user(self.fs.getsize, path)
            self.respond("213 %s" % (size + a.size_lies))
        Handler.ftp_SIZE = ftp_SIZE
    if a.no_size:
        def ftp_SIZE(self, path):
            self.respond("502 Command not implemented.")
        Handler.ftp_SIZE = ftp_SIZE
    if a.cut_stor:
        import socket as _socket
        import struct as _struct

        class CutDTP(Handler.dtp_handler):
            def handle_read(self):
                super().handle_read()
                if self.receive and self.tot_bytes_received > a.cut_stor:
                    # Reset the connection, then report success anyway.
                    try:
                        self.socket.setsockopt(_socket.SOL_SOCKET, _socket.SO_LINGER, _struct.pack("ii", 1, 0))
                    except OSError:
                        pass
                    self.handle_close()
            handle_read_event = handle_read
        Handler.dtp_handler = CutDTP
    if a.stor_reply_delay:
        class LateReplyDTP(Handler.dtp_handler):
            def handle_close(self):
                # An upload of more than 256 KiB has all come: its reply
                # comes only after the delay (the server still writing it out).
                if (not self.receive or self._closed or getattr(self, "_late", False)
                        or self.tot_bytes_received <= 262144):
                    return super().handle_close()
                self._late = True
                self.del_channel()

                def later():
                    if not self._closed:
                        self.add_channel(events=self.ioloop.READ)
                        super(LateReplyDTP, self).handle_close()
                self.ioloop.call_later(a.stor_reply_delay, later, _errback=self.handle_error)
        Handler.dtp_handler = LateReplyDTP
    if a.rnto_no_replace:
        def ftp_RNTO(self, path, _orig=Handler.ftp_RNTO):
            if self.fs.lexists(path):
                self.respond("553 Can't rename: the name exists.")
                self._rnfr = None
                return
            return _orig(self, path)
        Handler.ftp_RNTO = ftp_RNTO
    if a.byte_names:
        Handler.unicode_errors = "surrogateescape"
        import asynchat

        def push(self, s):
            # Replies name a path by its bytes too ('250 "/d\xe9" is the
            # current directory.'), as a server on a byte file system does;
            # pyftpdlib's own push refuses such a reply and answers 501.
            asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))
        Handler.push = push
    if a.cut_retr_at is not None:
        from pyftpdlib.handlers import FileProducer
        _more = FileProducer.more

        def more(self):
            sent = getattr(self, "_cut_sent", 0)
            left = a.cut_retr_at - sent
            if left <= 0:
                return b""
            data = _more(self)[:left]
            self._cut_sent = sent + len(data)
            return data
        FileProducer.more = more
    if a.ascii_as_stored:
        from pyftpdlib.handlers import FileProducer
        FileProducer._posix_ascii_data_wrapper = lambda self, chunk: chunk
    if a.hold_listing:
        held_name, release = a.hold_listing.split(":", 1)

        def holding(orig):
            def command(self, path, _orig=orig):
                if os.path.basename(os.path.normpath(path)) != held_name:
                    return _orig(self, path)
                self.del_channel()

                def later():
                    if self._closed:
                        return
                    if not os.path.exists(release):
                        self.ioloop.call_later(0.05, later, _errback=self.handle_error)
                        return
                    self.add_channel(events=self.ioloop.READ)
                    _orig(self, path)
                self.ioloop.call_later(0.05, later, _errback=self.handle_error)
            return command
        Handler.ftp_LIST = holding(Handler.ftp_LIST)
        Handler.ftp_MLSD = holding(Handler.ftp_MLSD)
        Handler.ftp_NLST = holding(Handler.ftp_NLST)
    if a.masquerade:
        # Passive replies name another address than the server's.
        Handler.masquerade_address = a.masquerade
    if a.tls:
        Handler.certfile = a.tls[0]
        Handler.keyfile = a.tls[1]
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elr" if a.read_only else "elradfmwMT")
    Handler.authorizer = auth
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    Handler.dtp_handler.ac_out_buffer_size = 262144
    Handler.dtp_handler.ac_in_buffer_size = 262144
    server = FTPServer(("127.0.0.1", a.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.ERROR)
    sys.exit(main())
