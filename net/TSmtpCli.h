#pragma once

#include "net/TCustomSmtpClient.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class BinaryFile;
}

class TSmtpCli;

// May change the name and the content type that the part header of
// attachment FileNumber (from 0) gives.
using TSmtpAttachmentContentType = std::function<void(
    TSmtpCli* Sender, int FileNumber, std::string& FileName, std::string& ContentType)>;
// May add lines to the part header of attachment FileNumber.
using TSmtpAttachHeader = std::function<void(TSmtpCli* Sender, int FileNumber,
                                             const std::string& FileName,
                                             std::deque<std::string>& HdrLines)>;

// The SMTP client that composes the message it sends: the MailMessage lines
// (then whatever OnGetData gives), and, when EmailFiles names any files, a
// MIME multipart message with one base64 part for each file:
//
//   header, with Content-Type: multipart/mixed; boundary="..."
//   This is a multipart MIME message.
//   (empty)
//   --boundary, the text part's header, (empty), the text
//   for each file: (empty), --boundary, the part header, (empty), base64 lines
//   (empty), --boundary--
class TSmtpCli : public TCustomSmtpClient {
public:
    TSmtpCli();
    ~TSmtpCli() override;

    const std::vector<std::string>& EmailFiles() const { return FEmailFiles; }
    // Takes the trimmed, non-empty names in order; raises SmtpException
    // "File not found '" + name + "'" at the first that does not exist (the
    // names before it stay taken).
    void SetEmailFiles(const std::vector<std::string>& files);

    TSmtpAttachmentContentType OnAttachContentType;
    TSmtpAttachHeader OnAttachHeader;

    void RequestData() override;
    bool SinglePartBody() const override { return FEmailFiles.empty(); }

protected:
    bool FetchDataLine(int lineNumber, std::string& line) override;
    void FilterHeaderLine(std::string& line, int size) override;
    virtual void NotifyAttachContentType(int fileNumber, std::string& fileName,
                                         std::string& contentType);
    virtual void NotifyAttachHeader(int fileNumber, const std::string& fileName,
                                    std::deque<std::string>& lines);

private:
    void PrepareEmail();
    void OpenAttachment();
    std::string EncodeAttachmentLine();
    void CloseAttachment();

    std::vector<std::string> FEmailFiles;
    std::deque<std::string> FQueuedLines;
    std::string FPartBoundary;          // empty for a single-part message
    size_t FAttachmentIndex = 0;
    bool FAttachmentOpen = false;
    bool FUserLinesPending = false;     // OnGetData may still give lines
    int FUserLineNumber = 0;
    std::unique_ptr<platform::BinaryFile> FAttachment;
};
