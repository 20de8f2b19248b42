/*
 * Composes the DATA lines of a mail that may carry files. RequestData resets the composing state
 * through PrepareEmail, and the base client then pulls lines one at a time from FetchDataLine.
 * FetchDataLine drains FQueuedLines first, then the base class's own lines, then each file in
 * turn: OpenAttachment queues the file's part header, and EncodeAttachmentLine yields its base64
 * lines and closes it after its last bytes. While files are set, FilterHeaderLine swaps the
 * header's Content-Type for the multipart one.
 */
#include "net/TSmtpCli.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <ctime>

TSmtpCli::TSmtpCli() = default;
TSmtpCli::~TSmtpCli() = default;

void TSmtpCli::SetEmailFiles(const std::vector<std::string>& files)
{
    // The old list is cleared first, so after a missing file only the names checked before it
    // remain, and nothing of the earlier list.
    FEmailFiles.clear();
    for (const std::string& given : files) {
        const std::string name = platform::trimmed(given);
        if (name.empty())
            continue;
        if (!platform::fileExists(name))
            throw SmtpException("File not found '" + name + "'");
        FEmailFiles.push_back(name);
    }
}

void TSmtpCli::NotifyAttachContentType(int fileNumber, std::string& fileName,
                                       std::string& contentType)
{
    // fileName and contentType go by reference, so whatever the handler writes into them is what
    // OpenAttachment puts into the part header.
    FNotifier.Fire(OnAttachContentType, this, fileNumber, fileName, contentType);
}

void TSmtpCli::NotifyAttachHeader(int fileNumber, const std::string& fileName,
                                  std::deque<std::string>& lines)
{
    FNotifier.Fire(OnAttachHeader, this, fileNumber, fileName, lines);
}

void TSmtpCli::RequestData()
{
    // Refuse before anything of a DATA phase that may be running is touched.
    CheckCommandAllowed();
    PrepareEmail();
    TCustomSmtpClient::RequestData();
}

void TSmtpCli::PrepareEmail()
{
    // Clears what an earlier message left, a still open file included, so a second send starts
    // again from the first attachment and the first user line.
    FUserLinesPending = true;
    FAttachmentIndex = 0;
    FUserLineNumber = 0;
    CloseAttachment();
    FQueuedLines.clear();

    if (!FEmailFiles.empty()) {
        // The boundary is derived from the current time. The preamble is queued ahead of the
        // MailMessage lines, so the text part begins right after it.
        FPartBoundary = smtp::multipartBoundary(std::time(nullptr));
        for (std::string& line : smtp::multipartPreamble(FPartBoundary, ContentTypeText(), CharSet()))
            FQueuedLines.push_back(std::move(line));
    } else {
        FPartBoundary.clear();
    }
    for (const std::string& line : MailMessage())
        FQueuedLines.push_back(line);
}

void TSmtpCli::FilterHeaderLine(std::string& line, int size)
{
    static const std::string contentType = "CONTENT-TYPE:";
    // This is a case-insensitive prefix test, and a line shorter than the prefix cannot match. For
    // example, "content-type: text/plain" becomes the multipart type, and the base filter still
    // runs on the replaced line.
    if (!FPartBoundary.empty() && line.size() >= contentType.size() &&
        platform::sameTextIgnoringCase(std::string_view(line).substr(0, contentType.size()),
                                       contentType))
        line = smtp::multipartContentType(FPartBoundary);
    TCustomSmtpClient::FilterHeaderLine(line, size);
}

// Trace for one file: the preamble and message lines, then the user lines until the base returns
// false, then an empty line while the part header is queued. After that come the header, the
// base64 lines, and last the empty line and the closing boundary.
bool TSmtpCli::FetchDataLine(int lineNumber, std::string& line)
{
    (void)lineNumber; // the lines are counted here, for the user's own hook
    if (!FQueuedLines.empty()) {
        line = std::move(FQueuedLines.front());
        FQueuedLines.pop_front();
        return true;
    }
    if (FUserLinesPending) {
        ++FUserLineNumber;
        if (TCustomSmtpClient::FetchDataLine(FUserLineNumber, line))
            return true;
        FUserLinesPending = false;
    }
    if (FAttachmentOpen) {
        line = EncodeAttachmentLine();
        return true;
    }
    if (FAttachmentIndex < FEmailFiles.size()) {
        OpenAttachment();
        line.clear();
        return true;
    }
    return false;
}

void TSmtpCli::OpenAttachment()
{
    const std::string& path = FEmailFiles[FAttachmentIndex];
    FAttachment = std::make_unique<platform::BinaryFile>(path, platform::BinaryFile::Mode::Read);
    const std::string fileName = smtp::baseName(path);
    std::string partName = fileName;
    std::string contentType = "application/octet-stream";
    NotifyAttachContentType(static_cast<int>(FAttachmentIndex), partName, contentType);
    for (std::string& line :
         smtp::attachmentPartHeader(FPartBoundary, contentType, partName, fileName))
        FQueuedLines.push_back(std::move(line));
    // The handler gets FQueuedLines itself, so any lines it appends follow the part header. It is
    // given the full path, not the base name. The empty line pushed next ends the header.
    NotifyAttachHeader(static_cast<int>(FAttachmentIndex), path, FQueuedLines);
    FQueuedLines.push_back("");
    FAttachmentOpen = true;
}

// One base64 line of the open attachment. After the file's last bytes the
// file is closed, and after the last file the closing boundary is queued.
std::string TSmtpCli::EncodeAttachmentLine()
{
    unsigned char bytes[smtp::base64LineBytes];
    const size_t count = FAttachment->read(bytes, sizeof bytes);
    const std::string line = smtp::base64Line(bytes, count);
    // A short read, or a position at the end, closes the file, so a file whose size is a whole
    // number of chunks gets no empty trailing line. An empty file reads 0 bytes and closes on its
    // first line.
    if (count < sizeof bytes || FAttachment->position() >= FAttachment->size()) {
        CloseAttachment();
        ++FAttachmentIndex;
        if (FAttachmentIndex >= FEmailFiles.size()) {
            FQueuedLines.push_back("");
            FQueuedLines.push_back(smtp::closingBoundary(FPartBoundary));
        }
    }
    return line;
}

void TSmtpCli::CloseAttachment()
{
    FAttachment.reset();
    FAttachmentOpen = false;
}
