"""Handlers for the aiosmtpd server that the SMTP tests start:

    /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtp_handlers.CLASS ARGS

(with this folder on PYTHONPATH). Every handler stores each message it
accepts in the directory given as its first argument, numbered from 1:

    N.eml   the message exactly as received, after the server has removed
            the transparency points (CR LF line ends kept)
    N.env   the envelope, one line each: "helo <name>", "mail-from <address>",
            then "rcpt-to <address>" for every accepted recipient

The .env file is written after the .eml file, so a test that sees it sees the
whole message. The variants add one refusal each, for the failure cases.
"""

import asyncio
import os

from aiosmtpd import smtp


class Raw:
    """Accepts everything and stores it: Raw DIRECTORY."""

    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) < 1:
            parser.error(cls.__name__ + " takes the directory to store messages in")
        return cls(*args)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.directory, str(self.count))
        with open(stem + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(stem + ".eml.tmp", stem + ".eml")
        lines = self.envelope_lines(session, envelope)
        with open(stem + ".env.tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(stem + ".env.tmp", stem + ".env")
        return "250 Message accepted for delivery"

    def envelope_lines(self, session, envelope):
        lines = ["helo " + str(session.host_name), "mail-from " + str(envelope.mail_from)]
        return lines + ["rcpt-to " + r for r in envelope.rcpt_tos]


class RefuseSender(Raw):
    """Refuses MAIL FROM one address with 550: RefuseSender DIRECTORY ADDRESS."""

    def __init__(self, directory, sender):
        super().__init__(directory)
        self.sender = sender

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address == self.sender:
            return "550 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"


class RefuseRecipient(Raw):
    """Refuses RCPT TO one address with 550: RefuseRecipient DIRECTORY ADDRESS."""

    def __init__(self, directory, recipient):
        super().__init__(directory)
        self.recipient = recipient

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.recipient:
            return "550 Recipient refused"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"


class MultiLineGreeting(Raw):
    """Greets with a 220 reply of three lines: MultiLineGreeting DIRECTORY."""

    @classmethod
    def from_cli(cls, parser, *args):
        # The server writes its greeting itself; put two continuation lines
        # in front of it, once per connection.
        push = smtp.SMTP.push

        async def push_with_longer_greeting(server, status):
            if not getattr(server, "greeted_at_length", False):
                server.greeted_at_length = True
                await push(server, "220-first line of the greeting")
                await push(server, "220-second line of the greeting")
            await push(server, status)

        smtp.SMTP.push = push_with_longer_greeting
        return super().from_cli(parser, *args)


class Discard:
    """Accepts everything and keeps nothing, only a count: Discard (for the
    benchmark, so that the server does as little as it can)."""

    def __init__(self):
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        return cls()  # the directory it is given stays empty

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        return "250 Message accepted for delivery"


class SilentQuit(Raw):
    """Takes every mail but never answers QUIT: SilentQuit DIRECTORY. The
    connection stays open until the client drops it."""

    async def handle_QUIT(self, server, session, envelope):
        await asyncio.Event().wait()
