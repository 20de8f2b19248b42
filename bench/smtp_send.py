"""Python's smtplib doing what SmtpBench does with our client:

    /usr/bin/python3 smtp_send.py PORT COUNT BODYFILE [CAFILE USER PASSWORD]

sends COUNT messages to 127.0.0.1:PORT, one connection each (HELO, MAIL,
RCPT, DATA with the body, QUIT), and prints the seconds it took. With a CA
file, user and password it submits as a mail program does instead: to
localhost, EHLO, STARTTLS with the server checked against the CA file,
EHLO, AUTH, then MAIL, RCPT, DATA and QUIT."""

import smtplib
import ssl
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
with open(sys.argv[3], "rb") as f:
    body = f.read()
submission = len(sys.argv) > 6
if submission:
    context = ssl.create_default_context(cafile=sys.argv[4])
    user, password = sys.argv[5], sys.argv[6]

start = time.perf_counter()
for _ in range(count):
    if submission:
        s = smtplib.SMTP("localhost", port, local_hostname="bench.test")
        s.ehlo("bench.test")
        s.starttls(context=context)
        s.ehlo("bench.test")
        s.login(user, password)
    else:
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
