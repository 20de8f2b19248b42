"""Python's smtplib doing what SmtpBench does with our client:

    /usr/bin/python3 smtp_send.py PORT COUNT BODYFILE

sends COUNT messages to 127.0.0.1:PORT, one connection each (HELO, MAIL,
RCPT, DATA with the body, QUIT), and prints the seconds it took."""

import smtplib
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
with open(sys.argv[3], "rb") as f:
    body = f.read()

start = time.perf_counter()
for _ in range(count):
    s = smtplib.SMTP()
    s.connect("127.0.0.1", port)
    s.helo("bench.test")
    s.mail("from@bench.test")
    s.rcpt("to@bench.test")
    code, _ = s.data(body)
    if code != 250:
        sys.exit("DATA answered %d" % code)
    s.quit()
print(time.perf_counter() - start)
