#pragma once

#include "basis/TMappedObject.h"

#include <memory>
#include <string>

// One mail address with an optional display name. The address itself is
// always valid by isValid: it is set only through setAddress.
class TMailAddress : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TMailAddress)

    // An address without a display name. IllegalMailAddressException
    // "TMailAddress: Illegal address: '" + address + "'." for an invalid one.
    explicit TMailAddress(const std::string& address);
    TMailAddress(const std::string& name, const std::string& address);

    // At least 3 characters, a first "@" with at least one character before
    // and after it, and no blank anywhere. Nothing else is checked.
    static bool isValid(const std::string& text);

    // Builds an address from free text such as a header value: the text is
    // cut at blanks, "<", ">" and quotes; the first piece holding an "@" is
    // the address, the pieces before it (joined by single blanks) the name.
    //   Alice Example <alice@example.org>  ->  name "Alice Example"
    // IllegalMailAddressException "TMailAddress: Illegal address: '" + text +
    // ".'" when there is no piece at all; the setAddress form (with an empty
    // address) when no piece holds an "@".
    static std::unique_ptr<TMailAddress> parse(const std::string& text);

    void setAddress(const std::string& text);
    void setName(const std::string& text) { name_ = text; }
    const std::string& address() const { return address_; }
    const std::string& name() const { return name_; }

    // "\"Name\" <address>", or the bare address when there is no name.
    std::string toString() const override;
    // A new address from name and address, validated again.
    std::unique_ptr<TMappedObject> clone() const override;
    std::unique_ptr<TMailAddress> copy() const;

private:
    std::string name_;
    std::string address_;
};
