"""Reads a stored message back as a mail program would, with Python's
email parser:

    /usr/bin/python3 read_mail.py FILE

prints the decoded subject, the display name of From, and the decoded body
text, each after a line of its own: "subject:", "from:", "body:"."""

import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    message = BytesParser(policy=policy.default).parse(f)
out = sys.stdout.buffer
out.write(b"subject:\n" + str(message["subject"]).encode("utf-8") + b"\n")
out.write(b"from:\n" + message["from"].addresses[0].display_name.encode("utf-8") + b"\n")
out.write(b"body:\n" + message.get_content().encode("utf-8"))
