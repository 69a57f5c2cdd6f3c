"""Python's ftplib against the same server, logged in once, timed after login
as ours is, one command at a time from standard input (so that the two sides
can take turns):
  down-mem REMOTE          RETR into memory
  down-file REMOTE LOCAL   RETR into a file
  up-mem LOCAL REMOTE      STOR of LOCAL's bytes, read into memory before the clock
  up-file LOCAL REMOTE     STOR from a file
Each answers one line: the seconds the transfer took and the sha256 of the
bytes moved (what arrived, or what was sent). `ready` comes after login."""
import ftplib
import hashlib
import io
import sys
import time

host, port, user, password = sys.argv[1:5]
ftp = ftplib.FTP()
ftp.connect(host, int(port))
ftp.login(user, password)
print("ready", flush=True)
for line in sys.stdin:
    verb, *args = line.split()
    if verb == "down-mem":
        chunks = []
        start = time.perf_counter()
        ftp.retrbinary("RETR " + args[0], chunks.append)
        data = b"".join(chunks)
        took = time.perf_counter() - start
    elif verb == "down-file":
        start = time.perf_counter()
        with open(args[1], "wb") as f:
            ftp.retrbinary("RETR " + args[0], f.write)
        took = time.perf_counter() - start
        with open(args[1], "rb") as f:
            data = f.read()
    elif verb == "up-mem":
        with open(args[0], "rb") as f:
            data = f.read()
        start = time.perf_counter()
        ftp.storbinary("STOR " + args[1], io.BytesIO(data))
        took = time.perf_counter() - start
    elif verb == "up-file":
        start = time.perf_counter()
        with open(args[0], "rb") as f:
            ftp.storbinary("STOR " + args[1], f)
        took = time.perf_counter() - start
        with open(args[0], "rb") as f:
            data = f.read()
    else:
        raise SystemExit("unknown command " + verb)
    print(f"{took:.6f} {hashlib.sha256(data).hexdigest()}", flush=True)
ftp.close()  # the server may be gone with the benchmark
