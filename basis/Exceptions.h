#pragma once

#include "platform/Exception.h"

#include <string>

// The library's exception family. Each class is named after what went
// wrong, not after where; the message names the class and operation that
// raised it ("THashtable.get: Key: ...").
RAVELIN_EXCEPTION_CLASS(IllegalArgumentException, Exception)
RAVELIN_EXCEPTION_CLASS(IllegalMailAddressException, IllegalArgumentException)
RAVELIN_EXCEPTION_CLASS(InvalidKeyException, Exception)
RAVELIN_EXCEPTION_CLASS(IllegalPropertyValueException, Exception)
RAVELIN_EXCEPTION_CLASS(IllegalStateException, Exception)
RAVELIN_EXCEPTION_CLASS(InvalidPropertiesException, Exception)
RAVELIN_EXCEPTION_CLASS(NoSuchElementException, Exception)
RAVELIN_EXCEPTION_CLASS(IOException, Exception)
RAVELIN_EXCEPTION_CLASS(MailTransportException, IOException)
RAVELIN_EXCEPTION_CLASS(FinderException, Exception)
RAVELIN_EXCEPTION_CLASS(CreateException, Exception)
RAVELIN_EXCEPTION_CLASS(ESocketException, Exception)
RAVELIN_EXCEPTION_CLASS(SmtpException, Exception)

// A file that does not exist: "File '" + fileName + "' not found."
class FileNotFoundException : public IOException {
public:
    explicit FileNotFoundException(const std::string& fileName)
        : IOException("File '" + fileName + "' not found."), fileName_(fileName)
    {
    }
    const char* className() const noexcept override { return "FileNotFoundException"; }
    const std::string& fileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

// A text that could not be parsed. The message quotes the text from the
// 1-based position of the problem to its end:
//   method + ": " + detail + ": '" + data from position + "'."
class ParserException : public Exception {
public:
    ParserException(const std::string& method, int position, const std::string& data,
                    const std::string& detail)
        : Exception(method + ": " + detail + ": '" + tail(data, position) + "'."),
          method_(method), data_(data), detail_(detail), position_(position)
    {
    }
    const char* className() const noexcept override { return "ParserException"; }
    const std::string& method() const noexcept { return method_; }
    const std::string& data() const noexcept { return data_; }
    const std::string& detail() const noexcept { return detail_; }
    int position() const noexcept { return position_; }

private:
    static std::string tail(const std::string& data, int position)
    {
        if (position < 1)
            return data;
        const size_t from = static_cast<size_t>(position) - 1;
        return from >= data.size() ? std::string() : data.substr(from);
    }

    std::string method_;
    std::string data_;
    std::string detail_;
    int position_;
};
