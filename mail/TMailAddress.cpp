/*
 * Keeps a display name beside a mail address that is validated on every path that sets it. The
 * constructors and copy all go through setAddress, so an invalid address throws
 * IllegalMailAddressException. parse splits free text into name and address and then relies on
 * that constructor check.
 */
#include "mail/TMailAddress.h"

#include "basis/Exceptions.h"
#include "basis/TStringTokenizer.h"

TMailAddress::TMailAddress(const std::string& address) : TMailAddress(std::string(), address) {}

TMailAddress::TMailAddress(const std::string& name, const std::string& address) : name_(name)
{
    setAddress(address);
}

bool TMailAddress::isValid(const std::string& text)
{
    const size_t at = text.find('@');
    // Only the first "@" is checked: "a@b" passes (3 characters, "@" at 1, 2 < 3), while "@b" and
    // "a@" fail.
    return text.size() >= 3 && at != std::string::npos && at >= 1 && at + 1 < text.size() &&
           text.find(' ') == std::string::npos;
}

void TMailAddress::setAddress(const std::string& text)
{
    if (!isValid(text))
        throw IllegalMailAddressException("TMailAddress: Illegal address: '" + text + "'.");
    address_ = text;
}

std::unique_ptr<TMailAddress> TMailAddress::parse(const std::string& text)
{
    TStringTokenizer tokens(text, " <>\"'");
    if (tokens.countTokens() == 0)
        throw IllegalMailAddressException("TMailAddress: Illegal address: '" + text + ".'");
    std::string name;
    std::string address;
    while (tokens.hasMoreTokens()) {
        const std::string token = tokens.nextToken();
        if (token.find('@') != std::string::npos) {
            address = token;
            break;
        }
        name += (name.empty() ? "" : " ") + token;
    }
    // Tokens after the address are ignored; with no "@" token the address stays empty and
    // setAddress throws.
    return std::make_unique<TMailAddress>(name, address);
}

std::string TMailAddress::toString() const
{
    if (name_.empty())
        return address_;
    return "\"" + name_ + "\" <" + address_ + ">";
}

std::unique_ptr<TMappedObject> TMailAddress::clone() const
{
    // Goes through copy, so the address is validated again on cloning.
    return copy();
}

std::unique_ptr<TMailAddress> TMailAddress::copy() const
{
    return std::make_unique<TMailAddress>(name_, address_);
}
