#include "basis/TFile.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

namespace {

const char* const writeInReadMode = "TFile: Illegal write, file opened for read.";
const char* const readInWriteMode = "TFile: Illegal read, file opened for write.";
const char* const writeFailed = "TFile: IO error while write binary.";
const char* const bufferCorrupt = "TFile: Read-Buffer too small or too large, file corrupt: ";

// Pending unbuffered writes go to the file in pieces of this size.
constexpr size_t pendingLimit = 64 * 1024;

// How deeply objects may nest in a file that is read; far more than any
// object of the system writes.
constexpr int32_t maxReadDepth = 256;

// A read frame up to this size is read in one piece; a larger one in
// pieces of this size.
constexpr int32_t readWindow = 4 * 1024 * 1024;

void putLE32(char* at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

int32_t getLE32(const unsigned char* at)
{
    const uint32_t u = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8
        | static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(u);
}

} // namespace

TFile::TFile() = default;

TFile::TFile(const std::string& path, bool writing, const std::string& header)
    : path_(path), header_(header), writing_(writing)
{
    opened_ = open();
}

TFile::~TFile()
{
    if (opened_ && writing_ && std::uncaught_exceptions() <= uncaughtAtOpen_) {
        try {
            commit();
        } catch (...) {
            // A file that cannot be finished is discarded; the old one stays.
        }
    }
}

bool TFile::open()
{
    try {
        if (path_.empty())
            throw IOException("Missing filename, can't write to stdout.");
        if (writing_) {
            if (platform::isReadOnly(path_))
                throw IOException("Try to write read only file '" + path_ + "'.");
            file_ = std::make_unique<platform::BinaryFile>(path_, platform::BinaryFile::Mode::Write);
            uncaughtAtOpen_ = std::uncaught_exceptions();
            if (!header_.empty())
                writeChars(header_);
        } else {
            if (platform::fileMissing(path_))
                throw FileNotFoundException(path_);
            file_ = std::make_unique<platform::BinaryFile>(path_, platform::BinaryFile::Mode::Read);
            if (!header_.empty()) {
                const int64_t size = file_->size();
                bool matches = size >= static_cast<int64_t>(header_.size());
                if (matches) {
                    std::string found(header_.size(), '\0');
                    matches = file_->read(found.data(), found.size()) == found.size()
                        && found == header_;
                }
                if (!matches)
                    throw IOException("File '" + path_ + "' does not support header: '" + header_
                                      + "'.");
            }
        }
        return true;
    } catch (const std::exception& e) {
        file_.reset();
        throw IOException(platform::wrapMessage("TFile.open: ", e));
    }
}

// ------------------------------------------------------------------ the file

void TFile::readData(TFile& file)
{
    path_ = file.readString();
    header_ = file.readString();
    writing_ = file.readBoolean();
}

void TFile::writeData(TFile& file)
{
    file.writeString(path_);
    file.writeString(header_);
    file.writeBoolean(writing_);
}

std::unique_ptr<TFile> TFile::createFromFile(const std::string& fileName)
{
    auto file = std::make_unique<TFile>();
    file->fileName = fileName;
    file->load(fileName);
    file->opened_ = file->open();
    return file;
}

std::unique_ptr<TFile> TFile::createFromFile(TFile& source)
{
    auto file = std::make_unique<TFile>();
    file->readFrom(source);
    file->opened_ = file->open();
    return file;
}

void TFile::flushPending() const
{
    if (pending_.empty())
        return;
    if (file_->writeSome(pending_.data(), pending_.size()) != pending_.size())
        throw IOException(writeFailed);
    flushed_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
}

void TFile::commit()
{
    if (!writing_ || !file_)
        return;
    flushPending();
    file_->commit();
}

// ------------------------------------------------------------------ writing

void TFile::writeBuffer(const void* bytes, int32_t count)
{
    if (!writing_ || !file_)
        throw IOException(writeInReadMode);
    if (count < 1)
        return;
    if (currentCounter_ >= 0)
        frameStack_[static_cast<size_t>(currentCounter_)].count += count;
    if (bufferActive_) {
        if (capacity_ - bufferPosition_ < count) {
            const int64_t wanted = static_cast<int64_t>(bufferPosition_) + count + growth_;
            if (wanted > INT32_MAX)
                throw IOException(writeFailed);
            capacity_ = static_cast<int32_t>(wanted);
            buffer_.resize(static_cast<size_t>(capacity_));
        }
        std::memcpy(buffer_.data() + bufferPosition_, bytes, static_cast<size_t>(count));
        bufferPosition_ += count;
        return;
    }
    const auto* in = static_cast<const char*>(bytes);
    if (static_cast<size_t>(count) >= pendingLimit) {
        // A large piece goes to the file as it is, after what is pending.
        flushPending();
        if (file_->writeSome(in, static_cast<size_t>(count)) != static_cast<size_t>(count))
            throw IOException(writeFailed);
        flushed_ += count;
        return;
    }
    pending_.insert(pending_.end(), in, in + count);
    if (pending_.size() >= pendingLimit)
        flushPending();
}

void TFile::writeInteger(int32_t value)
{
    char bytes[4];
    putLE32(bytes, value);
    writeBuffer(bytes, 4);
}

void TFile::writeDouble(double value)
{
    // The machine's doubles are little-endian IEEE 754, as the file's.
    static_assert(sizeof(double) == 8);
    writeBuffer(&value, 8);
}

void TFile::writeBoolean(bool value)
{
    const unsigned char byte = value ? 1 : 0;
    writeBuffer(&byte, 1);
}

void TFile::writeChars(const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT32_MAX))
        throw IOException(writeFailed);
    writeBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TFile::writeString(const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT32_MAX))
        throw IOException(writeFailed);
    writeInteger(static_cast<int32_t>(text.size()));
    writeChars(text);
}

