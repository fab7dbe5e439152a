"""dhcp-snp-web under load, from the router's namespace: event streams and
slow senders of headers held open while /api/bindings is asked; the cap on
streams, the Host check, the headers, the methods. Prints the figures.

usage: web_load.py PORT STREAMS SLOW CAP"""
import socket
import statistics
import sys
import threading
import time

port, n_streams, n_slow, cap = (int(a) for a in sys.argv[1:])
addr = ("127.0.0.1", port)
host = "127.0.0.1:%d" % port


def request(path, method="GET", host_header=host, timeout=10.0):
    """(status, headers, body, seconds) of one request on a connection of its own."""
    start = time.monotonic()
    with socket.create_connection(addr, timeout=timeout) as s:
        head = "%s %s HTTP/1.1\r\nConnection: close\r\n" % (method, path)
        if method != "GET":
            head += "Content-Length: 0\r\n"
        if host_header is not None:
            head += "Host: %s\r\n" % host_header
        s.sendall((head + "\r\n").encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    took = time.monotonic() - start
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return int(lines[0].split()[1]), headers, body, took


def open_stream():
    """An /events stream that has had its first chunk; the socket stays open."""
    s = socket.create_connection(addr, timeout=10)
    s.sendall(("GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode())
    first = s.recv(65536)
    return s, int(first.split()[1])


stop = threading.Event()


def slow_sender():
    """A client that sends its headers one byte a second and never ends them."""
    s = socket.create_connection(addr, timeout=10)
    s.sendall(b"GET /api/bindings HTTP/1.1\r\nHost: " + host.encode() + b"\r\nX-Slow: ")
    while not stop.wait(1.0):
        try:
            s.send(b"a")
        except OSError:
            break
    s.close()


failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (what, detail))
        print("FAIL:", what, detail)


# The headers and the methods.
status, headers, _, _ = request("/api/bindings")
check("GET /api/bindings", status == 200, status)
check("Cache-Control on data", headers.get("cache-control") == "no-store", headers)
check("nosniff", headers.get("x-content-type-options") == "nosniff", headers)
check("Content-Security-Policy", "default-src 'none'" in headers.get("content-security-policy", ""), headers)
status, headers, _, _ = request("/")
check("page CSP", "script-src 'self'" in headers.get("content-security-policy", ""), headers)
status, headers, _, _ = request("/metrics")
check("metrics Cache-Control", headers.get("cache-control") == "no-store", headers)
for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS"):
    status, headers, _, _ = request("/api/bindings", method)
    check(method, status == 405 and "GET" in headers.get("allow", ""), (status, headers))
# The Host check: the listening address and --allow-host names only.
for name, want in (("evil.example", 421), ("evil.example:%d" % port, 421),
                   ("127.0.0.1", 200), (host, 200), ("router.lan:%d" % port, 200),
                   ("ROUTER.lan", 200), ("127.0.0.2:%d" % port, 421)):
    status, _, _, _ = request("/api/bindings", host_header=name)
    check("Host " + name, status == want, "%d, want %d" % (status, want))

# The load: streams and slow senders at once.
streams = [open_stream() for _ in range(n_streams)]
check("streams accepted", all(code == 200 for _, code in streams),
      [c for _, c in streams if c != 200][:3])
slow = [threading.Thread(target=slow_sender, daemon=True) for _ in range(n_slow)]
for t in slow:
    t.start()
time.sleep(2)
times = []
for _ in range(20):
    status, _, _, took = request("/api/bindings")
    check("/api/bindings under load", status == 200, status)
    times.append(took)
check("answers within 1 s under load", max(times) < 1.0, max(times))
print("with %d streams and %d slow senders open: /api/bindings in %.1f ms median, "
      "%.1f ms at most (20 requests)" %
      (n_streams, n_slow, statistics.median(times) * 1000, max(times) * 1000))
# Up to the cap, then 503.
more = [open_stream() for _ in range(cap - n_streams)]
check("streams up to the cap", all(code == 200 for _, code in more))
_, over = open_stream()
check("stream beyond the cap", over == 503, over)
status, _, _, took = request("/api/bindings")
check("/api/bindings at the cap", status == 200 and took < 1.0, (status, took))
print("at the cap of %d streams: /api/bindings in %.1f ms, stream %d got %d" %
      (cap, took * 1000, cap + 1, over))
stop.set()
for s, _ in streams + more:
    s.close()
sys.exit(1 if failures else 0)
