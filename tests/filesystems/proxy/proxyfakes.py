#!/usr/bin/python3
"""Misbehaving proxies for the proxy tests, on a free loopback port.

Prints "PORT <n>" once it listens, then serves until killed. Every request
(an HTTP head and body, or a SOCKS request as hex) is appended to --log.

  proxyfakes.py --log FILE --http ok|split|status:NNN|short|chunked|endless|silent
  proxyfakes.py --log FILE --socks relay [--atype 1|3|4|9] [--code N] [--bind-port N]
  proxyfakes.py --log FILE --socks authonly
"""
import argparse
import socket
import struct
import threading
import time

args = None
lock = threading.Lock()


def record(data):
    with lock:
        with open(args.log, "ab") as f:
            f.write(data)


def read_exact(c, n):
    d = b""
    while len(d) < n:
        b = c.recv(n - len(d))
        if not b:
            raise EOFError
        d += b
    return d


def read_head(c):
    d = b""
    while b"\r\n\r\n" not in d:
        b = c.recv(4096)
        if not b:
            break
        d += b
    head, _, rest = d.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        k, _, v = line.partition(b":")
        if k.strip().lower() == b"content-length":
            length = int(v.strip())
    while len(rest) < length:
        b = c.recv(65536)
        if not b:
            break
        rest += b
    record(head + b"\r\n\r\n" + rest + b"\n--\n")
    return head


def http(c):
    mode = args.http
    if mode == "silent":
        time.sleep(3600)
        return
    read_head(c)
    if mode == "ok":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
    elif mode == "split":
        for b in b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world":
            c.sendall(bytes([b]))
            time.sleep(0.002)
    elif mode.startswith("status:"):
        c.sendall(b"HTTP/1.0 " + mode[7:].encode() + b" Said So\r\nContent-Length: 2\r\n\r\nok")
    elif mode == "short":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    elif mode == "chunked":
        c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
    elif mode == "endless":
        c.sendall(b"HTTP/1.0 200 OK\r\nX-Filler: ")
        try:
            while True:
                c.sendall(b"a" * 65536)
        except OSError:
            pass
    c.close()


def relay(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def bound(atype):
    if atype == 1:
        return b"\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", args.bind_port or 4321)
    if atype == 3:
        return b"\x03\x09localhost" + struct.pack(">H", 4321)
    if atype == 4:
        return b"\x04" + b"\x00" * 15 + b"\x01" + struct.pack(">H", 4321)
    return bytes([atype]) + b"\x7f\x00\x00\x01\x10\xe1"


def socks(c):
    greeting = read_exact(c, 2)
    methods = read_exact(c, greeting[1])
    record(b"GREETING " + (greeting + methods).hex().encode() + b"\n")
    if args.socks == "authonly":
        c.sendall(b"\x05\xff")
        c.close()
        return
    c.sendall(b"\x05\x00")
    head = read_exact(c, 4)
    if head[3] == 1:
        addr = read_exact(c, 4)
        host = socket.inet_ntoa(addr)
    elif head[3] == 3:
        n = read_exact(c, 1)
        addr = n + read_exact(c, n[0])
        host = addr[1:].decode("utf-8", "replace")
    else:
        addr = read_exact(c, 16)
        host = None
    port_bytes = read_exact(c, 2)
    port = struct.unpack(">H", port_bytes)[0]
    record(b"REQUEST " + (head + addr + port_bytes).hex().encode() + b"\n")
    if args.code:
        c.sendall(b"\x05" + bytes([args.code]) + b"\x00" + bound(1))
        c.close()
        return
    if head[1] == 2:
        # BIND: where we listen, then nothing: nobody will come.
        c.sendall(b"\x05\x00\x00" + bound(1))
        time.sleep(30)
        c.close()
        return
    try:
        up = socket.create_connection((host, port), timeout=5)
    except (OSError, TypeError):
        c.sendall(b"\x05\x04\x00" + bound(1))
        c.close()
        return
    c.sendall(b"\x05\x00\x00" + bound(args.atype))
    threading.Thread(target=relay, args=(up, c), daemon=True).start()
    relay(c, up)


def serve(c):
    try:
        if args.http:
            http(c)
        else:
            socks(c)
    except (EOFError, OSError):
        pass


def main():
    global args
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--http")
    ap.add_argument("--socks")
    ap.add_argument("--atype", type=int, default=1)
    ap.add_argument("--code", type=int, default=0)
    ap.add_argument("--bind-port", type=int, default=0)
    args = ap.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


if __name__ == "__main__":
    main()