void TFile::writeTPObject(TPObject& object)
{
    writeString(object.className());
    object.writeTo(*this);
}

void TFile::beginWrite(bool framed, bool buffered)
{
    // A file opened for reading has no write buffer: its buffer is the
    // frame being read (and a framed write fails just below).
    if (buffered && !bufferActive_ && writing_) {
        bufferActive_ = true;
        buffer_.assign(static_cast<size_t>(growth_), '\0');
        capacity_ = growth_;
        bufferDepth_ = static_cast<int32_t>(frameStack_.size());
        bufferPosition_ = 0;
    }
    if (framed) {
        // The placeholder is counted by the enclosing frame.
        writeInteger(0);
        frameStack_.push_back(Frame{true, 0});
        currentCounter_ = static_cast<int>(frameStack_.size()) - 1;
    } else {
        frameStack_.push_back(Frame{false, 0});
    }
}

void TFile::patchLength(int64_t offset, int32_t length)
{
    char bytes[4];
    putLE32(bytes, length);
    if (offset >= flushed_ && offset + 4 <= flushed_ + static_cast<int64_t>(pending_.size())) {
        std::memcpy(pending_.data() + (offset - flushed_), bytes, 4);
        return;
    }
    flushPending();
    file_->seek(offset);
    const bool complete = file_->writeSome(bytes, 4) == 4;
    file_->seek(file_->size());
    if (!complete)
        throw IOException(writeFailed);
}

void TFile::endWrite()
{
    if (frameStack_.empty())
        return;
    const Frame popped = frameStack_.back();
    frameStack_.pop_back();
    currentCounter_ = -1;
    for (int i = static_cast<int>(frameStack_.size()) - 1; i >= 0; --i)
        if (frameStack_[static_cast<size_t>(i)].framed) {
            currentCounter_ = i;
            break;
        }
    if (popped.framed) {
        const int64_t n = popped.count;
        if (currentCounter_ >= 0)
            frameStack_[static_cast<size_t>(currentCounter_)].count += n;
        if (n > INT32_MAX)
            throw IOException(writeFailed);
        if (bufferActive_)
            putLE32(buffer_.data() + (bufferPosition_ - n - 4), static_cast<int32_t>(n));
        else
            // The frame ends where writing stands; asking the file system
            // for the file's size at every frame would cost a call each.
            patchLength(position() - n - 4, static_cast<int32_t>(n));
    }
    if (bufferActive_ && static_cast<int32_t>(frameStack_.size()) == bufferDepth_) {
        // The outermost buffered frame is complete: it goes to the file in
        // one piece, neither counted nor buffered again.
        std::vector<char> detached;
        detached.swap(buffer_);
        const int32_t length = bufferPosition_;
        const int saved = currentCounter_;
        bufferActive_ = false;
        currentCounter_ = -1;
        capacity_ = 0;
        bufferDepth_ = -1;
        bufferPosition_ = 0;
        writeBuffer(detached.data(), length);
        currentCounter_ = saved;
    }
}

