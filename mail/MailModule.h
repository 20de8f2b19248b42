#pragma once

#include <string>
#include <vector>

// The mail module's start-up: from now on a channel with
// "debug.mail.enabled" true makes its two mail writers, and every step of
// an SMTP conversation is traced on the channel "system" at level 8. Each program calls
// it in main after the logging module's start-up (startDebugModule);
// calling it again is harmless.
void startMailModule();
// Takes the mail writers' factory out again.
void stopMailModule() noexcept;

// Runs the message loop until every mail queue of the process is empty, or
// until maxMilliseconds have passed, and answers the subjects of the mails
// still queued then (oldest first, queue by queue). Programs call it before
// they release their channels, so that the error mails of their last steps
// are not thrown away with the queues.
std::vector<std::string> waitForMailQueues(int maxMilliseconds);

// waitForMailQueues, then one line on standard error for every mail still
// unsent: "<program>: error mail not sent: <subject>", and one for the mails
// that full queues dropped: "<program>: N error mails dropped (the mail
// queue holds 255)". The connections of sent mails still saying QUIT get
// at most a second more, then go.
void sendQueuedMails(const std::string& program, int maxMilliseconds) noexcept;
