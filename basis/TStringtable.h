#pragma once

#include "basis/THashtable.h"

#include <memory>
#include <string>

class TStringCollection;

// A table keyed by strings (held as TString keys), which owns its keys and
// values. The string operations look keys up with a temporary TString;
// put and reput take the new key over as a TString of their own.
class TStringtable : public THashtable {
public:
    RAVELIN_CLASS_NAME(TStringtable)

    TStringtable();

    using THashtable::containsKey;
    using THashtable::get;
    using THashtable::put;
    using THashtable::remove;
    using THashtable::reput;

    // The texts of the TString keys in enumeration order; the caller owns it.
    virtual std::unique_ptr<TStringCollection> keySet() const;
    virtual bool containsKey(const std::string& key) const;
    virtual TMappedObject* get(const std::string& key) const;
    virtual void reput(const std::string& oldKey, const std::string& newKey);
    virtual std::unique_ptr<TMappedObject> put(const std::string& key, TMappedObject* value);
    virtual std::unique_ptr<TMappedObject> remove(const std::string& key);

protected:
    std::unique_ptr<THashtable> newEmpty() const override;
};