// ------------------------------------------------------------------ reading

int64_t TFile::remainingInFile() const
{
    return file_->size() - file_->position();
}

void TFile::raiseReadError() const
{
    throw IOException("TFile: IO error while read binary." + std::to_string(position())
                      + " @file.");
}

void TFile::raiseShortRead()
{
    // Fails as reading the bytes would have: the rest of the file is
    // consumed and the message gives the position at its end.
    file_->seek(file_->size());
    raiseReadError();
}

void TFile::readBuffer(void* bytes, int32_t count)
{
    if (writing_ || !file_)
        throw IOException(readInWriteMode);
    if (count < 1)
        return;
    if (bufferActive_) {
        if (static_cast<int64_t>(capacity_) < static_cast<int64_t>(count) + bufferPosition_)
            throw IOException(bufferCorrupt + std::to_string(bufferPosition_) + "@buffer.");
        auto* out = static_cast<char*>(bytes);
        int32_t left = count;
        while (left > 0) {
            if (bufferPosition_ >= windowStart_ + windowLength_)
                fillWindow();
            const int32_t available = windowStart_ + windowLength_ - bufferPosition_;
            const int32_t take = std::min(left, available);
            std::memcpy(out, buffer_.data() + (bufferPosition_ - windowStart_),
                        static_cast<size_t>(take));
            out += take;
            left -= take;
            bufferPosition_ += take;
        }
        return;
    }
    if (file_->read(bytes, static_cast<size_t>(count)) != static_cast<size_t>(count))
        raiseReadError();
}

void TFile::fillWindow()
{
    // The frame is read from the file in order, so the next piece always
    // starts where the file stands.
    windowStart_ += windowLength_;
    windowLength_ = std::min(capacity_ - windowStart_, static_cast<int32_t>(buffer_.size()));
    if (file_->read(buffer_.data(), static_cast<size_t>(windowLength_))
        != static_cast<size_t>(windowLength_))
        raiseReadError();
}

int32_t TFile::readInteger()
{
    unsigned char bytes[4];
    readBuffer(bytes, 4);
    return getLE32(bytes);
}

double TFile::readDouble()
{
    double value = 0;
    readBuffer(&value, 8);
    return value;
}

bool TFile::readBoolean()
{
    unsigned char byte = 0;
    readBuffer(&byte, 1);
    // The byte is returned as stored; any non-zero byte reads as true.
    return byte != 0;
}

std::string TFile::readChars(int32_t count)
{
    if (count <= 0)
        return {};
    if (writing_ || !file_)
        throw IOException(readInWriteMode);
    // A length larger than what is left fails before anything is allocated.
    if (bufferActive_) {
        if (static_cast<int64_t>(capacity_) < static_cast<int64_t>(count) + bufferPosition_)
            throw IOException(bufferCorrupt + std::to_string(bufferPosition_) + "@buffer.");
    } else if (count > remainingInFile()) {
        raiseShortRead();
    }
    std::string text(static_cast<size_t>(count), '\0');
    readBuffer(text.data(), count);
    return text;
}

std::string TFile::readString()
{
    return readChars(readInteger());
}

std::string TFile::readClassName()
{
    std::string name = readString();
    if (classMap)
        name = classMap(name);
    return name;
}

std::unique_ptr<TPObject> TFile::createRegisteredObject(const std::string& className)
{
    std::unique_ptr<TMappedObject> created = createRegisteredClass(className);
    auto* object = dynamic_cast<TPObject*>(created.get());
    if (!object)
        throw Exception("Class reference isn't TPObject.");
    created.release();
    return std::unique_ptr<TPObject>(object);
}

