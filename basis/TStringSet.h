#pragma once

#include "basis/THashSet.h"

#include <memory>
#include <string>

class TStringCollection;

// A set of strings held as TString objects, which it owns.
class TStringSet : public THashSet {
public:
    RAVELIN_CLASS_NAME(TStringSet)

    TStringSet();

    using THashSet::add;
    using THashSet::contains;
    using THashSet::remove;

    virtual bool contains(const std::string& text) const;
    // Adds a TString of text; a text already present is dropped (false).
    virtual bool add(const std::string& text);
    // Adds every line of the collection.
    virtual void addAll(const TStringCollection& strings);
    // Adds the text of every element of the other set in its enumeration
    // order. IllegalStateException "TStringSet.addStrings: Illegal object: "
    // + class + "." at the first element that is not a TString (the ones
    // before it stay added).
    virtual void addStrings(const THashSet& set);
    virtual bool remove(const std::string& text);

protected:
    bool isSameKind(const TMappedObject* other) const override;
    std::unique_ptr<THashSet> newEmpty() const override;
};
