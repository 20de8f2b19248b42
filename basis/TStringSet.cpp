/*
 * Turns string calls into TString objects for THashSet. Lookups and removal use a temporary
 * TString on the stack, while additions allocate one that the set keeps, since the constructor
 * makes the set own its objects.
 */
#include "basis/TStringSet.h"

#include "basis/Exceptions.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"

#include <string>

TStringSet::TStringSet()
{
    setOwnsObjects(true);
}

bool TStringSet::contains(const std::string& text) const
{
    const TString probe(text);
    return contains(&probe);
}

bool TStringSet::add(const std::string& text)
{
    auto element = std::make_unique<TString>(text);
    // A duplicate answers false here, and the unique_ptr frees the new TString.
    if (find(element.get()))
        return false;
    const bool added = THashSet::add(element.get(), false);
    // Ownership passes to the set only after THashSet::add has returned; if it throws, element
    // still frees the TString.
    element.release();
    return added;
}

void TStringSet::addAll(const TStringCollection& strings)
{
    for (const std::string& line : strings.getStrings())
        add(line);
}

void TStringSet::addStrings(const THashSet& set)
{
    for (const TMappedObject* element : set.elements()) {
        const auto* text = dynamic_cast<const TString*>(element);
        if (!text)
            throw IllegalStateException(std::string("TStringSet.addStrings: Illegal object: ") +
                                        element->className() + ".");
        add(text->stringValue());
    }
}

bool TStringSet::remove(const std::string& text)
{
    const TString probe(text);
    return THashSet::remove(&probe);
}

bool TStringSet::isSameKind(const TMappedObject* other) const
{
    return dynamic_cast<const TStringSet*>(other) != nullptr;
}

std::unique_ptr<THashSet> TStringSet::newEmpty() const
{
    auto set = std::make_unique<TStringSet>();
    set->setOwnsObjects(ownsObjects());
    // The copy keeps the ownership and growth settings.
    set->setGrowth(capacity(), loadFactor());
    return set;
}