std::unique_ptr<TPObject> TFile::createTPObject(const ObjectMaker& make)
{
    try {
        return make(readClassName());
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TFile.createTPObject: ", e));
    }
}

std::unique_ptr<TPObject> TFile::createTPObject()
{
    return createTPObject(createRegisteredObject);
}

std::unique_ptr<TPObject> TFile::readTPObject()
{
    try {
        std::unique_ptr<TPObject> object = createTPObject();
        object->readFrom(*this);
        return object;
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TFile.readTPObject: ", e));
    }
}

std::unique_ptr<TPObject> TFile::readTPObject(const ObjectMaker& make)
{
    try {
        std::unique_ptr<TPObject> object = createTPObject(make);
        beginRead(true);
        object->readData(*this);
        endWholeRead();
        return object;
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage("TFile.readTPObject: ", e));
    }
}

int32_t TFile::beginRead(bool framed)
{
    // Objects nest by reading each other; a crafted file of frames inside
    // frames must not run the reader out of stack.
    if (readDepth_ >= maxReadDepth)
        raiseReadError();
    int32_t n = 0;
    int64_t end = -1;
    if (framed) {
        n = readInteger();
        if (bufferActive_)
            end = static_cast<int64_t>(bufferPosition_) + n;
        if (!bufferActive_) {
            // The outermost frame always holds the object it frames; a
            // length of 0 or less is as impossible as one past the end.
            if (n <= 0)
                throw IOException(bufferCorrupt + std::to_string(file_->position()) + "@file.");
            capacity_ = n;
            // A frame longer than the rest of the file is corrupt; say so
            // before allocating for it.
            if (n > remainingInFile())
                raiseShortRead();
            // The frame is taken into memory in one read; a very large one
            // (a whole log) in pieces, so that it never stands in memory
            // twice, as bytes and as the objects made from them.
            buffer_.resize(static_cast<size_t>(std::min(n, readWindow)));
            frameEnd_ = file_->position() + n;
            windowStart_ = 0;
            windowLength_ = 0;
            bufferActive_ = true;
            bufferPosition_ = 0;
            bufferDepth_ = readDepth_;
            end = n;
            fillWindow();
        } else if (static_cast<int64_t>(n) + bufferPosition_ > capacity_) {
            raiseReadError();
        }
    }
    readFrameEnds_.push_back(end);
    ++readDepth_;
    return n;
}

void TFile::endRead()
{
    if (readDepth_ <= 0)
        return;
    --readDepth_;
    if (!readFrameEnds_.empty())
        readFrameEnds_.pop_back();
    // Only a file opened for reading holds a read frame in its buffer.
    if (bufferActive_ && !writing_ && readDepth_ == bufferDepth_) {
        if (bufferPosition_ != capacity_)
            throw IOException(bufferCorrupt);
        bufferActive_ = false;
        std::vector<char>().swap(buffer_);
        capacity_ = 0;
        bufferPosition_ = 0;
        bufferDepth_ = -1;
    }
}

int64_t TFile::frameBytesLeft() const
{
    if (!bufferActive_ || readFrameEnds_.empty() || readFrameEnds_.back() < 0)
        return 0;
    return readFrameEnds_.back() - bufferPosition_;
}

void TFile::endWholeRead()
{
    if (frameBytesLeft() != 0)
        throw IOException(bufferCorrupt);
    endRead();
}

// --------------------------------------------------------------- positioning

int64_t TFile::position() const
{
    if (!file_)
        throw EInOutError("File not open");
    if (writing_)
        return flushed_ + static_cast<int64_t>(pending_.size());
    // Inside a frame held in memory the file counts as read to its end.
    if (bufferActive_)
        return frameEnd_;
    return file_->position();
}

void TFile::seek(int64_t offset)
{
    if (!file_)
        throw EInOutError("File not open");
    flushPending();
    file_->seek(offset);
    if (writing_)
        flushed_ = offset;
}

int64_t TFile::fileSize() const
{
    if (!file_)
        throw EInOutError("File not open");
    if (writing_)
        return std::max(file_->size(), flushed_ + static_cast<int64_t>(pending_.size()));
    return file_->size();
}
