"""Python's ftplib against the same server, timed after login as ours is:
downloads REMOTE into memory and uploads it back as UPLOAD, RUNS times.
Prints one line per run: download seconds, upload seconds."""
import ftplib
import sys
import time

host, port, user, password, remote, upload, runs = sys.argv[1:8]
ftp = ftplib.FTP()
ftp.connect(host, int(port))
ftp.login(user, password)
for _ in range(int(runs)):
    chunks = []
    start = time.perf_counter()
    ftp.retrbinary("RETR " + remote, chunks.append)
    data = b"".join(chunks)
    down = time.perf_counter() - start
    import io
    start = time.perf_counter()
    ftp.storbinary("STOR " + upload, io.BytesIO(data))
    up = time.perf_counter() - start
    print(f"{down:.6f} {up:.6f}", flush=True)
ftp.quit()
