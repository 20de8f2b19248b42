// The text output of persistent objects, on TTextFile.
#include "basis/TPObject.h"

#include "basis/TTextFile.h"

void TPObject::writeText(TTextFile& textFile)
{
    textFile.writeln(toString());
}

void TPObject::storeText()
{
    storeText(fileName);
}

void TPObject::storeText(const std::string& name)
{
    TTextFile textFile(name, TTextFile::writeMode);
    storeTextTo(textFile);
    // Closed here, so that text that cannot be written is reported.
    textFile.close();
}

void TPObject::storeTextTo(TTextFile& textFile)
{
    if (onText)
        onText(textFile);
    else
        writeText(textFile);
}

void TPObject::appendText()
{
    appendText(fileName);
}

void TPObject::appendText(const std::string& name)
{
    TTextFile textFile(name, TTextFile::appendMode);
    appendTextTo(textFile);
    textFile.close();
}

void TPObject::appendTextTo(TTextFile& textFile)
{
    storeTextTo(textFile);
}

