"""A test SMTP server on 127.0.0.1: each message received is stored in a
folder, raw and decoded by Python's own mail parser, so that the tests check
what a mail reader would see.

Usage: smtp_sink.py FOLDER PORT. Prints "ready" once it accepts connections.
Recipients whose mailbox starts with "refuse" are refused (550).
For message N it writes msgN.eml (raw), msgN.body (text part),
msgN.attK (decoded attachments) and, last, msgN.txt (summary, tab-separated).
"""
import email
import email.policy
import os
import signal
import sys

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # A recipient whose mailbox starts with "refuse" does not exist here:
        # the tests see how a refused recipient is reported.
        if address.lower().startswith("refuse"):
            return "550 5.1.1 <%s>: Recipient address rejected: mailbox unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg%d" % self.count)
        raw = envelope.original_content or envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        lines = ["mail_from\t" + envelope.mail_from]
        lines += ["rcpt\t" + r for r in envelope.rcpt_tos]
        for name in ("From", "To", "Subject", "Date", "Message-ID"):
            value = message[name]
            lines.append("%s\t%s" % (name, "" if value is None else " ".join(str(value).split())))
        body = message.get_body(preferencelist=("plain",))
        with open(base + ".body", "w", encoding="utf-8", newline="") as f:
            f.write(body.get_content() if body is not None else "")
        for k, part in enumerate(message.iter_attachments()):
            lines.append("attachment\t%s" % part.get_filename())
            with open("%s.att%d" % (base, k), "wb") as f:
                f.write(part.get_payload(decode=True))
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".txt")
        return "250 Message accepted for delivery"


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port)
    controller.start()
    # One write of the whole line, then stdout is let go: the test closes
    # its end of the pipe as soon as it has read it.
    os.write(1, b"ready\n")
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    signal.signal(signal.SIGTERM, lambda *_: (controller.stop(), os._exit(0)))
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
