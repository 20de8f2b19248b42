"""An aiosmtpd server for mail submission tests, with TLS and AUTH:

    /usr/bin/python3 smtp_tls_server.py PORT DIRECTORY [options]

(with this folder on PYTHONPATH). It stores messages as the handlers of
smtp_handlers.py do; the envelope file N.env gets these lines as well:

    tls yes|no            whether the message came over TLS
    sni NAME              the server name the client sent ("-" for none)
    auth MECHANISM USER   how the client logged in ("-" when it did not)
    mail-option OPTION    each parameter of MAIL FROM (BODY=8BITMIME)

Options:
    --starttls CERT KEY   offer STARTTLS and require it before MAIL
    --tls CERT KEY        TLS from the first byte (implicit TLS)
    --user NAME PASSWORD  require AUTH with this user and password
    --allow-plain-auth    accept AUTH without TLS
    --mechanisms M...     offer only these AUTH mechanisms (PLAIN, LOGIN)
    --no-8bitmime         do not offer 8BITMIME
    --discard             keep no messages (for the benchmark)

Two habits of aiosmtpd 1.4 shape it: only STARTTLS counts as TLS for its
AUTH rules, so implicit TLS takes auth_require_tls=False with
auth_required=True; and an authenticator must answer a wrong password with
AuthResult(success=False, handled=False) for the client to get its 535.
"""

import argparse
import asyncio
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult

import smtp_handlers

last_server_name = ["-"]


def server_context(certificate, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certificate, key)

    def remember_name(connection, name, context):
        last_server_name[0] = name if name else "-"

    context.sni_callback = remember_name
    return context


class Submission(smtp_handlers.Raw):
    """Raw, with what the envelope says about TLS, SNI, AUTH and options."""

    def __init__(self, directory, implicit_tls, mechanisms, eight_bit_mime):
        super().__init__(directory)
        self.implicit_tls = implicit_tls
        self.mechanisms = mechanisms
        self.eight_bit_mime = eight_bit_mime

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        kept = []
        for line in responses:
            keyword = line[4:].split(" ")[0].upper()
            if keyword == "8BITMIME" and not self.eight_bit_mime:
                continue
            if keyword == "AUTH" and self.mechanisms:
                line = line[:4] + "AUTH " + " ".join(self.mechanisms)
            kept.append(line)
        return kept

    def envelope_lines(self, session, envelope):
        tls = self.implicit_tls or session.ssl is not None
        return super().envelope_lines(session, envelope) + [
            "tls " + ("yes" if tls else "no"),
            "sni " + (last_server_name[0] if tls else "-"),
            "auth " + getattr(session, "ravelin_login", "-"),
        ] + ["mail-option " + option for option in envelope.mail_options]


class Discarding(smtp_handlers.Discard):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        if login == user and auth_data.password.decode("utf-8", "replace") == password:
            session.ravelin_login = mechanism + " " + login
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("directory")
    parser.add_argument("--starttls", nargs=2)
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--user", nargs=2)
    parser.add_argument("--allow-plain-auth", action="store_true")
    parser.add_argument("--mechanisms", nargs="+")
    parser.add_argument("--no-8bitmime", action="store_true")
    parser.add_argument("--discard", action="store_true")
    args = parser.parse_args()

    if args.discard:
        handler = Discarding()
    else:
        handler = Submission(args.directory, args.tls is not None, args.mechanisms, not args.no_8bitmime)
    options = {"hostname": "ravelin-test"}
    if args.starttls:
        options.update(tls_context=server_context(*args.starttls), require_starttls=True)
    if args.user:
        options.update(authenticator=authenticator(*args.user), auth_required=True,
                       auth_require_tls=not (args.tls or args.allow_plain_auth))
    implicit = server_context(*args.tls) if args.tls else None

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    loop.run_until_complete(loop.create_server(lambda: SMTP(handler, loop=loop, **options),
                                               host="127.0.0.1", port=args.port, ssl=implicit))
    loop.run_forever()


if __name__ == "__main__":
    main()
